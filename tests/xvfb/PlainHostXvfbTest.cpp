// The real module in hosts that are no Qt programs: plain C on Xlib, one with a GLib main loop
// and one with an Xlib loop of its own, each a child process on the test's X server (with and
// without a window manager). The module makes its own QApplication and the host's loop drives it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "Certificates.h"
#include "TestServer.h"
#include "WaitUntil.h"
#include "XServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int WaitMs = 10000;
constexpr int TypeMs = 10000;

struct TChild {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TChild&) const = default;
};

struct TGeometry {
    int Width = 0, Height = 0;
    std::vector<TChild> Children;
};

class PlainHost : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("QUORVEL_TEST_NO_X"))
            GTEST_SKIP() << "no X server: " << why;
        FServer = std::make_unique<TestSupport::TTestServer>();
        FServer->SetHandler([](const TestSupport::TReceivedRequest&) {
            return TestSupport::TScriptedReply::Json(
                200,
                R"({"success":true,"status":200,"count":0,"message":"","data":{"produtos":[]}})");
        });
        FDir = TestSupport::TempDir("quorvel-plainhost-");
        const std::string moduleIni = FDir + "/Quorvel.ini";
        std::ofstream(moduleIni) << "[Service]\nDefaultHost=localhost\nUser=operador\n"
                                    "Password=segredo\nCAFile="
                                 << FServer->CAFile()
                                 << "\nConnectTo=localhost:443:127.0.0.1:" << FServer->Port()
                                 << "\n";
        fs::permissions(moduleIni, fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(FDir + "/Dravik.ini")
            << "[General]\nURLBase=localhost\nStoreDefault=Loja01\n";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_INI"), QString::fromStdString(moduleIni));
        env.insert(QStringLiteral("DRAVIK_INI"), QString::fromStdString(FDir + "/Dravik.ini"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the module finds the display itself
        FHost.setProcessEnvironment(env);
        FHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FHost.start(QString::fromLatin1(GetParam()), {QStringLiteral(QUORVEL_MODULE)});
        ASSERT_TRUE(FHost.waitForStarted(WaitMs));
        ASSERT_TRUE(Await("window ").has_value()) << "the host did not map its window";
    }
    void TearDown() override {
        if (FHost.state() != QProcess::NotRunning) {
            FHost.write("quit\n");
            if (!FHost.waitForFinished(WaitMs)) {
                FHost.kill();
                FHost.waitForFinished(WaitMs);
            }
        }
        FServer.reset();
        if (!FDir.empty()) fs::remove_all(FDir);
    }

    // The next line the host says that starts with `prefix`, every line on the way kept.
    std::optional<std::string> Await(const std::string& prefix) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (FHost.canReadLine()) {
                const std::string line = FHost.readLine().trimmed().toStdString();
                FLines.push_back(line);
                if (line.starts_with(prefix)) return line;
            }
            if (clock.elapsed() > WaitMs || FHost.state() == QProcess::NotRunning) return {};
            FHost.waitForReadyRead(int(WaitMs - clock.elapsed()));
        }
    }
    std::optional<std::string> Ask(const std::string& command, const std::string& answer) {
        FHost.write((command + "\n").c_str());
        return Await(answer);
    }
    TGeometry Geometry() {
        TGeometry g;
        const std::optional<std::string> top = Ask("geometry", "geometry ");
        if (top) std::sscanf(top->c_str(), "geometry %d %d", &g.Width, &g.Height);
        for (std::optional<std::string> line; (line = Await("")) && *line != "end";) {
            TChild c;
            if (std::sscanf(line->c_str(), "child %d %d %d %d", &c.X, &c.Y, &c.Width, &c.Height) ==
                4)
                g.Children.push_back(c);
        }
        return g;
    }
    // The module's windows all fill the host's window, as the X server has them.
    bool ChildrenFill(int width, int height, std::size_t count) {
        return TestSupport::WaitUntil(
            [&] {
                const TGeometry g = Geometry();
                if (g.Children.size() != count) return false;
                for (const TChild& c : g.Children)
                    if (!(c == TChild{0, 0, width, height})) return false;
                return true;
            },
            WaitMs);
    }
    // The X server has the keyboard focus on the module's window.
    bool KeyboardInWindow() {
        return TestSupport::WaitUntil([&] { return Ask("focus", "focus ") == "focus in"; }, WaitMs);
    }
    // Keys as the keyboard sends them, to whichever window has the focus.
    static void Type(const char* text) {
        const char* const argv[] = {"xdotool", "type", "--delay", "30", text, nullptr};
        ASSERT_TRUE(TestSupport::RunOnDisplay(std::getenv("DISPLAY"), argv, TypeMs));
    }
    static void Key(const char* key) {
        const char* const argv[] = {"xdotool", "key", key, nullptr};
        ASSERT_TRUE(TestSupport::RunOnDisplay(std::getenv("DISPLAY"), argv, TypeMs));
    }
    // A window of that title is on the screen (a box of the module's).
    static bool Shown(const char* title) {
        const std::string pattern = std::string("^") + title + "$";
        const char* const argv[] = {"xdotool", "search",        "--onlyvisible",
                                    "--name",  pattern.c_str(), nullptr};
        return TestSupport::RunOnDisplay(std::getenv("DISPLAY"), argv, TypeMs);
    }
    int Said(const std::string& line) const {
        return int(std::count(FLines.begin(), FLines.end(), line));
    }
    // CallProc to a painted window, in milliseconds, and the resident memory it added in KiB.
    void Open(const char* which) {
        const std::optional<std::string> opened = Ask("open", "opened ");
        ASSERT_TRUE(opened.has_value()) << "CallProc did not come back";
        double ms = 0;
        long before = 0, after = 0;
        ASSERT_EQ(std::sscanf(opened->c_str(), "opened %lf %ld %ld", &ms, &before, &after), 3);
        std::cout << "[ figures  ] " << which << " window: painted " << ms << " ms after CallProc, "
                  << (after - before) / 1024.0 << " MiB more resident\n";
    }

    std::unique_ptr<TestSupport::TTestServer> FServer;
    std::string FDir;
    QProcess FHost;
    std::vector<std::string> FLines;
};

