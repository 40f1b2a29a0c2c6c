/*
 * Checks a bounded undo stack by pushing integer ids with made-up byte sizes and reading back what
 * survives. One test runs a table of limits and pushes, draining each history to compare the
 * order; the other mixes pushes, pops and a clear on one history.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/undo_history.h"

namespace fx {
namespace {

struct Step {
    int id;
    std::size_t bytes;
};

// What pops out, newest first, after the steps are pushed in order.
std::vector<int> popAll(UndoHistory<int>& history)
{
    std::vector<int> out;
    // The loop tests whether the optional holds a value, not the value itself, so an id of 0 would
    // not end it. The history is left empty.
    while (std::optional<int> step = history.pop())
        out.push_back(*step);
    return out;
}

TEST(UndoHistory, KeepsTheNewestStepsWithinItsCountAndItsBytes)
{
    struct Case {
        std::string name;
        std::size_t maxSteps, maxBytes;
        std::vector<Step> pushed;
        std::vector<int> popped;
    };
    // With room for 30 bytes, pushing 25 onto three steps of 10 makes 55; dropping two still
    // leaves 35, so all three go.
    const std::vector<Case> cases = {
        {"all fit", 3, 100, {{1, 10}, {2, 10}, {3, 10}}, {3, 2, 1}},
        {"one too many steps", 3, 100, {{1, 10}, {2, 10}, {3, 10}, {4, 10}}, {4, 3, 2}},
        {"bytes exactly at the limit", 10, 30, {{1, 10}, {2, 10}, {3, 10}}, {3, 2, 1}},
        {"one byte over drops the oldest", 10, 30, {{1, 10}, {2, 10}, {3, 11}}, {3, 2}},
        {"a large step drops several", 10, 30, {{1, 10}, {2, 10}, {3, 10}, {4, 25}}, {4}},
        {"a step over the room keeps nothing", 10, 30, {{1, 10}, {2, 31}}, {}},
        {"and later steps are kept again", 10, 30, {{1, 10}, {2, 31}, {3, 5}}, {3}},
        {"empty steps count as steps", 2, 30, {{1, 0}, {2, 0}, {3, 0}}, {3, 2}},
    };
    for (const Case& c : cases) {
        UndoHistory<int> history(c.maxSteps, c.maxBytes);
        std::size_t most = 0;
        for (const Step& s : c.pushed) {
            history.push(s.id, s.bytes);
            // Sampled after every push, since a later drop could hide an earlier excess.
            most = std::max(most, history.bytes());
            EXPECT_LE(history.size(), c.maxSteps) << c.name;
        }
        EXPECT_LE(most, c.maxBytes) << c.name;
        EXPECT_EQ(popAll(history), c.popped) << c.name;
        EXPECT_EQ(history.bytes(), 0u) << c.name;
    }
}

TEST(UndoHistory, PopTakesTheNewestAndClearForgetsEverything)
{
    UndoHistory<int> history(50, std::size_t{256} * 1024 * 1024);
    EXPECT_FALSE(history.pop());
    for (int i = 1; i <= 60; ++i)
        history.push(i, std::size_t{8} * 1024 * 1024);  // 32 of 8 MB fill 256 MB
    EXPECT_EQ(history.size(), 32u);
    EXPECT_EQ(history.pop(), 60);
    EXPECT_EQ(history.bytes(), 31u * 8 * 1024 * 1024);
    history.push(61, 1);
    EXPECT_EQ(history.pop(), 61);
    // 60 was already popped, so 59 lies beneath 61.
    EXPECT_EQ(history.pop(), 59);
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.bytes(), 0u);
    EXPECT_FALSE(history.pop());
}

}  // namespace
}  // namespace fx
