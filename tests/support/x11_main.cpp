#include <cstdio>
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace {
// A dialog answer that a test set up and never used must not act in a later
// test, on that test's variables.
class EndModalAnswers : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (const int waiting = fx::test::endModalAnswers(); waiting > 0)
            std::fprintf(stderr, "%s.%s: %d dialog answer(s) ended unused\n", test.test_suite_name(), test.name(),
                         waiting);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    fx::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new EndModalAnswers);
    fx::test::failUnansweredDialogs();
    return RUN_ALL_TESTS();
}
