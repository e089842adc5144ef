#pragma once
// The service password from the system's store of secrets, for a module configuration that names
// a user and leaves the password out: the desktop keyring (the Secret Service on the session bus)
// on Linux, the Credential Manager's generic credential "quorvel:USER@HOST" on Windows.
#include <chrono>
#include <string>

#include "text/Exception.h"

namespace Quorvel {

// No keyring answers, the keyring is locked, or it holds no such password. The message says
// which, and never holds a secret.
QUORVEL_EXCEPTION(EKeyringError, Sys::Exception);

// The value of the attribute "service" on the module's keyring items.
inline constexpr const char* KeyringService = "quorvel";

// The most one look-up waits for the keyring in all: a keyring that owns its bus name and never
// answers would otherwise hold the caller for two D-Bus time-outs of 25 s.
inline constexpr std::chrono::seconds KeyringTimeOut{5};

// The password of the keyring item with the attributes service=quorvel, user=`user` and
// host=`host`. A line break at its end (what `echo pw | secret-tool store ...` leaves) is not
// part of it. Never unlocks the keyring and never prompts: a locked item is an EKeyringError.
// Every call to the keyring together takes at most KeyringTimeOut; past it the look-up stops
// with an EKeyringError that says so.
std::string KeyringPassword(const std::string& user, const std::string& host);

}  // namespace Quorvel
