#pragma once
// Reading one configuration file whole, with the checks that keep settings another user could
// have written out of the module: a file that may point the module at another server or trust
// anchor, or take the password elsewhere, has to be its owner's alone.
#include <cstddef>
#include <string>

#include "text/Exception.h"

namespace Quorvel {

// A configuration file that exists but cannot be read (a folder, a read error).
QUORVEL_EXCEPTION(EConfigError, Sys::Exception);
// A configuration file that is not used: too large, or open to changes by other users. The
// message names the file and the reason.
QUORVEL_EXCEPTION(EConfigRefused, EConfigError);

// Larger configuration files are refused before they are read.
inline constexpr std::size_t MaxConfigFileSize = std::size_t(1) << 20;

enum class TConfigTrust {
    AnyOwner,   // the host's file: only the size is checked
    OwnerOnly,  // owned by the user running the program, writable only by that user, in a
                // folder that others cannot write to, or that has the sticky bit
};

struct TConfigFile {
    bool Found = false;             // false: no such file, the defaults apply
    bool ReadableByOthers = false;  // group or others may read it
    std::string Text;
};

// The file's whole text, read through one open descriptor that every check looks at.
TConfigFile ReadConfigFile(const std::string& path, TConfigTrust trust);

// How the platform's own tools make the file at `path` readable by its owner alone.
std::string HowToRestrictReading(const std::string& path);

}  // namespace Quorvel
