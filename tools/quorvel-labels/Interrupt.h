#pragma once
// SIGINT and SIGTERM end a run cleanly: the handlers only note the signal; the run checks it
// between look-ups and after every page written, and leaves no output behind.
namespace Labels {

void InstallInterruptHandlers();
// The signal that asked the run to stop, 0 while none did.
int InterruptSignal();
// A descriptor that becomes readable when a signal arrives, for an event loop to watch.
int InterruptNotifier();

}  // namespace Labels
