#include "Interrupt.h"

#include <QWinEventNotifier>

#include <windows.h>

#include <atomic>
#include <csignal>

namespace Labels {
namespace {

std::atomic<int> Received{0};
// Set, and left set, by the first interruption, for the event loop to see.
HANDLE Arrived = nullptr;

// Runs on a thread of its own that the system starts. Ctrl+C counts as SIGINT; Ctrl+Break and
// the console's closing, a log-off or a shutdown as SIGTERM, as a request to end would.
BOOL WINAPI Note(DWORD event) {
    int none = 0;
    Received.compare_exchange_strong(none, event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    if (Arrived != nullptr) ::SetEvent(Arrived);
    return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
    Arrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(Note, TRUE);
}

// A console read ends by itself when Ctrl+C is pressed: there is nothing to switch.
void ResumeCallsAfterSignals(bool) {}

int InterruptSignal() { return Received.load(); }

std::unique_ptr<QObject> NotifyOnInterrupt(std::function<void()> onInterrupt) {
    auto notifier = std::make_unique<QWinEventNotifier>(Arrived);
    QObject::connect(notifier.get(), &QWinEventNotifier::activated, std::move(onInterrupt));
    return notifier;
}

}  // namespace Labels
