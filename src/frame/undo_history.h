#pragma once
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace fx {

// The steps that can be taken back, newest last, and those taken back that
// can be done again, within a number of steps and a number of bytes for both
// together: the oldest are dropped to make room. A new step forgets what was
// taken back. Needs no display.
template <typename Step>
class UndoHistory {
public:
    UndoHistory(std::size_t maxSteps, std::size_t maxBytes) : maxSteps_(maxSteps), maxBytes_(maxBytes) {}

    // A step larger than the whole room is not kept, and keeps nothing older.
    void push(Step step, std::size_t bytes)
    {
        redo_.clear();
        recount();
        if (bytes > maxBytes_ || maxSteps_ == 0) {
            clear();
            return;
        }
        undo_.push_back({std::move(step), bytes});
        bytes_ += bytes;
        while (undo_.size() > maxSteps_ || bytes_ > maxBytes_)
            dropOldest();
    }
    // The newest step, moved to those that can be done again; null when there
    // is none. Valid until the history next changes.
    const Step* undo() { return move(undo_, redo_); }
    // The step taken back last, moved back; null when there is none.
    const Step* redo() { return move(redo_, undo_); }
    void clear()
    {
        undo_.clear();
        redo_.clear();
        bytes_ = 0;
    }
    // The steps that can be taken back.
    [[nodiscard]] std::size_t size() const { return undo_.size(); }
    [[nodiscard]] std::size_t redoSize() const { return redo_.size(); }
    [[nodiscard]] std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        Step step;
        std::size_t bytes;
    };
    template <typename From, typename To>
    static const Step* move(From& from, To& to)
    {
        if (from.empty())
            return nullptr;
        to.push_back(std::move(from.back()));
        from.pop_back();
        return &to.back().step;
    }
    void recount()
    {
        bytes_ = 0;
        for (const Entry& e : undo_)
            bytes_ += e.bytes;
    }
    void dropOldest()
    {
        bytes_ -= undo_.front().bytes;
        undo_.pop_front();
    }
    std::size_t maxSteps_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::deque<Entry> undo_;
    std::vector<Entry> redo_;
};

}  // namespace fx
