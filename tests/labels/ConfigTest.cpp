// The host's configuration file, the module's own, and the service address built from them.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Config.h"
#include "ConfigFile.h"
#include "Places.h"
#include "Platform.h"
#include "Kelvoro.Connection.h"
#include "ServiceSession.h"
#include "http/Http.h"
#include "text/Exception.h"
#include "http/ServiceRealm.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, and the two environment variables pointed into it.
class ConfigFiles : public ::testing::Test {
protected:
    // The process id and the test's name go into the folder's name, so that tests running at the
    // same time in separate processes do not share files. Neither ini file is created here: a test
    // that writes nothing sees both as missing.
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("quorvel-config-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an interrupted run with the same process id would bring its old files
        // along.
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        // FDir must be set by now, since HostIni and ModuleIni build their paths from it.
        TestSupport::SetEnv("DRAVIK_INI", HostIni().c_str());
        TestSupport::SetEnv("QUORVEL_INI", ModuleIni().c_str());
    }
    // The variables are process-wide, so left set they would point later tests at a deleted
    // folder. They are cleared, not restored: a value set before the run does not come back.
    void TearDown() override {
        TestSupport::UnsetEnv("DRAVIK_INI");
        TestSupport::UnsetEnv("QUORVEL_INI");
        fs::remove_all(FDir);
    }
    std::string HostIni() const { return (FDir / "Dravik.ini").string(); }
    std::string ModuleIni() const { return (FDir / "Quorvel.ini").string(); }
    // The default mode is owner-only because a file that others can read makes LoadModuleConfig
    // warn on stderr, which some tests capture and compare.
    static void Write(const std::string& path, const std::string& text,
                      fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        // A new file each time, so that what the permissions were before does not carry over.
        fs::remove(path);
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the permissions change and before anything reads it. Binary mode keeps the \r\n
        // of some rows as written.
        std::ofstream(path, std::ios::binary) << text;
        TestSupport::SetPermissions(path, mode);
    }

    fs::path FDir;
};

TEST(ExtractHost, TakesTheHostOutOfAConfiguredAddress) {
    struct Row {
        const char* urlBase;
        const char* host;
    };
    const Row rows[] = {
        {"https://srv:8000/kelvoro/v2/mirdeva", "srv"},  // scheme, port and path dropped
        {"https://srv:8000/x/y", "srv"},
        {"http://srv/", "srv"},  // http is not kept either
        {"https://srv", "srv"},  // a scheme without a path
        {"srv:8000", "srv"},     // a bare host with a port
        {"srv", "srv"},
        {"10.0.0.5:443", "10.0.0.5"},
        {"srv/api", "pi"},  // two positions on from the first "/"
        {"/", ""},          // nothing left after the skip
        {"a/", ""},
        {"", ""},  // empty in, empty out
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.urlBase);
        EXPECT_EQ(Quorvel::ExtractHost(row.urlBase), row.host);
    }
    // The host is placed between a fixed scheme and path without a check, hence the three slashes
    // when it is empty.
    EXPECT_EQ(Quorvel::ServiceURL("srv"), "https://srv/kelvoro/v2/mirdeva");
    EXPECT_EQ(Quorvel::ServiceURL(""), "https:///kelvoro/v2/mirdeva");
}

TEST_F(ConfigFiles, PathsComeFromTheEnvironment) {
    EXPECT_EQ(Quorvel::HostIniPath(), HostIni());
    EXPECT_EQ(Quorvel::ModuleIniPath(), ModuleIni());
    // With the variables gone the default places apply. Only paths are compared from here on, so
    // no file has to exist there.
    TestSupport::UnsetEnv("DRAVIK_INI");
    TestSupport::UnsetEnv("QUORVEL_INI");
    EXPECT_EQ(Quorvel::HostIniPath(), Quorvel::DefaultHostIniPath());
    // Beside the file that holds the code: here, the test program.
    EXPECT_EQ(fs::weakly_canonical(Quorvel::ModuleIniPath()),
              TestSupport::ExecutablePath().parent_path() / "Quorvel.ini");
}

