#include "ModuleState.h"

#include "host/Host.h"

namespace Quorvel {

TModuleState& ModuleState() {
    // Built on first use, so that loading the module runs nothing.
    static TModuleState state;
    return state;
}

void NotifyHost(const char* name) noexcept {
    try {
        // The executable is part of the process already: an unreadable path means there is
        // nothing to notify, and the export is looked up in the program itself.
        if (Host::ExecutablePath().empty()) return;
        if (void* callback = Host::FindHostExport(name))
            Host::CallHostCallback(callback, ModuleState().HostValue);
    } catch (...) {
        // A host that fails its own callback must not fail the module.
    }
}

}  // namespace Quorvel
