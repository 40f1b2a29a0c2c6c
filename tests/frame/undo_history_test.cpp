/*
 * Pushes integer steps through UndoHistory<int> and reads them back with undo() and redo(), to pin
 * down which steps survive a limit on count and a limit on bytes. popAll drains a history by
 * undo(), and a drained step moves to the redo side, where it still weighs in bytes() but no
 * longer counts in size(). That is why the byte total is read before draining and compared with
 * the total after it.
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
    // undo() returns null once nothing is left, which ends the loop.
    while (const int* step = history.undo())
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
    // With room for 30 bytes, adding 25 to three steps of 10 makes 55, so steps 1, 2 and 3 all go
    // (45, 35, 25). A step of 31 can never fit, and the older step goes with it.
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
            // The peak is taken after each push, so an overrun that a later push brings down again
            // still fails.
            most = std::max(most, history.bytes());
            EXPECT_LE(history.size(), c.maxSteps) << c.name;
        }
        EXPECT_LE(most, c.maxBytes) << c.name;
        const std::size_t kept = history.bytes();
        EXPECT_EQ(popAll(history), c.popped) << c.name;
        EXPECT_EQ(history.size(), 0u) << c.name;
        EXPECT_EQ(history.bytes(), kept) << c.name << ": steps taken back are kept to be done again";
    }
}

int valueOf(const int* step) { return step ? *step : -1; }

TEST(UndoHistory, UndoTakesTheNewestAndClearForgetsEverything)
{
    UndoHistory<int> history(50, std::size_t{256} * 1024 * 1024);
    EXPECT_FALSE(history.undo());
    // The byte limit bites before the count of 50: steps 29 to 60 remain.
    for (int i = 1; i <= 60; ++i)
        history.push(i, std::size_t{8} * 1024 * 1024);  // 32 of 8 MB fill 256 MB
    EXPECT_EQ(history.size(), 32u);
    EXPECT_EQ(valueOf(history.undo()), 60);
    history.push(61, 1);  // forgets 60, which was taken back
    EXPECT_EQ(history.bytes(), 31u * 8 * 1024 * 1024 + 1);
    EXPECT_EQ(valueOf(history.undo()), 61);
    EXPECT_EQ(valueOf(history.undo()), 59);
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.bytes(), 0u);
    EXPECT_FALSE(history.undo());
    // Steps 61 and 59 were taken back before clear(), so null here shows that the redo side was
    // emptied too.
    EXPECT_FALSE(history.redo());
}

TEST(UndoHistory, RedoDoesAgainWhatWasTakenBackUntilANewStep)
{
    struct Case {
        std::string name;
        std::string actions;  // u undo, r redo, a digit pushes that step
        std::vector<int> undoneThenRedone;
        std::vector<int> left;  // what undo then takes back, newest first
    };
    const std::vector<Case> cases = {
        {"undo then redo", "123ur", {3, 3}, {3, 2, 1}},
        {"redo in the order taken back", "123uurr", {3, 2, 2, 3}, {3, 2, 1}},
        {"a new step forgets what was taken back", "123uu4r", {3, 2}, {4, 1}},
        {"nothing to redo", "12r", {}, {2, 1}},
        {"undo past the first", "1uur", {1, 1}, {1}},
    };
    for (const Case& c : cases) {
        UndoHistory<int> history(10, 1000);
        std::vector<int> moved;
        for (const char a : c.actions) {
            if (a == 'u' || a == 'r') {
                // Null adds nothing to `moved`: in "1uur" the second undo finds no step and leaves
                // 1 ready to be redone.
                if (const int* step = a == 'u' ? history.undo() : history.redo())
                    moved.push_back(*step);
            } else {
                history.push(a - '0', 10);
            }
        }
        EXPECT_EQ(moved, c.undoneThenRedone) << c.name;
        EXPECT_EQ(popAll(history), c.left) << c.name;
    }
}

TEST(UndoHistory, StepsTakenBackCountTowardsTheBytesUntilForgotten)
{
    UndoHistory<int> history(10, 100);
    history.push(1, 40);
    history.push(2, 40);
    history.undo();
    EXPECT_EQ(history.bytes(), 80u);
    // Step 2 has to go before the room is measured: 40 + 50 is 90, while 80 + 50 would be 130 and
    // cost step 1 as well.
    history.push(3, 50);  // 2 is forgotten; 1 and 3 fit
    EXPECT_EQ(history.bytes(), 90u);
    EXPECT_EQ(popAll(history), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace fx
