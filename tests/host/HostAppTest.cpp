// dravik-host run as its own process, headless, with the fake module.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Upper limit for a whole run of the host; a normal run ends by itself through --quit-after.
constexpr int FinishTimeoutMs = 20000;

// The exit code starts at -1, so a run that never finished can't pass for a successful one.
struct HostRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Starts the host without a display and with the module's tracing on, waits for it to end, then
// collects both output streams. Empty lines are dropped from the standard output.
HostRun RunHost(const QStringList& args) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DRAVIK_HOST_TRACE"), QStringLiteral("1"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(DRAVIK_HOST_EXE), args);
    HostRun run;
    // Also false when the program could not be started. The second wait lets the killed process
    // end before its QProcess is destroyed.
    if (!host.waitForFinished(FinishTimeoutMs)) {
        host.kill();
        host.waitForFinished();
        return run;
    }
    // After a crash exitCode() has no useful value, so -1 stands for it.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.out = QString::fromUtf8(host.readAllStandardOutput())
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(host.readAllStandardError());
    return run;
}

TEST(HostApp, OpensTheModuleInsideItsWindowAndQuits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("host.png"));
    const HostRun run =
        RunHost({QStringLiteral(FAKE_MODULE), QStringLiteral("/nonexistent/libGone.so"),
                 QStringLiteral("--open"), QStringLiteral("1"), QStringLiteral("--open"),
                 QStringLiteral("1"), QStringLiteral("--screenshot"), shot,
                 QStringLiteral("--quit-after"), QStringLiteral("50")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The module found the host's callbacks and its parent was the host's area; quitting
    // closed both windows, newest first.
    const QStringList expected = {
        QStringLiteral("SetLibOpen 1"),
        QStringLiteral("FakeModule CallProc 1 caption=Módulo de teste parent=moduleArea"),
        QStringLiteral("SetLibOpen 2"),
        QStringLiteral("FakeModule CallProc 2 caption=Módulo de teste parent=moduleArea"),
        QStringLiteral("ResetLibOpen 2"),
        QStringLiteral("ResetLibOpen 1"),
    };
    // SetLibOpen comes before its CallProc line because the module notifies the host before it
    // prints.
    EXPECT_EQ(run.out, expected) << run.out.join(QLatin1Char('\n')).toStdString();
    // A library that cannot be loaded is reported but does not stop the run: the exit code above
    // is still 0.
    EXPECT_TRUE(run.err.contains(QStringLiteral("/nonexistent/libGone.so")))
        << run.err.toStdString();
    const QImage image(shot);
    EXPECT_FALSE(image.isNull());
}

TEST(HostApp, OpeningAMissingEntryFails) {
    // Entries count from one here: with a single module loaded, --open 1 works and --open 2 has
    // nothing to open.
    const HostRun run =
        RunHost({QStringLiteral(FAKE_MODULE), QStringLiteral("--open"), QStringLiteral("2"),
                 QStringLiteral("--quit-after"), QStringLiteral("0")});
    EXPECT_NE(run.exitCode, 0);
    // A time-out or crash also gives a nonzero code; the message shows that the missing entry was
    // the reason.
    EXPECT_TRUE(run.err.contains(QStringLiteral("--open 2"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

}  // namespace
