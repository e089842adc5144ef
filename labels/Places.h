#pragma once
// Where the configuration files are looked for on this platform. One implementation file per
// platform (linux/, windows/), chosen by the build.
#include <string>

namespace Quorvel {

// The host's configuration file when DRAVIK_INI does not name one.
std::string DefaultHostIniPath();
// The folder of the file that holds the running module (or the program it is linked into),
// ending in its separator; empty when the system does not say.
std::string ModuleFolder();

}  // namespace Quorvel
