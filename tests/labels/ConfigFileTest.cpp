// Configuration files that another user could have written, or that are too large, are not used.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Certificates.h"
#include "ConfigFile.h"

namespace {

namespace fs = std::filesystem;
using Quorvel::TConfigTrust;

constexpr uid_t NobodyUid = 65534;

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = TestSupport::TempDir("quorvel-configfile-");
        ::chmod(FDir.c_str(), 0755);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& text, mode_t mode) const {
        const std::string path = FDir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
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

TEST_F(ConfigFile, AModuleFileOthersCanWriteIsRefusedNamingTheFileAndWhy) {
    struct Row {
        mode_t mode;
        const char* reason;  // "" when the file is used
    };
    const Row rows[] = {
        {0600, ""},
        {0400, ""},
        {0640, ""},  // readable by others: used, with a warning elsewhere
        {0644, ""},
        {0620, "users other than its owner can change it"},  // the group can write
        {0602, "users other than its owner can change it"},  // everyone can write
        {0622, "users other than its owner can change it"},
        {0666, "users other than its owner can change it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode));
        const std::string path = Write("Quorvel.ini", "[Service]\nUser=caixa\n", row.mode);
        const std::string refusal = Refusal(path, TConfigTrust::OwnerOnly);
        if (*row.reason == '\0') {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
            EXPECT_NE(refusal.find(row.reason), std::string::npos) << refusal;
        }
        // The host's file is not its user's alone: only its size counts.
        EXPECT_EQ(Refusal(path, TConfigTrust::AnyOwner), "");
    }
}

TEST_F(ConfigFile, AModuleFileOfAnotherUserIsRefused) {
    std::string path;
    if (::geteuid() == 0) {
        path = Write("Quorvel.ini", "[Service]\n", 0600);
        ASSERT_EQ(::chown(path.c_str(), NobodyUid, NobodyUid), 0);
    } else {
        path = "/etc/hostname";  // root's, in a folder only root can write
        if (!fs::exists(path)) GTEST_SKIP() << "no file of another user to read";
    }
    const std::string refusal = Refusal(path, TConfigTrust::OwnerOnly);
    EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("belongs to another user"), std::string::npos) << refusal;
}

TEST_F(ConfigFile, AFolderOthersCanWriteNeedsTheStickyBit) {
    struct Row {
        mode_t folderMode;
        bool refused;
    };
    const Row rows[] = {
        {0700, false},  {0755, false}, {0777, true},  // anyone can swap the file for their own
        {0775, true},                                 // so can the group
        {01777, false},  // sticky, as /tmp: only the file's owner can rename or remove it
    };
    const std::string folder = FDir + "/conf";
    fs::create_directory(folder);
    const std::string path = Write("conf/Quorvel.ini", "[Service]\n", 0600);
    // A link to it from a safe folder does not make the folder it sits in safe.
    const std::string link = FDir + "/Quorvel.ini";
    fs::create_symlink(path, link);
    // Nor does a chain of links that passes through it to a file in a safe folder.
    fs::create_directory(FDir + "/safe");
    const std::string target = Write("safe/Quorvel.ini", "[Service]\n", 0600);
    fs::create_symlink(target, folder + "/hop.ini");
    const std::string chain = FDir + "/chain.ini";
    fs::create_symlink("conf/hop.ini", chain);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.folderMode));
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        for (const std::string& name : {path, link, chain}) {
            const std::string refusal = Refusal(name, TConfigTrust::OwnerOnly);
            if (!row.refused) {
                EXPECT_EQ(refusal, "");
            } else {
                EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
                EXPECT_NE(refusal.find("its folder " + folder +
                                       " can be changed by other users and has no sticky bit"),
                          std::string::npos)
                    << refusal;
            }
        }
    }
    ::chmod(folder.c_str(), 0700);
}

