/*
 * Creates the application before GoogleTest starts, so it outlives the tests.
 */
#include <gtest/gtest.h>

#include "platform/ui/application.h"

int main(int argc, char** argv)
{
    fx::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
