#pragma once
// Reading a picture file for its walk: in chunks, front to back, and the
// little-endian numbers of its headers. Plain reads at offsets, no Qt.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace fx {

// Reads a file front to back in chunks, so that walking a huge file keeps
// little of it in memory; skips are not read at all. Nothing at or past
// `limit` is read: the walk ends there as at the end of the file.
class ChunkReader {
public:
    ChunkReader(int fd, std::int64_t limit) : fd_(fd), limit_(limit) {}

    // The next byte, or -1 at the end or on a read error.
    int next()
    {
        if (at_ == size_ && !fill())
            return -1;
        return buffer_[at_++];
    }
    // Reads up to and including the next byte `value`; false at the end.
    bool findAfter(unsigned char value)
    {
        for (;;) {
            const auto* start = buffer_.data() + at_;
            if (const void* found = std::memchr(start, value, static_cast<std::size_t>(size_ - at_))) {
                at_ += static_cast<int>(static_cast<const unsigned char*>(found) - start) + 1;
                return true;
            }
            if (!fill())
                return false;
        }
    }
    // Nothing at or past `limit` is read from now on.
    void setLimit(std::int64_t limit) { limit_ = limit; }
    // The offset of the next byte in the file.
    [[nodiscard]] std::int64_t position() const { return offset_ - size_ + at_; }
    // A skip past the end succeeds; the next read then finds the end.
    void skip(std::int64_t count)
    {
        const std::int64_t buffered = size_ - at_;
        if (count <= buffered) {
            at_ += static_cast<int>(count);
            return;
        }
        offset_ += count - buffered;
        at_ = size_ = 0;
    }

private:
    bool fill()
    {
        at_ = size_ = 0;
        if (offset_ >= limit_)
            return false;
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(buffer_.size(), limit_ - offset_));
        ssize_t n;
        do
            n = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(offset_));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        size_ = static_cast<int>(n);
        offset_ += n;
        return true;
    }

    int fd_;
    std::int64_t limit_;
    std::int64_t offset_ = 0;  // of the byte after the buffer
    std::array<unsigned char, std::size_t{64} * 1024> buffer_{};
    int at_ = 0;
    int size_ = 0;
};

inline std::uint32_t little(const std::array<int, 64>& b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint32_t>(b[at + i]);
    return v;
}

}  // namespace fx