TEST_F(ConfigFiles, HostConfiguration) {
    struct Row {
        const char* what;
        const char* fileText;  // nullptr: no file at all
        const char* urlBase;
        const char* storeDefault;
    };
    // A missing key and an empty one differ: without URLBase the caller's fallback dflt is used,
    // while URLBase= with nothing after it gives an empty address. StoreDefault has no fallback
    // and is empty in both cases.
    const Row rows[] = {
        {"no file", nullptr, "dflt", ""},
        {"no section", "[Other]\nURLBase=https://srv\n", "dflt", ""},
        {"both keys", "[General]\nURLBase=https://srv:8000/x/y\nStoreDefault=Loja01\n",
         "https://srv:8000/x/y", "Loja01"},  // kept as read, upper-case L included
        {"keys present but empty", "[General]\nURLBase=\nStoreDefault=\n", "", ""},
        {"names in any case", "[general]\r\nurlbase = srv:8000\r\nSTOREDEFAULT = loja02\r\n",
         "srv:8000", "loja02"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the previous row's file, which the row with a null fileText would otherwise read.
        fs::remove(HostIni());
        if (row.fileText != nullptr) Write(HostIni(), row.fileText);
        const Quorvel::THostConfig config = Quorvel::ReadHostConfig("dflt");
        EXPECT_EQ(config.URLBase, row.urlBase);
        EXPECT_EQ(config.StoreDefault, row.storeDefault);
    }
}

TEST_F(ConfigFiles, AnUnreadableHostFileIsAnError) {
    // A folder where the file should be is not "no file": the defaults would hide the fault.
    fs::create_directories(HostIni());
    // FAIL returns from the test and does not throw, so the handler below sees only what
    // ReadHostConfig raises. The message has to name the path, so that the operator knows which
    // file to mend.
    try {
        Quorvel::ReadHostConfig("dflt");
        FAIL() << "no error";
    } catch (const Sys::Exception& e) {
        EXPECT_NE(e.Message().find(HostIni()), std::string::npos) << e.Message();
    }
}

// The module's settings reach the session's own connection, and nothing process-wide: two
// sessions read from different files each keep their own.
TEST_F(ConfigFiles, ModuleConfigurationReachesTheSessionsConnectionAlone) {
    Write(ModuleIni(),
          "[Service]\nDefaultHost=srv.example\nUser=caixa\nPassword=s3cr3t-pw\nCAFile=/tmp/ca.pem\n"
          "ConnectTo=srv.example:443:127.0.0.1:8443\nMaxReplySize=64M\n");
    // Googletest allows one stderr capture at a time, so each one must be ended by
    // GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    const Quorvel::TModuleConfig config = Quorvel::LoadModuleConfig();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // owner-only file: no warning
    EXPECT_EQ(config.DefaultHost, "srv.example");
    EXPECT_EQ(config.User, "caixa");
    EXPECT_EQ(config.Password, "s3cr3t-pw");
    EXPECT_EQ(config.CAFile, "/tmp/ca.pem");
    EXPECT_EQ(config.ConnectTo, "srv.example:443:127.0.0.1:8443");

    // Nothing is handed over from config: the session finds the same file by itself through
    // QUORVEL_INI.
    Quorvel::TServiceSession session;
    Kelvoro::TKelvoroConnection& connection = session.Connection();
    EXPECT_EQ(connection.URL(), "https://srv.example/kelvoro/v2/mirdeva");
    EXPECT_EQ(connection.Realm(), Http::ServiceRealm);
    EXPECT_EQ(connection.AuthUser(), "caixa");
    EXPECT_EQ(connection.AuthPassword(), "s3cr3t-pw");
    // Asserted, not expected, because the lines below dereference the optional.
    ASSERT_TRUE(connection.Transport().has_value());
    EXPECT_EQ(connection.Transport()->CAFile, "/tmp/ca.pem");
    EXPECT_EQ(connection.Transport()->ConnectTo, "srv.example:443:127.0.0.1:8443");
    // 64M is read in binary units: 64 * 2^20 = 67108864 bytes.
    EXPECT_EQ(connection.Transport()->MaxReplySize, std::size_t{64} << 20);
    EXPECT_TRUE(session.HasCredentials());
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.DB(), nullptr) << "nothing is sent before Connect";
    // The host file's default address is the module's default host.
    EXPECT_EQ(session.ReadHostConfig().URLBase, "srv.example");
    // No process-wide default was touched.
    EXPECT_EQ(Kelvoro::DefaultServiceHost(), "localhost");
    EXPECT_EQ(Http::DefaultTransport().CAFile, "");
    EXPECT_EQ(Http::DefaultTransport().ConnectTo, "");

    // No file: the defaults, in a session of their own; the first one keeps its settings.
    fs::remove(ModuleIni());
    // The first session stays alive beside this one, so that the last check can show that its
    // settings outlast the file they came from.
    Quorvel::TServiceSession none;
    EXPECT_EQ(none.Connection().URL(), "https://localhost/kelvoro/v2/mirdeva");
    EXPECT_FALSE(none.HasCredentials());
    EXPECT_EQ(none.Connection().Transport()->CAFile, "");
    EXPECT_EQ(none.Connection().Transport()->MaxReplySize, Http::kDefaultMaxReplySize);
    // No host file was written in this test, so the address falls back to the module's default
    // host, here localhost.
    EXPECT_EQ(none.ReadHostConfig().URLBase, "localhost");
    EXPECT_EQ(connection.Transport()->CAFile, "/tmp/ca.pem");
}

