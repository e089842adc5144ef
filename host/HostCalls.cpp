/*
 * Keeps a process-wide log of the callbacks that modules make and passes each one to a single
 * listener. Both exported functions go through Record, which appends to the log, prints when
 * tracing is on and then notifies the listener. The log, listener and trace flag are static locals
 * shared without a lock, so calls have to come from one thread.
 */
#include "HostCalls.h"

#include <cstdio>

namespace DravikHost {

namespace {

std::vector<HostCall>& Calls() {
    static std::vector<HostCall> calls;
    return calls;
}

std::function<void(const HostCall&)>& Listener() {
    static std::function<void(const HostCall&)> listener;
    return listener;
}

bool& Trace() {
    static bool trace = false;
    return trace;
}

// A callback comes from a module through a C boundary: nothing may escape it.
void Record(const char* name, int32_t hostValue) noexcept {
    try {
        HostCall call{name, hostValue};
        Calls().push_back(call);
        if (Trace()) {
            std::printf("%s %d\n", name, static_cast<int>(hostValue));
            std::fflush(stdout);
        }
        // The call is already stored by now, so an exception from the listener does not lose the
        // record.
        if (Listener()) Listener()(call);
    } catch (...) {}
}

}  // namespace

std::string HostCall::Text() const { return name + "(" + std::to_string(hostValue) + ")"; }

const std::vector<HostCall>& HostCalls() { return Calls(); }

void ClearHostCalls() { Calls().clear(); }

void SetHostCallListener(std::function<void(const HostCall&)> listener) {
    Listener() = std::move(listener);
}

void SetTrace(bool on) { Trace() = on; }

bool TraceEnabled() { return Trace(); }

}  // namespace DravikHost

extern "C" void SetLibOpen(int32_t hostValue) { DravikHost::Record("SetLibOpen", hostValue); }

extern "C" void ResetLibOpen(int32_t hostValue) { DravikHost::Record("ResetLibOpen", hostValue); }
