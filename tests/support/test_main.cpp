// Test entry point: every test process gets its own temporary HOME and XDG folders, so no test
// touches the real home folder, and the program-wide state starts clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_util.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qtest::FreshHome();
    // The simulated scanner unless a test asks for a SANE device: the automatic choice would ask
    // every SANE backend of this machine for its devices at each start.
    setenv("QUORIN_DEVICE", "simulator", 1);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(qtest::TestRoot(), ec);
    return rc;
}
