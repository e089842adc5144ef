#pragma once
// The two callbacks the host executable exports to its modules, and the record of every call
// so that the window (and tests) can see them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
__attribute__((visibility("default"), used)) void SetLibOpen(int32_t hostValue);
__attribute__((visibility("default"), used)) void ResetLibOpen(int32_t hostValue);
}

namespace DravikHost {

struct HostCall {
    std::string name;  // "SetLibOpen" or "ResetLibOpen"
    int32_t hostValue = 0;

    bool operator==(const HostCall&) const = default;
    // "SetLibOpen(7)", as the status bar shows it.
    std::string Text() const;
};

// Every callback received so far, oldest first.
const std::vector<HostCall>& HostCalls();
void ClearHostCalls();

// Called after each callback has been recorded (the window shows it in its status bar).
void SetHostCallListener(std::function<void(const HostCall&)> listener);

// With DRAVIK_HOST_TRACE=1 each callback is also printed to stdout as "SetLibOpen 7".
void SetTrace(bool on);
bool TraceEnabled();

}  // namespace DravikHost
