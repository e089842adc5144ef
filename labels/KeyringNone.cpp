// The keyring look-up of a build without a keyring back-end: no keyring answers.
#include "Keyring.h"

namespace Quorvel {

std::string KeyringPassword(const std::string&, const std::string&) {
    throw EKeyringError("No desktop keyring answers: this build has no keyring client");
}

}  // namespace Quorvel
