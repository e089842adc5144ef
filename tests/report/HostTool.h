#pragma once
// Runs a program of the machine the tests run on (poppler's tools, zbarimg) to read output back.
// One implementation file per platform: a child process on Linux; under Wine, a request to the
// tool bridge on the Linux side (tests/support/tool-bridge), as Wine cannot wait for a Linux
// program or read its output.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Fixture {

struct THostToolRun {
    bool finished = false;  // false: it did not start, or did not end in time
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

THostToolRun RunHostTool(const QString& program, const QStringList& args, int timeoutMs);

}  // namespace Fixture
