// Real libsane with SANE's `test` backend: a private SANE_CONFIG_DIR whose dll.conf names `test`, so
// nothing of the machine's own scanner set-up is read. Cases set backend options through
// QUORIN_SANE_OPTIONS, and compare with what scanimage reads from the same backend.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace sanetest {

class SaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        m_config = m_dir / "sane.d";
        std::filesystem::create_directories(m_config);
        qtest::WriteFile(m_config + "/dll.conf", "test\n");
        setenv("SANE_CONFIG_DIR", m_config.c_str(), 1);
#ifdef QUORIN_SANE_NO_LEAK_CHECK
        setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);  // see tests/CMakeLists.txt
#endif
        unsetenv("QUORIN_SANE_OPTIONS");
    }
    void TearDown() override
    {
        unsetenv("SANE_CONFIG_DIR");
        unsetenv("QUORIN_SANE_OPTIONS");
    }
    // The test backend's own configuration file (its defaults when absent).
    void TestConf(const std::string& text) { qtest::WriteFile(m_config + "/test.conf", text); }

    // quorin-cli with backend options for this run ("name=value;...").
    qtest::RunResult Cli(const std::vector<std::string>& args, const std::string& options = std::string())
    {
        if (options.empty())
            unsetenv("QUORIN_SANE_OPTIONS");
        else
            setenv("QUORIN_SANE_OPTIONS", options.c_str(), 1);
        std::vector<std::string> argv = {"quorin-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        qtest::RunResult r = RunBackendProgram(argv);
        unsetenv("QUORIN_SANE_OPTIONS");
        return r;
    }
    qtest::RunResult Scanimage(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {QUORIN_SCANIMAGE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunBackendProgram(argv);
    }
    // The test backend ends every pass by cancelling its reader thread asynchronously
    // (pthread_cancel from sane_read once the last bytes are read). A cancel that lands while that
    // thread frees memory leaves the allocator locked and the thread's exit, which sane_read joins,
    // waits for ever; scanimage meets it as well (about one scan in a few hundred here). Such a run
    // is killed after a minute (a scan here takes well under a second) and run once more.
    static qtest::RunResult RunBackendProgram(const std::vector<std::string>& argv)
    {
        qtest::RunResult r = qtest::RunProgram(argv, std::string(), 60000);
        if (r.timedOut)
            r = qtest::RunProgram(argv, std::string(), 60000);
        return r;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    qtest::TempDir m_dir;
    std::string m_config;
};

}  // namespace sanetest
