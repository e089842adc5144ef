#include "Keyring.h"

#include <windows.h>
#include <wincred.h>

#include <memory>

#include "text/Text.h"

namespace Quorvel {

namespace {

struct TCredentialFree {
    void operator()(PCREDENTIALW credential) const { ::CredFree(credential); }
};

// The Credential Manager's generic credential that holds the password.
std::string TargetName(const std::string& user, const std::string& host) {
    return std::string(KeyringService) + ":" + user + "@" + host;
}

}  // namespace

std::string KeyringPassword(const std::string& user, const std::string& host) {
    const std::string target = TargetName(user, host);
    const std::u16string wide = Text::Utf8ToUtf16(target);
    PCREDENTIALW raw = nullptr;
    if (!::CredReadW(reinterpret_cast<const wchar_t*>(wide.c_str()), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_FOUND)
            throw EKeyringError("The Credential Manager holds no password for " + target);
        throw EKeyringError("The Credential Manager cannot be read (error " +
                            std::to_string(error) + ")");
    }
    const std::unique_ptr<CREDENTIALW, TCredentialFree> credential(raw);
    // The password is the blob as UTF-16, as the system's own tools store it.
    const auto* units = reinterpret_cast<const char16_t*>(credential->CredentialBlob);
    std::u16string secret(units, credential->CredentialBlobSize / sizeof(char16_t));
    std::string password = Text::Utf16ToUtf8(secret);
    std::fill(secret.begin(), secret.end(), u'\0');
    // An empty item is no password: sending it would only be refused as a wrong one.
    if (password.empty())
        throw EKeyringError("The Credential Manager holds an empty password for " + target);
    return password;
}

}  // namespace Quorvel
