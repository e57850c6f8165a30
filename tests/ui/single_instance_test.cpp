#include <gtest/gtest.h>

#include "test_util.h"
#include "ui/single_instance.h"

TEST(SingleInstance, ReleasedCheckerCanBeTakenAgain)
{
    qtest::FreshHome();
    auto first = AcquireSingleInstance();
    ASSERT_TRUE(first);
    // The checker guards against other processes; a second process is what the GUI test starts.
    // Here: releasing the first lets a new one be taken again.
    first.reset();
    EXPECT_TRUE(AcquireSingleInstance());
}
