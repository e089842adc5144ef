/*
 * The first SIGINT or SIGTERM is kept in Received for InterruptSignal to answer, and a byte
 * written to Pipe wakes the event loop through the notifier on its read end.
 * InstallInterruptHandlers must run before NotifyOnInterrupt, which needs the pipe it makes.
 */
#include "Interrupt.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace Labels {
namespace {

volatile sig_atomic_t Received = 0;
int Pipe[2] = {-1, -1};

extern "C" void Note(int signal) {
    if (Received == 0) Received = signal;
    if (Pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(Pipe[1], &byte, 1);
    }
}

}  // namespace

void InstallInterruptHandlers() {
    // Neither end blocks, so the handler cannot hang on a full pipe.
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) Pipe[0] = Pipe[1] = -1;
    ResumeCallsAfterSignals(true);
}

void ResumeCallsAfterSignals(bool resume) {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = resume ? SA_RESTART : 0;
    for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return Received; }

std::unique_ptr<QObject> NotifyOnInterrupt(std::function<void()> onInterrupt) {
    auto notifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, std::move(onInterrupt));
    return notifier;
}

}  // namespace Labels
