#pragma once
// The data folder holds every user's HA1 (enough to sign in), the replay memory and the nonce
// key (Nonce.h): it is made 0700 and its files 0600 whatever the umask, and one that another user owns,
// or that users other than its owner can read or change, is refused with the name of the
// folder or file at fault.
#include <string>

namespace Mirdeva {

inline constexpr const char* kDatabaseFile = "mirdeva.db";

// Makes the folder when missing, checks it and the files of the catalogue in it, and creates
// the catalogue's file when missing; the catalogue's path. Throws EStartError when refused,
// EUsageError when the folder cannot be made or is no folder.
std::string PrepareDataFolder(const std::string& dir);

// Checks a file of the data folder that exists (EStartError when refused); false when missing.
bool CheckPrivateFile(const std::string& path);

}  // namespace Mirdeva
