/*
 * Runs a tool as a child process and collects its output; a crash or a timeout leaves finished
 * false and exitCode -1.
 */
#include "HostTool.h"

#include <QProcess>

namespace Fixture {

THostToolRun RunHostTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    THostToolRun run;
    run.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    run.exitCode = run.finished ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

}  // namespace Fixture
