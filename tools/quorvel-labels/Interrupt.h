#pragma once
// SIGINT and SIGTERM end a run cleanly: the handlers only note the signal; the run checks it
// between look-ups and after every page written, and leaves no output behind.
namespace Labels {

void InstallInterruptHandlers();
// Whether a call waiting when a signal arrives goes on waiting (the default) or ends at once, as
// a read of codes typed on a terminal must: the user may never end the input.
void ResumeCallsAfterSignals(bool resume);
// The signal that asked the run to stop, 0 while none did.
int InterruptSignal();
// A descriptor that becomes readable when a signal arrives, for an event loop to watch.
int InterruptNotifier();

}  // namespace Labels
