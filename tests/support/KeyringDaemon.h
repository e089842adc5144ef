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

private:
    std::string FUnavailable;
    std::string FHome;
    std::unique_ptr<QProcess> FDaemon;
};

}  // namespace TestSupport
