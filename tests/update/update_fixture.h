// Shared fixture of the update tests: a fresh home and working folder, a local update server, and a
// test key pair (generated per test; the public key file is what the UpdateKeyFile setting names).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "local_server.h"
#include "settings/settings.h"
#include "update/update.h"
#include "update/update_settings.h"
#include "update/update_signature.h"
#include "test_util.h"

namespace updtest {

inline std::string Sign(const std::string& data, const std::string& secretHex)
{
    std::string sig;
    EXPECT_TRUE(SignData(reinterpret_cast<const uint8_t*>(data.data()), data.size(), secretHex, sig));
    return sig;
}

inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A firmware image: model byte at 112, version text at 96..99, seeded filler elsewhere.
inline std::string FirmwareImage(int model, const char* version, size_t size = 40000)
{
    std::string image(size, '\0');
    uint32_t x = static_cast<uint32_t>(model) * 7919u + 17u;
    for (char& c : image) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    image[112] = static_cast<char>(model);
    for (int i = 0; i < 4; ++i)
        image[96 + i] = version[i];
    return image;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ResetSettings();
        ResetUpdateSettings();
        g_strWorkDir = wxString::FromUTF8(m_work.path() + "/");
        ASSERT_TRUE(GenerateSigningKeys(m_public, m_secret));
        qtest::WriteFile(m_keys / "maker.pub", m_public + "\n");
        g_strUpdateKeyFile = wxString::FromUTF8(m_keys / "maker.pub");
        g_strUpdateURL = wxString::FromUTF8(m_server.Base());
        g_bUpdateDownloadFinished = 0;
        g_bUpdateDownloadFailed = 0;
    }
    void TearDown() override { ResetUpdateSettings(); }

    // Puts a file on the server with its signature beside it.
    void Publish(const std::string& path, const std::string& body, long long announced = -1)
    {
        Reply r{body};
        r.announced = announced;
        m_server.Set(path, r);
        m_server.Set(path + ".sig", Sign(body, m_secret));
    }
    std::string Work(const std::string& name) const { return m_work / name; }

    qtest::TempDir m_work, m_keys;
    LocalServer m_server;
    std::string m_public, m_secret;
};

}  // namespace updtest
