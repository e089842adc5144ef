#pragma once
// State shared by every window of the loaded module, and the notifications to the host.
#include <cstdint>
#include <string>

namespace Quorvel {

struct TModuleState {
    uintptr_t WindowHandle = 0;  // the window of the most recent CallProc (a native window id)
    int32_t HostValue = 0;       // CallProc's third argument, handed to SetLibOpen/ResetLibOpen
    std::string URLBase;         // the host part of the configured service address
    std::string StoreDefault;    // the store in which products are looked up
};

TModuleState& ModuleState();

// Calls the host executable's export `name` ("SetLibOpen" or "ResetLibOpen") with the current
// host value. A host without it, or any error, is passed over silently.
void NotifyHost(const char* name) noexcept;

}  // namespace Quorvel