// A link flipped between a file in a safe folder and one in a folder others can change, from
// another thread while the file is read over and over: each reading either uses the safe file
// or refuses naming the unsafe folder, never the other file's text.
TEST_F(ConfigFile, ALinkFlippedBetweenTheChecksAndTheReadingCannotSlipAFileThrough) {
    constexpr int Readings = 2000;
    fs::create_directory(FDir + "/safe");
    fs::create_directory(FDir + "/open");
    ::chmod((FDir + "/open").c_str(), 0777);
    const std::string safe = Write("safe/Quorvel.ini", "[Service]\nUser=safe\n", 0600);
    const std::string open = Write("open/Quorvel.ini", "[Service]\nUser=open\n", 0600);
    const std::string link = FDir + "/Quorvel.ini";
    fs::create_symlink(safe, link);

    std::atomic<bool> stop = false;
    std::atomic<int> flips = 0;
    std::thread flipper([&] {
        // Each flip replaces the link at once (rename over it): there is always a link.
        const std::string next = FDir + "/next.ini";
        for (bool toOpen = true; !stop; toOpen = !toOpen, ++flips) {
            fs::remove(next);
            fs::create_symlink(toOpen ? open : safe, next);
            fs::rename(next, link);
        }
    });
    while (flips < 2) std::this_thread::yield();  // flipping before the first reading
    int usedSafe = 0, refused = 0;
    for (int i = 0; i < Readings; ++i) {
        try {
            const Quorvel::TConfigFile file =
                Quorvel::ReadConfigFile(link, TConfigTrust::OwnerOnly);
            ASSERT_EQ(file.Text, "[Service]\nUser=safe\n") << "reading " << i;
            ++usedSafe;
        } catch (const Quorvel::EConfigRefused& e) {
            ASSERT_NE(e.Message().find("its folder " + FDir + "/open can be changed"),
                      std::string::npos)
                << e.Message();
            ++refused;
        }
    }
    stop = true;
    flipper.join();
    EXPECT_GT(flips.load(), 0);
    EXPECT_EQ(usedSafe + refused, Readings);
}

TEST_F(ConfigFile, FilesOverOneMebibyteAreRefusedBeforeTheyAreRead) {
    const std::string limit(Quorvel::MaxConfigFileSize, ';');
    const std::string atLimit = Write("limit.ini", limit, 0600);
    const Quorvel::TConfigFile read = Quorvel::ReadConfigFile(atLimit, TConfigTrust::OwnerOnly);
    EXPECT_TRUE(read.Found);
    EXPECT_EQ(read.Text.size(), Quorvel::MaxConfigFileSize);

    const std::string over = Write("over.ini", limit + ";", 0600);
    // A sparse 2 GiB file: refused from its size alone, in no time and no memory.
    const std::string huge = Write("huge.ini", "", 0600);
    fs::resize_file(huge, std::uintmax_t(2) << 30);
    for (const std::string& path : {over, huge}) {
        for (const TConfigTrust trust : {TConfigTrust::OwnerOnly, TConfigTrust::AnyOwner}) {
            const std::string refusal = Refusal(path, trust);
            EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("larger than 1 MiB"), std::string::npos) << refusal;
        }
    }
}

TEST_F(ConfigFile, MissingUnreadableAndSharedFiles) {
    const Quorvel::TConfigFile missing =
        Quorvel::ReadConfigFile(FDir + "/none.ini", TConfigTrust::OwnerOnly);
    EXPECT_FALSE(missing.Found);
    EXPECT_EQ(missing.Text, "");

    // A folder or a FIFO in the file's place is a failure, not "no configuration", and the
    // FIFO holds nothing up.
    fs::create_directory(FDir + "/dir.ini");
    ASSERT_EQ(::mkfifo((FDir + "/fifo.ini").c_str(), 0600), 0);
    for (const char* name : {"/dir.ini", "/fifo.ini"}) {
        SCOPED_TRACE(name);
        try {
            Quorvel::ReadConfigFile(FDir + name, TConfigTrust::AnyOwner);
            ADD_FAILURE() << "no error";
        } catch (const Quorvel::EConfigError& e) {
            EXPECT_NE(e.Message().find("Cannot read the configuration file " + FDir + name),
                      std::string::npos)
                << e.Message();
        }
    }

    const std::string shared = Write("shared.ini", "[Service]\n", 0644);
    const Quorvel::TConfigFile read = Quorvel::ReadConfigFile(shared, TConfigTrust::OwnerOnly);
    EXPECT_TRUE(read.ReadableByOthers);
    EXPECT_EQ(read.Text, "[Service]\n");
    const std::string own = Write("own.ini", "[Service]\n", 0600);
    EXPECT_FALSE(Quorvel::ReadConfigFile(own, TConfigTrust::OwnerOnly).ReadableByOthers);
}

}  // namespace