TEST_P(PlainHost, TheModuleMakesItsOwnApplicationFillsFollowsTakesTheKeyboardAndClosesOnce) {
    // Two windows in the one window of the host, each told to the host once.
    Open("first");
    Open("second");
    EXPECT_EQ(Said("SetLibOpen 7"), 2);
    EXPECT_EQ(std::count_if(FLines.begin(), FLines.end(),
                            [](const std::string& l) { return l.find("no window") != l.npos; }),
              0);
    EXPECT_TRUE(ChildrenFill(640, 400, 2));

    // The host's window grows, then shrinks below the design size: NewPosition follows it.
    for (const auto& [width, height] : {std::pair{1000, 700}, std::pair{500, 300}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ASSERT_TRUE(
            Ask("resize " + std::to_string(width) + " " + std::to_string(height), "resized"));
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                const TGeometry g = Geometry();
                return g.Width == width && g.Height == height;
            },
            WaitMs));
        ASSERT_TRUE(Ask("newposition", "done"));
        // NewPosition acts on the most recent window (the top one, last in stacking order);
        // the first keeps the size it had.
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                const TGeometry g = Geometry();
                return g.Children.size() == 2 && g.Children.back() == TChild{0, 0, width, height} &&
                       g.Children.front() == TChild{0, 0, 640, 400};
            },
            WaitMs));
    }

    // WM_DELETE_WINDOW twice (a double click on the close button), passed to both windows:
    // each tells the host exactly once, and both go.
    ASSERT_TRUE(Ask("delete", "sent"));
    ASSERT_TRUE(Await("ResetLibOpen 7"));
    ASSERT_TRUE(Await("ResetLibOpen 7"));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Geometry().Children.empty(); }, WaitMs));
    EXPECT_EQ(Said("ResetLibOpen 7"), 2);

    // Once its windows are gone the module's application went too; the next CallProc makes a
    // new one, and the window takes the keyboard: a code typed and Enter reach the service.
    Open("after the last closed");
    ASSERT_TRUE(ChildrenFill(500, 300, 1));
    FServer->ClearRequests();
    // First a code that is no number: its error box takes the keyboard, Enter answers it, and
    // the keyboard comes back to the window for the next code.
    ASSERT_TRUE(KeyboardInWindow());
    Type("12a");
    Key("Return");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown("Error"); }, WaitMs));
    Key("Return");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Shown("Error"); }, WaitMs));
    EXPECT_EQ(FServer->RequestCount(), 0u);
    ASSERT_TRUE(KeyboardInWindow());
    Key("ctrl+a");  // the box keeps the text it refused
    Type("3030018");
    Key("Return");
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            for (const TestSupport::TReceivedRequest& r : FServer->Requests())
                if (r.Path.ends_with("/standard/loja01/produtos/3030018")) return true;
            return false;
        },
        WaitMs));
    // The product is unknown: Enter answers the notice, and the window closes as before.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown("Information"); }, WaitMs));
    Key("Return");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Shown("Information"); }, WaitMs));
    ASSERT_TRUE(Ask("delete", "sent"));
    ASSERT_TRUE(Await("ResetLibOpen 7"));
    EXPECT_EQ(Said("ResetLibOpen 7"), 3);
}

INSTANTIATE_TEST_SUITE_P(Loops, PlainHost, ::testing::Values(QUORVEL_GLIB_HOST, QUORVEL_XLIB_HOST),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "GlibMainLoop" : "XlibLoop");
                         });

}  // namespace
