/*
 * Answers the platform questions of the tests through POSIX calls and Linux paths such as
 * /proc/self/exe and /dev/full.
 */
#include "Platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

namespace TestSupport {

void SetEnv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void SetPermissions(const std::string& path, std::filesystem::perms mode) {
    std::filesystem::permissions(path, mode);
}

std::filesystem::path ExecutablePath() { return std::filesystem::canonical("/proc/self/exe"); }

const char* FullDevice() { return "/dev/full"; }

bool DescriptorsHavePaths() { return true; }

bool NativePrintDialogs() { return false; }

bool MakeFifo(const std::string& path) {
    // Only the owner may open the FIFO. A path that already exists makes mkfifo fail, and so
    // throws.
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    return true;
}

}  // namespace TestSupport
