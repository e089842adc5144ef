/*
 * Draws random bytes from OpenSSL and throws rather than return unfilled ones.
 */
#include "http/Random.h"

#include <openssl/rand.h>

#include <climits>

#include "http/Http.h"

namespace Http {

std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // RAND_bytes counts in int, so a larger count is refused before the cast.
    if (count > INT_MAX ||
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw EHttpError("The system's random generator gave no bytes");
    return bytes;
}

}  // namespace Http
