// The real module inside dravik-host's real window, on an X server of the test's own (Xvfb):
// the module's window must be a native child of the host's module area and fill it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "Certificates.h"

namespace {

namespace fs = std::filesystem;

constexpr int ServerStartMs = 10000;
constexpr int HostRunMs = 20000;
constexpr int PollMs = 50;
// Long enough for the host to show the module and for the tree to be read a few times.
constexpr const char* HostQuitAfterMs = "2500";

// One X window in `xwininfo -tree -root` output, with its place in the tree.
struct TXWindow {
    int Indent = 0;
    QString Name;
    int Width = 0, Height = 0, X = 0, Y = 0;
    int Parent = -1;  // index, -1 for the root's children
    int Children = 0;
};

std::vector<TXWindow> ParseTree(const QString& text) {
    static const QRegularExpression line(QString::fromLatin1(
        R"re(^( *)0x[0-9a-f]+ (?:"([^"]*)"|\(has no name\)).*?  (\d+)x(\d+)\+(-?\d+)\+(-?\d+)  )re"));
    std::vector<TXWindow> windows;
    std::vector<int> stack;
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch()) continue;
        TXWindow w{int(m.captured(1).size()), m.captured(2),         m.captured(3).toInt(),
                   m.captured(4).toInt(),     m.captured(5).toInt(), m.captured(6).toInt()};
        while (!stack.empty() && windows[size_t(stack.back())].Indent >= w.Indent) stack.pop_back();
        w.Parent = stack.empty() ? -1 : stack.back();
        if (w.Parent >= 0) ++windows[size_t(w.Parent)].Children;
        windows.push_back(w);
        stack.push_back(int(windows.size() - 1));
    }
    return windows;
}

bool Fills(const TXWindow& child, const TXWindow& parent) {
    return child.X == 0 && child.Y == 0 && child.Width == parent.Width &&
           child.Height == parent.Height;
}

// Under the top-level "Dravik": a leaf (the module's window) that fills its parent, the only
// child of a module area that itself fills the tab page. Without the module the area is the
// leaf, and the tab page sits below the tab bar, so the chain is not there.
bool ModuleFillsHostArea(const std::vector<TXWindow>& windows) {
    auto underDravik = [&](int i) {
        for (; i >= 0; i = windows[size_t(i)].Parent)
            if (windows[size_t(i)].Parent == -1)
                return windows[size_t(i)].Name == QStringLiteral("Dravik");
        return false;
    };
    for (size_t i = 0; i < windows.size(); ++i) {
        const TXWindow& leaf = windows[i];
        if (leaf.Children != 0 || leaf.Parent < 0 || !underDravik(int(i))) continue;
        const TXWindow& area = windows[size_t(leaf.Parent)];
        if (area.Parent < 0 || area.Children != 1) continue;
        if (Fills(leaf, area) && Fills(area, windows[size_t(area.Parent)]) && leaf.Width > 0 &&
            leaf.Height > 0)
            return true;
    }
    return false;
}

// Stops a process of this test by its own id.
void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(ServerStartMs)) {
        process.kill();
        process.waitForFinished();
    }
}

TEST(HostXvfb, TheModuleFillsTheHostsWindow) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xwininfo.isEmpty()) GTEST_SKIP() << "Xvfb or xwininfo is not installed";

    // Xvfb picks a free display and writes its number once it accepts clients.
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    ASSERT_TRUE(server.waitForStarted(ServerStartMs));
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(ServerStartMs))
        number += server.readAllStandardOutput();
    ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    const std::string dir = TestSupport::TempDir("quorvel-xvfb");
    // Nothing answers at the default host: the handshake fails at once, silently.
    std::ofstream(dir + "/Quorvel.ini")
        << "[Service]\nDefaultHost=127.0.0.1\nUser=caixa\nPassword=pw\n";
    fs::permissions(dir + "/Quorvel.ini", fs::perms::owner_read | fs::perms::owner_write);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DRAVIK_HOST_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("DRAVIK_INI"), QString::fromStdString(dir + "/Dravik.ini"));
    env.insert(QStringLiteral("QUORVEL_INI"), QString::fromStdString(dir + "/Quorvel.ini"));
    // In sanitizer builds the leak checker's own tracer can crash at the exit of a program on a
    // real X display; this test is about the window, and the module's leaks are checked in process.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(
        QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(DRAVIK_HOST_EXE),
               {QStringLiteral(QUORVEL_MODULE), QStringLiteral("--open"), QStringLiteral("1"),
                QStringLiteral("--quit-after"), QString::fromLatin1(HostQuitAfterMs)});
    ASSERT_TRUE(host.waitForStarted(ServerStartMs));

    // Read the window tree until the module's window is in place or the host has gone.
    bool fills = false;
    QString lastTree;
    QElapsedTimer clock;
    clock.start();
    while (!fills && host.state() == QProcess::Running && clock.elapsed() < HostRunMs) {
        QProcess info;
        QProcessEnvironment infoEnv = QProcessEnvironment::systemEnvironment();
        infoEnv.insert(QStringLiteral("DISPLAY"), display);
        info.setProcessEnvironment(infoEnv);
        info.start(xwininfo, {QStringLiteral("-tree"), QStringLiteral("-root")});
        if (info.waitForFinished(ServerStartMs)) {
            lastTree = QString::fromUtf8(info.readAllStandardOutput());
            fills = ModuleFillsHostArea(ParseTree(lastTree));
        }
        if (!fills) QThread::msleep(PollMs);
    }
    const bool finished = host.waitForFinished(HostRunMs);
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    const QString err = QString::fromUtf8(host.readAllStandardError());
    Stop(host);
    Stop(server);
    fs::remove_all(dir);

    EXPECT_TRUE(fills) << lastTree.toStdString();
    ASSERT_TRUE(finished) << err.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("SetLibOpen 1"), QStringLiteral("ResetLibOpen 1")}))
        << out.toStdString() << err.toStdString();
}

}  // namespace
