#include "platform/image/format_walks.h"

#include <array>
#include <cstdint>
#include <unistd.h>

namespace fx {

// The first directory of a classic TIFF file: every strip or tile of the
// picture must lie inside the file. The decoder reads them by their offsets
// from anywhere in the file, so it is given all of it.
bool tiffEndsWhole(int fd, std::int64_t fileSize, PictureWalk& walk)
{
    walk.pieces = {{0, fileSize}};
    auto read = [&](std::int64_t at, std::size_t count, unsigned char* into) {
        return at >= 0 && at + static_cast<std::int64_t>(count) <= fileSize &&
               ::pread(fd, into, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
    };
    std::array<unsigned char, 8> head{};
    if (!read(0, head.size(), head.data()))
        return false;
    const bool littleEndian = head[0] == 'I';
    auto number = [&](const unsigned char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[littleEndian ? bytes - 1 - i : i];
        return v;
    };
    if (number(head.data() + 2, 2) != 42)
        return false;  // BigTIFF, or no TIFF
    const std::int64_t directory = number(head.data() + 4, 4);
    std::array<unsigned char, 2> countBytes{};
    if (!read(directory, 2, countBytes.data()))
        return false;
    const std::uint32_t entries = number(countBytes.data(), 2);
    std::vector<unsigned char> table(std::size_t{12} * entries);
    if (!read(directory + 2, table.size(), table.data()))
        return false;
    // The offsets and the byte counts of the strips (or tiles).
    std::vector<std::int64_t> offsets, counts;
    auto values = [&](const unsigned char* entry, std::vector<std::int64_t>& into) {
        const std::uint32_t type = number(entry + 2, 2);
        const std::uint32_t count = number(entry + 4, 4);
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        // No more values than the file could hold.
        if (size == 0 || count == 0 || static_cast<std::int64_t>(count) * size > fileSize)
            return false;
        std::vector<unsigned char> raw(std::size_t{count} * size);
        if (raw.size() <= 4)
            std::memcpy(raw.data(), entry + 8, raw.size());
        else if (!read(number(entry + 8, 4), raw.size(), raw.data()))
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
            into.push_back(number(raw.data() + std::size_t{i} * size, size));
        return true;
    };
    for (std::uint32_t i = 0; i < entries; ++i) {
        const unsigned char* entry = table.data() + std::size_t{12} * i;
        const std::uint32_t tag = number(entry, 2);
        if ((tag == 273 || tag == 324) && !values(entry, offsets))
            return false;
        if ((tag == 279 || tag == 325) && !values(entry, counts))
            return false;
    }
    if (offsets.empty() || offsets.size() != counts.size())
        return false;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (counts[i] == 0 || offsets[i] + counts[i] > fileSize)
            return false;
    return true;
}

}  // namespace fx
