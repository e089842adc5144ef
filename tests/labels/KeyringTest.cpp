// The service password from a real desktop keyring: a keyring daemon of the test's own, items
// stored with secret-tool as a user would store them.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KeyringDaemon.h"
#include "Keyring.h"
#include "ServiceSession.h"
#include "TestServer.h"
#include "http/ServiceRealm.h"

namespace {

// The message of the failure KeyringPassword raises, or nullopt when it finds a password.
std::optional<std::string> Failure(const std::string& user, const std::string& host) {
    try {
        Quorvel::KeyringPassword(user, host);
        return std::nullopt;
    } catch (const Quorvel::EKeyringError& e) {
        return e.Message();
    }
}

// Runs first, before the process has ever reached the bus (the connection is kept afterwards).
TEST(KeyringWithoutBus, NoKeyringAnswers) {
    const char* original = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = original != nullptr ? original : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    const std::optional<std::string> failure = Failure("caixa", "localhost");
    if (original != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("No desktop keyring answers"), std::string::npos) << *failure;
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FKeyring.Unavailable().empty())
            GTEST_SKIP() << "no keyring for this test: " << FKeyring.Unavailable();
        ASSERT_TRUE(FKeyring.Store(
            {{"service", "quorvel"}, {"user", "caixa"}, {"host", "localhost"}}, "s3cr3t\n"));
    }

    TestSupport::TKeyringDaemon FKeyring;
};

TEST_F(Keyring, FindsThePasswordStoredForTheUserAndHost) {
    // What `echo s3cr3t | secret-tool store` stores: the line break is not the password's.
    EXPECT_EQ(Quorvel::KeyringPassword("caixa", "localhost"), "s3cr3t");

    ASSERT_TRUE(FKeyring.Store({{"service", "quorvel"}, {"user", "crlf"}, {"host", "localhost"}},
                               "a b\r\n"));
    EXPECT_EQ(Quorvel::KeyringPassword("crlf", "localhost"), "a b");
    // Typed at secret-tool's own prompt: no line break at all, blanks kept.
    ASSERT_TRUE(
        FKeyring.Store({{"service", "quorvel"}, {"user", "typed"}, {"host", "localhost"}}, " pw "));
    EXPECT_EQ(Quorvel::KeyringPassword("typed", "localhost"), " pw ");
}

TEST_F(Keyring, NoItemForThatUserHostOrService) {
    ASSERT_TRUE(FKeyring.Store({{"service", "other"}, {"user", "someone"}, {"host", "localhost"}},
                               "not-ours"));
    struct Row {
        const char* user;
        const char* host;
    };
    const Row rows[] = {
        {"nobody", "localhost"},   // another user
        {"caixa", "srv.example"},  // the user's password for another host is not sent here
        {"someone", "localhost"},  // an item of another service
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.user) + "@" + row.host);
        const std::optional<std::string> failure = Failure(row.user, row.host);
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("holds no password for user " + std::string(row.user) +
                                " at host " + row.host),
                  std::string::npos)
            << *failure;
        EXPECT_EQ(failure->find("not-ours"), std::string::npos);
    }
    // An item holding nothing but a line break is no password either.
    ASSERT_TRUE(
        FKeyring.Store({{"service", "quorvel"}, {"user", "blank"}, {"host", "localhost"}}, "\n"));
    const std::optional<std::string> failure = Failure("blank", "localhost");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("holds an empty password for user blank at host localhost"),
              std::string::npos)
        << *failure;
}

TEST_F(Keyring, ALockedKeyringIsReportedWithoutAPrompt) {
    ASSERT_TRUE(FKeyring.LockDefaultCollection());
    const std::optional<std::string> failure = Failure("caixa", "localhost");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("locked"), std::string::npos) << *failure;
    EXPECT_EQ(failure->find("s3cr3t"), std::string::npos);
}

TEST_F(Keyring, ASessionWithAUserAndNoPasswordShakesHandsWithTheKeyringsPassword) {
    TestSupport::TTestServer server;
    // Only a Digest header computed from the stored password gets in (its uri is the route,
    // "/" for the handshake).
    bool authorized = false;
    server.SetHandler([&authorized](const TestSupport::TReceivedRequest& request) {
        authorized = TestSupport::CheckDigest(request.Header("Authorization"), request.Method, "/",
                                              "caixa", Http::ServiceRealm, "s3cr3t");
        return TestSupport::TScriptedReply::Json(
            authorized ? 200 : 401,
            authorized ? R"({"success":true,"status":200,"count":0,"message":"","data":{}})"
                       : R"({"success":false,"status":401,"count":0,"message":"no","data":{}})");
    });
    Quorvel::TModuleConfig module;
    module.User = "caixa";
    module.CAFile = server.CAFile();
    module.ConnectTo = "localhost:443:127.0.0.1:" + std::to_string(server.Port());
    Quorvel::TServiceSession session(module);
    EXPECT_FALSE(session.HasCredentials());
    session.CompleteCredentials("localhost");
    EXPECT_TRUE(session.HasCredentials());
    EXPECT_TRUE(session.Connect("localhost"));
    EXPECT_TRUE(authorized) << "the Digest header was computed from the keyring's password";
    EXPECT_EQ(server.RequestCount(), 1u);

    // A password in the file is the one used: the keyring is not asked.
    Quorvel::TModuleConfig configured = module;
    configured.User = "nobody";
    configured.Password = "from-the-file";
    Quorvel::TServiceSession withPassword(configured);
    withPassword.CompleteCredentials("localhost");
    EXPECT_EQ(withPassword.Connection().AuthPassword(), "from-the-file");
}

}  // namespace