TEST_F(ConfigFiles, MaxReplySizeReadsByteCountsAndBinarySuffixes) {
    // Suffixes count in powers of 1024, so 512k is 524288 bytes, and blanks around the value are
    // dropped. A value that is refused warns and gives the default size, not an error. The 2 is a
    // std::size_t before the shift because 2 << 30 does not fit a 32-bit int.
    const struct {
        const char* value;
        std::size_t size;
        bool warns;
    } rows[] = {
        {"1048576", 1048576, false},
        {"512k", 512 * 1024, false},
        {" 2G ", std::size_t{2} << 30, false},
        {"0", Http::kDefaultMaxReplySize, true},  // no reply could pass
        {"-5", Http::kDefaultMaxReplySize, true},
        {"12 MB", Http::kDefaultMaxReplySize, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Write(ModuleIni(), std::string("[Service]\nMaxReplySize=") + row.value + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(Quorvel::LoadModuleConfig().MaxReplySize, row.size);
        // Looks for the key's name alone, which leaves the warning's wording free to change.
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("MaxReplySize") != std::string::npos,
                  row.warns);
    }
}

// The handshake's wait, in whole seconds, reaches the session's connection; anything else warns
// and leaves the default.
TEST_F(ConfigFiles, HandshakeTimeOutReadsWholeSecondsIntoTheSessionsConnection) {
    constexpr int32_t fallback = Kelvoro::DefaultHandshakeTimeOutMs;
    // The wait is kept in an int32_t of milliseconds, at most 2147483647, so 2147483 is the
    // largest number of whole seconds that fits. One more, 2147484, makes 2147484000 and is
    // refused like a malformed value.
    const struct {
        const char* value;
        int32_t ms;
        bool warns;
    } rows[] = {
        {"30", 30000, false},    {" 1 ", 1000, false},        {"0", fallback, true},
        {"1.5", fallback, true}, {"2147484", fallback, true},  // more than milliseconds hold
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Write(ModuleIni(), std::string("[Service]\nHandshakeTimeOut=") + row.value + "\n");
        // Started before the session is built, so that a warning given while it reads the file is
        // caught.
        testing::internal::CaptureStderr();
        Quorvel::TServiceSession session;
        EXPECT_EQ(session.Connection().HandshakeTimeOut(), row.ms);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr().find("HandshakeTimeOut") != std::string::npos,
            row.warns);
    }
    fs::remove(ModuleIni());
    EXPECT_EQ(Quorvel::TServiceSession().Connection().HandshakeTimeOut(), fallback);
}

TEST_F(ConfigFiles, AFileOthersCanReadDrawsOneWarningWithoutThePassword) {
    // The group's and the others' read bits are tried apart, as modes 0640 and 0604: either one is
    // enough for the warning.
    for (const fs::perms others : {fs::perms::group_read, fs::perms::others_read}) {
        Write(ModuleIni(), "[Service]\nUser=caixa\nPassword=s3cr3t-pw\n",
              fs::perms::owner_read | fs::perms::owner_write | others);
        testing::internal::CaptureStderr();
        const Quorvel::TModuleConfig config = Quorvel::LoadModuleConfig();
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.Password, "s3cr3t-pw");  // still read
        EXPECT_NE(warning.find(ModuleIni()), std::string::npos) << warning;
        EXPECT_NE(warning.find(Quorvel::HowToRestrictReading(ModuleIni())), std::string::npos)
            << warning;
        // The warning may end up in a log, so it must not repeat the password it is about.
        EXPECT_EQ(warning.find("s3cr3t-pw"), std::string::npos) << warning;
        // One newline means one line of warning, with the path and the advice together on it.
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    }
}

