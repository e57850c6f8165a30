// Test entry point: every test process gets its own temporary HOME and XDG folders, so no test
// touches the real home folder, and the program-wide state starts clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "test_util.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The folder ctest runs the tests in: the language files, data and plugins the program finds
    // beside itself are there, so a test binary started by hand from another folder works too.
    if (chdir(QUORIN_TEST_BIN_DIR) != 0)
        std::perror(QUORIN_TEST_BIN_DIR);
    qtest::FreshHome();
    // The simulated scanner unless a test asks for a SANE device: the automatic choice would ask
    // every SANE backend of this machine for its devices at each start.
    setenv("QUORIN_DEVICE", "simulator", 1);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(qtest::TestRoot(), ec);
    return rc;
}
