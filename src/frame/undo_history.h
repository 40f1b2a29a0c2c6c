#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace fx {

// The last steps that can be taken back, newest last, within a number of
// steps and a number of bytes: the oldest are dropped to make room.
template <typename Step>
class UndoHistory {
public:
    UndoHistory(std::size_t maxSteps, std::size_t maxBytes) : maxSteps_(maxSteps), maxBytes_(maxBytes) {}

    // A step larger than the whole room is not kept, and keeps nothing older.
    void push(Step step, std::size_t bytes)
    {
        if (bytes > maxBytes_ || maxSteps_ == 0) {
            clear();
            return;
        }
        steps_.push_back({std::move(step), bytes});
        bytes_ += bytes;
        while (steps_.size() > maxSteps_ || bytes_ > maxBytes_)
            dropOldest();
    }
    // The newest step, taken out; none when there is none.
    std::optional<Step> pop()
    {
        if (steps_.empty())
            return std::nullopt;
        Entry last = std::move(steps_.back());
        steps_.pop_back();
        bytes_ -= last.bytes;
        return std::move(last.step);
    }
    void clear()
    {
        steps_.clear();
        bytes_ = 0;
    }
    [[nodiscard]] std::size_t size() const { return steps_.size(); }
    [[nodiscard]] std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        Step step;
        std::size_t bytes;
    };
    void dropOldest()
    {
        bytes_ -= steps_.front().bytes;
        steps_.pop_front();
    }
    std::size_t maxSteps_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::deque<Entry> steps_;
};

}  // namespace fx
