/*
 * Gives the POSIX paths, taking the module's folder from the file the dynamic loader reports for
 * ModuleFolder's own address.
 */
#include "Places.h"

#include <dlfcn.h>

namespace Quorvel {

std::string DefaultHostIniPath() { return "/opt/Dravik/Bin/Dravik.ini"; }

std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    // The slash stays: "/a/b.so" gives "/a/".
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace Quorvel
