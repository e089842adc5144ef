#pragma once
// What tests ask of the system that the platforms spell differently: one implementation file per
// platform, chosen by the build.
#include <filesystem>
#include <string>

namespace TestSupport {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Makes a FIFO at `path` and returns true; false where the system has no FIFOs (Windows). Throws
// std::runtime_error when it has them and cannot make one.
bool MakeFifo(const std::string& path);

// Gives a file the permissions of the mode: its mode bits, or on Windows an access list of its
// owner and, for the group and others bits, everyone.
void SetPermissions(const std::string& path, std::filesystem::perms mode);

// The running test program's own file.
std::filesystem::path ExecutablePath();

// A device every write to fails on with "No space left on device", or nullptr where there is none.
const char* FullDevice();
// Whether the process's own descriptors have paths (/dev/fd/N).
bool DescriptorsHavePaths();

// Whether Qt shows the system's own print and page set-up dialogs (Windows), which are no Qt
// widgets a test can find and answer.
bool NativePrintDialogs();

}  // namespace TestSupport
