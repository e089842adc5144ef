// The window's password from the desktop keyring when the module file names only the user: a
// keyring locked at the opening and unlocked later, and one that never answers. Each suite runs
// on a session bus of its own (ctest starts each under dbus-run-session).
#include <chrono>
#include <fstream>
#include <string>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "DigestCheck.h"
#include "KeyringDaemon.h"
#include "Keyring.h"
#include "WindowFixture.h"
#include "http/ServiceRealm.h"
#include "text/Exception.h"

namespace WindowTest {
namespace {

using Quorvel::TBoxKind;
using TClock = std::chrono::steady_clock;

// Time given to the keyring calls besides their own bound: starting the watch, the bus.
constexpr auto Slack = std::chrono::milliseconds(1500);

class TKeyringWindowTest : public TWindowTest {
protected:
    // The module file names the user and no password.
    void WriteUserOnly() {
        std::ofstream(FDir + "/Quorvel.ini", std::ios::trunc)
            << "[Service]\nUser=operador\nCAFile=" << FServer->CAFile()
            << "\nConnectTo=localhost:443:127.0.0.1:" << FServer->Port() << "\n";
    }
    // GetConfig's message, or "" when it raised nothing.
    std::string Configure() {
        try {
            FWindow->GetConfig();
            return "";
        } catch (const Sys::Exception& e) {
            return e.Message();
        }
    }
    void Build() {
        FHost = std::make_unique<QWidget>();
        FHost->resize(932, 516);
        FWindow = new Quorvel::TFormPrincipal(FHost.get());
    }
};

class KeyringUnlockedLater : public TKeyringWindowTest {
protected:
    void SetUp() override {
        TKeyringWindowTest::SetUp();
        if (!FKeyring.Unavailable().empty())
            GTEST_SKIP() << "no keyring for this test: " << FKeyring.Unavailable();
        ASSERT_TRUE(FKeyring.Store(
            {{"service", "quorvel"}, {"user", "operador"}, {"host", "localhost"}}, "segredo\n"));
    }
    TestSupport::TKeyringDaemon FKeyring;
};

TEST_F(KeyringUnlockedLater, TheNextLookUpAsksTheKeyringAgainAndUsesItsPassword) {
    // The handshake's Digest header (its uri is the route "/") is computed from the stored
    // password.
    bool handshakeAuthorized = false;
    FServer->SetHandler([&](const TestSupport::TReceivedRequest& request) {
        if (request.Path.find("/produtos/") == std::string::npos)
            handshakeAuthorized =
                TestSupport::CheckDigest(request.Header("Authorization"), request.Method, "/",
                                         "operador", Http::ServiceRealm, "segredo");
        return TestSupport::TScriptedReply::Json(200, ProductReply({}));
    });
    WriteUserOnly();
    ASSERT_TRUE(FKeyring.LockDefaultCollection());
    Build();
    EXPECT_NE(Configure().find("locked"), std::string::npos);
    EXPECT_FALSE(FWindow->Connection().Connected());

    // Still locked: the look-up says so again, sends nothing, and nothing prompts.
    FServer->ClearRequests();
    LookUp("3030018");
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Notice);
    EXPECT_TRUE(FBoxes[0].Text.contains(QStringLiteral("locked"))) << FBoxes[0].Text.toStdString();
    EXPECT_EQ(FServer->RequestCount(), 0u);

    // The operator unlocks it: the next look-up gets the password, shakes hands and asks.
    ASSERT_TRUE(FKeyring.UnlockDefaultCollection());
    FBoxes.clear();
    LookUp("3030018");
    EXPECT_EQ(Asked(), std::vector<QString>{"Código inválido."});
    EXPECT_TRUE(FWindow->Connection().Connected());
    EXPECT_TRUE(handshakeAuthorized);
    EXPECT_EQ(LookUpRequests(), 1);
}

class SilentKeyring : public TKeyringWindowTest {
protected:
    void SetUp() override {
        TKeyringWindowTest::SetUp();
        if (!FKeyring.Unavailable().empty())
            GTEST_SKIP() << "no stand-in keyring: " << FKeyring.Unavailable();
    }
    TestSupport::TSilentKeyring FKeyring;
};

TEST_F(SilentKeyring, TheLookUpGivesUpWithinItsBoundAndSaysSo) {
    const auto bound = Quorvel::KeyringTimeOut + Slack;
    const std::string said = "No desktop keyring answers within 5 s";
    auto start = TClock::now();
    try {
        Quorvel::KeyringPassword("operador", "localhost");
        ADD_FAILURE() << "no error";
    } catch (const Quorvel::EKeyringError& e) {
        EXPECT_NE(e.Message().find(said), std::string::npos) << e.Message();
    }
    EXPECT_LT(TClock::now() - start, bound);

    // A window opening takes no longer in all, and says the same.
    WriteUserOnly();
    Build();
    start = TClock::now();
    EXPECT_NE(Configure().find(said), std::string::npos);
    EXPECT_LT(TClock::now() - start, bound);
    EXPECT_EQ(FServer->RequestCount(), 0u);
}

}  // namespace
}  // namespace WindowTest
