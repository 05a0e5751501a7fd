// main() for the tests that need no QApplication.
#include "tests/support/state.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestSupport::ResetModuleStateAroundEachTest();
    return RUN_ALL_TESTS();
}
