#pragma once
// A desktop keyring of the test's own: a keyring daemon on the session bus the test runs in
// (ctest starts keyring tests under dbus-run-session), unlocked with a password fed on its
// standard input, its files in a throw-away home. Never touches a keyring that already runs.
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QProcess;

namespace TestSupport {

class TKeyringDaemon {
public:
    using TAttributes = std::vector<std::pair<std::string, std::string>>;

    TKeyringDaemon();   // starts the daemon and waits until it answers on the bus
    ~TKeyringDaemon();  // stops it by its process id and removes its files

    // Why there is no keyring (no session bus, one runs already, the daemon did not start);
    // empty when it answers.
    const std::string& Unavailable() const { return FUnavailable; }

    // Stores `secret` under `attributes` with secret-tool, as a user would. True when stored.
    bool Store(const TAttributes& attributes, const std::string& secret);
    // Locks the default collection (as the desktop does on idle), without any prompt.
    bool LockDefaultCollection();
    // Unlocks it again with the keyring's password, as the operator does at the desktop's
    // prompt (the daemon's own interface for it; nothing prompts).
    bool UnlockDefaultCollection();

private:
    std::string FUnavailable;
    std::string FHome;
    std::unique_ptr<QProcess> FDaemon;
};

}  // namespace TestSupport

namespace TestSupport {

// A Secret Service that owns its bus name on the session bus and never answers a call, as a
// keyring daemon that hangs does. A program of the test tree, run by process id.
class TSilentKeyring {
public:
    TSilentKeyring();   // starts it and waits until it owns the name
    ~TSilentKeyring();  // stops it by its process id
    TSilentKeyring(const TSilentKeyring&) = delete;
    TSilentKeyring& operator=(const TSilentKeyring&) = delete;

    const std::string& Unavailable() const { return FUnavailable; }

private:
    std::string FUnavailable;
    std::unique_ptr<QProcess> FProcess;
};

}  // namespace TestSupport
