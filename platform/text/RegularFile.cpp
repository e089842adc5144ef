#include "text/RegularFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Sys {

namespace {
// Read in pieces of this size beyond what fstat announced, for a file that grows meanwhile.
constexpr std::size_t ReadStep = std::size_t(64) << 10;
}  // namespace

TRegularFile::TRegularFile(int descriptor) { Adopt(descriptor); }

void TRegularFile::Adopt(int descriptor) {
    FFd = descriptor;
    if (FFd < 0) {
        FMissing = errno == ENOENT || errno == ENOTDIR;
        FReason = std::strerror(errno);
        return;
    }
    if (::fstat(FFd, &FStatus) != 0 || !S_ISREG(FStatus.st_mode)) {
        FReason = S_ISREG(FStatus.st_mode) ? std::strerror(errno) : "not a regular file";
        ::close(FFd);
        FFd = -1;
    }
}

TRegularFile::~TRegularFile() {
    if (FFd >= 0) ::close(FFd);
}

bool TRegularFile::ReadAll(std::string& text, std::size_t limit) {
    text.clear();
    if (FFd < 0) return false;
    // One byte more than the limit tells a file that holds more.
    const std::size_t most = limit + 1;
    text.resize(std::min(std::size_t(std::max<off_t>(FStatus.st_size, 0)) + 1, most));
    std::size_t done = 0;
    for (;;) {
        if (done == text.size()) {
            if (done >= most) {
                FTooLarge = true;
                FReason = "larger than " + std::to_string(limit) + " bytes";
                text.clear();
                return false;
            }
            text.resize(std::min(done + ReadStep, most));
        }
        const ssize_t got = ::read(FFd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            FReason = std::strerror(errno);
            text.clear();
            return false;
        }
        if (got == 0) break;
        done += std::size_t(got);
    }
    text.resize(done);
    return true;
}

}  // namespace Sys
