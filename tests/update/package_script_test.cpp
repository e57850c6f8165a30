// scripts/make_package.sh: the package it builds from a program folder is signed with the maker's
// key, announced in update.xml under the name and size the program downloads, and installed by
// OrvikUpdate; a folder it must not publish gives no package.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "update_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kScript = std::string(QUORIN_SOURCE_DIR) + "/scripts/make_package.sh";
const std::string kSignTool = std::string(QUORIN_TEST_BIN_DIR) + "/orvik-sign";

struct PackageScriptTest : ::testing::Test {
    void SetUp() override
    {
        qtest::FreshHome();
        ASSERT_EQ(qtest::RunProgram({"orvik-sign", "keygen", pub, sec}).exitCode, 0);
        // A built program folder at 1.00 build 76, with a linked data folder (as the build's bin/
        // has) and a test program that must stay out of the package.
        fs::create_directories(root / "shared data/sub");
        qtest::WriteFile(root / "shared data/sub/x.ini", "new data");
        fs::create_directories(built);
        fs::create_directory_symlink(root / "shared data", built + "/data");
        qtest::WriteFile(built + "/VERSION", "1.00.76\n");
        qtest::WriteFile(built + "/quorin", "new program");
        fs::permissions(built + "/quorin", fs::perms(0755));
        qtest::WriteFile(built + "/test_update", "a test");
        fs::copy_file(pub, built + "/update_key.pub");
    }
    qtest::RunResult Run(const std::string& programDir, const std::string& key)
    {
        return qtest::RunProgram({"/bin/bash", kScript, "--program-dir", programDir, "--out", out, "--models",
                                  "64 70", "--sign-tool", kSignTool, key});
    }

    qtest::TempDir root;
    const std::string pub = root / "maker.pub", sec = root / "maker key; \"x\".sec";
    const std::string built = root / "built bin", out = root / "to publish";
};

TEST_F(PackageScriptTest, PublishesWhatTheUpdaterInstalls)
{
    // The server's current update.xml: model 70 also offers firmware, which must be kept.
    fs::create_directories(out);
    qtest::WriteFile(out + "/update.xml",
                     "<update><model code=\"70\" sw_version=\"1.00\" sw_subversion=\"20\" fw_version=\"1.24\" "
                     "file_size=\"5\"/></update>");
    const qtest::RunResult r = Run(built, sec);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string secret = qtest::ReadFile(sec);
    EXPECT_EQ(r.out.find(secret.substr(0, 32)), std::string::npos);
    EXPECT_EQ(r.err.find(secret.substr(0, 32)), std::string::npos);

    std::vector<UpdateModelInfo> models;
    ASSERT_TRUE(LoadUpdateInfo(wxString::FromUTF8(out + "/update.xml"), models));
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].code, 70);
    EXPECT_FLOAT_EQ(models[0].fwVersion, 1.24f);
    EXPECT_EQ(models[1].code, 64);
    EXPECT_FLOAT_EQ(models[1].fwVersion, 0.0f);
    // The program offers it to a 1.00 build 75 and downloads it from this path, up to this size.
    const std::string package = out + "/" + SoftwarePackagePath(models[1]);
    ASSERT_TRUE(qtest::FileExists(package)) << package;
    EXPECT_EQ(SoftwarePackagePath(models[0]), SoftwarePackagePath(models[1]));
    for (const UpdateModelInfo& m : models)
        EXPECT_EQ(m.fileSize, static_cast<int64_t>(fs::file_size(package)));
    EXPECT_TRUE(FindUpdateOffer(models, 64, CurrentSoftwareVersion(), 0).software);

    const qtest::RunResult v = qtest::RunProgram({"orvik-sign", "verify", pub, package});
    EXPECT_EQ(v.exitCode, 0) << v.err;

    // OrvikUpdate installs it over a 1.00 build 75 program, the linked folder as plain files.
    const std::string installed = root / "installed";
    fs::create_directories(installed);
    qtest::WriteFile(installed + "/VERSION", "1.00.75\n");
    qtest::WriteFile(installed + "/quorin", "old program");
    fs::create_directories(root / "work");
    const std::string sw = root / "work/sw.tar.gz";
    fs::copy_file(package, sw);
    fs::copy_file(package + ".sig", sw + ".sig");
    const qtest::RunResult u =
        qtest::RunProgram({"OrvikUpdate", "--program-dir", installed, "--key", pub, "--package", sw});
    ASSERT_EQ(u.exitCode, 0) << u.err;
    EXPECT_EQ(qtest::ReadFile(installed + "/quorin"), "new program");
    EXPECT_TRUE((fs::status(installed + "/quorin").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(qtest::ReadFile(installed + "/data/sub/x.ini"), "new data");
    EXPECT_FALSE(fs::is_symlink(installed + "/data"));
    EXPECT_EQ(qtest::ReadFile(installed + "/update_key.pub"), qtest::ReadFile(pub));
    EXPECT_FALSE(fs::exists(installed + "/test_update"));
}

TEST_F(PackageScriptTest, RefusedFoldersGiveNoPackage)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool keyInside = false;
    };
    const std::vector<Case> cases = {
        {"secret key inside the folder", [] {}, true},
        {"no VERSION", [&] { fs::remove(built + "/VERSION"); }},
        {"build beyond 99", [&] { qtest::WriteFile(built + "/VERSION", "1.00.100\n"); }},
        {"broken link", [&] { fs::create_symlink(root / "absent", built + "/lost"); }},
        {"a pipe", [&] { ASSERT_EQ(mkfifo((built + "/pipe").c_str(), 0600), 0); }},
        {"key of another maker", [&] {
             ASSERT_EQ(qtest::RunProgram({"orvik-sign", "keygen", built + "/update_key.pub", root / "other.sec"})
                           .exitCode,
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(built);
        fs::remove_all(out);
        SetUp();
        c.spoil();
        std::string key = sec;
        if (c.keyInside) {
            key = built + "/maker.sec";
            fs::copy_file(sec, key);
        }
        EXPECT_NE(Run(built, key).exitCode, 0);
        EXPECT_FALSE(fs::exists(out + "/Software/Quorin/Quorin_Linux_1.00.76.tar.gz"));
        EXPECT_FALSE(fs::exists(out + "/update.xml"));
    }
}

}  // namespace