TEST_F(ConfigFiles, AnUnreadableModuleFileIsAnError) {
    // SetUp left nothing at this path, so a folder takes the file's place. A missing file gives
    // the defaults, but this must throw.
    fs::create_directories(ModuleIni());
    EXPECT_THROW(Quorvel::LoadModuleConfig(), Sys::Exception);
}

}  // namespace

namespace {

TEST_F(ConfigFiles, PrinterOffsetsPerQueueFallBackKeyByKey) {
    Write(ModuleIni(),
          "[Service]\nUser=u\nPassword=p\n"
          "[Printer]\nOffsetX=1.5\nOffsetY=-0,75\n"  // a decimal comma is taken too
          "[Printer Balcao]\nOffsetY=2\n"            // X from [Printer]
          "[Printer Deposito]\nOffsetX=-3\nOffsetY=0\n");
    struct TCase {
        const char* queue;
        double x, y;
    };
    // Each key is looked up in the queue's own section first and then in [Printer]. So balcao,
    // matched in any case, takes its Y of 2 and inherits X 1.5, while Outra, without a section,
    // gets both from [Printer]. Deposito's OffsetY=0 counts as set and does not fall back to
    // -0.75.
    for (const TCase& c : {TCase{"", 1.5, -0.75}, TCase{"Outra", 1.5, -0.75},
                           TCase{"balcao", 1.5, 2}, TCase{"Deposito", -3, 0}}) {
        SCOPED_TRACE(c.queue);
        const Quorvel::TPrinterOffset offset = Quorvel::PrinterOffset(c.queue);
        EXPECT_DOUBLE_EQ(offset.X, c.x);
        EXPECT_DOUBLE_EQ(offset.Y, c.y);
    }
    // Replaces the whole file, so the [Printer] section that served as fallback is gone too.
    Write(ModuleIni(), "[Printer Balcao]\nOffsetX=1mm\n");
    // The bad value in Balcao's section does not disturb a look-up for another queue.
    EXPECT_DOUBLE_EQ(Quorvel::PrinterOffset("Outra").X, 0) << "nothing set: no offset";
    try {
        Quorvel::PrinterOffset("Balcao");
        ADD_FAILURE() << "no error";
    } catch (const Sys::Exception& e) {
        // Compared whole, so section, key, path and the value as typed must all stay in the
        // message.
        EXPECT_EQ(e.Message(), "[Printer Balcao] OffsetX in " + ModuleIni() +
                                   " must be a number of millimetres, not '1mm'");
    }
}

TEST_F(ConfigFiles, LabelsLayoutsNameABuiltInOrAFileBesideTheConfiguration) {
    // A plain name such as gondola comes back unchanged, and a relative path is taken from the
    // folder of the module's file, not from the working directory. None of these layout files is
    // created: ConfiguredLayout gives a name or path without needing the file to exist.
    Write(ModuleIni(), "[Labels]\nGrande=gondola\nPequeno=etiquetas/minha.json\n");
    EXPECT_EQ(Quorvel::ConfiguredLayout("Grande"), "gondola");
    EXPECT_EQ(Quorvel::ConfiguredLayout("Pequeno"), (FDir / "etiquetas/minha.json").string());
    // An absolute path is kept as it is, while a bare file name is still joined to the folder.
    Write(ModuleIni(), "[Labels]\nGrande=/srv/layouts/a.json\nPequeno=b.json\n");
    EXPECT_EQ(Quorvel::ConfiguredLayout("Grande"), "/srv/layouts/a.json");
    EXPECT_EQ(Quorvel::ConfiguredLayout("Pequeno"), (FDir / "b.json").string());
    Write(ModuleIni(), "[Service]\nUser=u\n");
    EXPECT_EQ(Quorvel::ConfiguredLayout("Grande"), "") << "unset: the button's own layout";
}

}  // namespace
