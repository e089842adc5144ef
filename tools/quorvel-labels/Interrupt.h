#pragma once
// An interruption (Ctrl+C, or a request to end) ends a run cleanly: the handlers only note it;
// the run checks it between look-ups and after every page written, and leaves no output behind.
// One implementation file per platform (linux/: SIGINT and SIGTERM; windows/: the console's
// Ctrl+C, Ctrl+Break and close events), chosen by the build.
#include <QObject>

#include <functional>
#include <memory>

namespace Labels {

void InstallInterruptHandlers();
// Whether a call waiting when an interruption arrives goes on waiting (the default) or ends at
// once, as a read of codes typed on a terminal must: the user may never end the input.
void ResumeCallsAfterSignals(bool resume);
// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none did.
int InterruptSignal();
// Calls `onInterrupt` from the event loop when an interruption arrives, while the object lives.
std::unique_ptr<QObject> NotifyOnInterrupt(std::function<void()> onInterrupt);

}  // namespace Labels
