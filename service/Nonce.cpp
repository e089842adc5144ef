/*
 * Issues nonces that can be checked without a list of those handed out. A nonce is the time of
 * issue in hexadecimal followed by a keyed tag over that text; Check computes the tag again with
 * the same key and then compares the age with the lifetime. LoadOrCreateKey keeps the key in a
 * private file, so nonces issued before a restart can still be checked after it.
 */
#include "Nonce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "DataFolder.h"
#include "Errors.h"

namespace Mirdeva {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kStampDigits = 16;  // the seconds since 1970, in hexadecimal
constexpr std::size_t kTagBytes = 16;     // of the HMAC-SHA-256 of the stamp
constexpr mode_t kKeyMode = S_IRUSR | S_IWUSR;

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// Writes the seconds as eight bytes, highest first, so the text has a fixed width: 255 seconds
// gives "00000000000000ff".
std::string Stamp(ServerNonces::WallClock::time_point at) {
    const auto seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    unsigned char bytes[kStampDigits / 2];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(seconds >> (8 * (sizeof bytes - 1 - i)));
    return Hex(bytes, sizeof bytes);
}

// Reads to the end of the file rather than to the key's length, so a file that is too long also
// fails the caller's size check. False means a read error.
bool ReadAll(int fd, std::string& into) {
    char buf[kKeyBytes * 2];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    return n == 0;
}

}  // namespace

ServerNonces::ServerNonces(std::string key, std::chrono::seconds lifetime)
    : FKey(std::move(key)), FLifetime(lifetime) {}

std::string ServerNonces::LoadOrCreateKey(const std::string& path) {
    if (!CheckPrivateFile(path)) {
        std::array<unsigned char, kKeyBytes> fresh{};
        if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
            throw EStartError("cannot make a nonce key: no random bytes");
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kKeyMode);
        // Made meanwhile by another command: that one is read below.
        if (fd < 0 && errno != EEXIST)
            throw EStartError("cannot create " + path + ": " + std::strerror(errno));
        if (fd >= 0) {
            // fchmod restores owner bits the umask may have taken, and fsync has the key on disk
            // before any nonce depends on it.
            const bool ok =
                ::fchmod(fd, kKeyMode) == 0 &&
                ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                ::fsync(fd) == 0;
            ::close(fd);
            OPENSSL_cleanse(fresh.data(), fresh.size());
            // A partly written key is removed; left behind, it would fail the size check at every
            // later start.
            if (!ok) {
                ::unlink(path.c_str());
                throw EStartError("cannot write " + path + ": " + std::strerror(errno));
            }
        }
        CheckPrivateFile(path);
    }
    // A key made just now is read back from the file too, so the command that lost the race to
    // create it uses the winner's key.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string key;
    const bool read = fd >= 0 && ReadAll(fd, key);
    if (fd >= 0) ::close(fd);
    if (!read) throw EStartError("cannot read " + path + ": " + std::strerror(errno));
    if (key.size() != kKeyBytes)
        throw EStartError("the nonce key " + path + " is damaged (remove it to make a new one)");
    return key;
}

// Keeps the first 16 of the digest's 32 bytes, which makes 32 hexadecimal digits.
std::string ServerNonces::Tag(std::string_view stamp) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), FKey.data(), static_cast<int>(FKey.size()),
              reinterpret_cast<const unsigned char*>(stamp.data()), stamp.size(), digest,
              &length) ||
        length < kTagBytes)
        throw EStorageError("cannot compute a nonce");
    return Hex(digest, kTagBytes);
}

std::string ServerNonces::Issue(WallClock::time_point now) const {
    const std::string stamp = Stamp(now);
    return stamp + Tag(stamp);
}

ServerNonces::State ServerNonces::Check(std::string_view nonce, WallClock::time_point now) const {
    // 16 stamp digits and 32 tag digits make 48 characters. Checking this first keeps the
    // fixed-length comparison below within the nonce.
    if (nonce.size() != kStampDigits + 2 * kTagBytes) return State::Forged;
    const std::string_view stamp = nonce.substr(0, kStampDigits);
    const std::string tag = Tag(stamp);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of a guessed tag was right.
    if (CRYPTO_memcmp(tag.data(), nonce.data() + kStampDigits, tag.size()) != 0)
        return State::Forged;
    // Decoded only once the tag has matched, so the stamp is text that Hex wrote, and handling 0-9
    // and lower-case a-f is enough.
    std::uint64_t seconds = 0;
    for (char c : stamp)
        seconds = seconds * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    const WallClock::time_point issued{std::chrono::seconds(seconds)};
    // An age equal to the lifetime is still Fresh: with 300 seconds, a nonce turns Stale just
    // after the 300th.
    return now - issued > FLifetime ? State::Stale : State::Fresh;
}

}  // namespace Mirdeva
