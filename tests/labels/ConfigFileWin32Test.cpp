// Configuration files that another account could have written, or that are too large, are not
// used: the Windows checks, on the file's owner and access list.
#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Certificates.h"
#include "ConfigFile.h"

namespace {

namespace fs = std::filesystem;
using Quorvel::TConfigTrust;

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { FDir = TestSupport::TempDir("quorvel-configfile-"); }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = FDir + "\\" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The refusal's message, or "" when the file was read.
    static std::string Refusal(const std::string& path, TConfigTrust trust) {
        try {
            Quorvel::ReadConfigFile(path, trust);
            return "";
        } catch (const Quorvel::EConfigRefused& e) {
            return e.Message();
        }
    }

    std::string FDir;
};

// Gives everyone `rights` on the file, as a share with loose rights would.
bool GrantEveryone(const std::string& path, DWORD rights) {
    EXPLICIT_ACCESS_A grant{};
    grant.grfAccessPermissions = rights;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    grant.Trustee.ptstrName = const_cast<char*>("EVERYONE");
    PACL dacl = nullptr;
    if (::SetEntriesInAclA(1, &grant, nullptr, &dacl) != ERROR_SUCCESS) return false;
    const DWORD set =
        ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(dacl);
    return set == ERROR_SUCCESS;
}

TEST_F(ConfigFile, AModuleFileOthersCanWriteIsRefusedNamingTheFileAndWhy) {
    const std::string path = Write("Quorvel.ini", "[Service]\nUser=caixa\n");
    EXPECT_TRUE(Quorvel::ReadConfigFile(path, TConfigTrust::OwnerOnly).Found);
    if (!GrantEveryone(path, FILE_GENERIC_WRITE))
        GTEST_SKIP() << "this file system keeps no access lists";
    const std::string refusal = Refusal(path, TConfigTrust::OwnerOnly);
    EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("users other than its owner can change it"), std::string::npos)
        << refusal;
    // The host's file is checked for its size alone.
    EXPECT_TRUE(Quorvel::ReadConfigFile(path, TConfigTrust::AnyOwner).Found);
}

// A file others may only read is used, flagged so that the reader can say how to restrict it.
TEST_F(ConfigFile, AModuleFileOthersCanReadIsReadAndFlagged) {
    const std::string path = Write("Quorvel.ini", "[Service]\nUser=caixa\n");
    EXPECT_FALSE(Quorvel::ReadConfigFile(path, TConfigTrust::OwnerOnly).ReadableByOthers);
    if (!GrantEveryone(path, FILE_GENERIC_READ))
        GTEST_SKIP() << "this file system keeps no access lists";
    const Quorvel::TConfigFile read = Quorvel::ReadConfigFile(path, TConfigTrust::OwnerOnly);
    EXPECT_TRUE(read.ReadableByOthers);
    EXPECT_EQ(read.Text, "[Service]\nUser=caixa\n");
    const std::string advice = Quorvel::HowToRestrictReading(path);
    EXPECT_NE(advice.find("icacls \"" + path + "\""), std::string::npos) << advice;
}

TEST_F(ConfigFile, FilesOverOneMebibyteAreRefusedBeforeTheyAreRead) {
    const std::string limit(Quorvel::MaxConfigFileSize, ';');
    const Quorvel::TConfigFile read =
        Quorvel::ReadConfigFile(Write("limit.ini", limit), TConfigTrust::AnyOwner);
    EXPECT_EQ(read.Text.size(), Quorvel::MaxConfigFileSize);
    const std::string over = Write("over.ini", limit + ";");
    for (const TConfigTrust trust : {TConfigTrust::OwnerOnly, TConfigTrust::AnyOwner}) {
        const std::string refusal = Refusal(over, trust);
        EXPECT_NE(refusal.find("larger than 1 MiB"), std::string::npos) << refusal;
    }
}

TEST_F(ConfigFile, MissingAndUnreadableFiles) {
    EXPECT_FALSE(Quorvel::ReadConfigFile(FDir + "\\none.ini", TConfigTrust::OwnerOnly).Found);
    // A folder in the file's place is a failure, not "no configuration".
    fs::create_directory(FDir + "\\dir.ini");
    try {
        Quorvel::ReadConfigFile(FDir + "\\dir.ini", TConfigTrust::AnyOwner);
        ADD_FAILURE() << "no error";
    } catch (const Quorvel::EConfigError& e) {
        EXPECT_NE(e.Message().find("not a regular file"), std::string::npos) << e.Message();
    }
}

}  // namespace
