#include "text/RegularFile.h"

#include <fcntl.h>

namespace Sys {

TRegularFile::TRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer;
    // on a regular file it changes nothing.
    Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

TFileStamp TRegularFile::Stamp() const {
    return {static_cast<long long>(FStatus.st_dev), static_cast<long long>(FStatus.st_ino),
            static_cast<long long>(FStatus.st_mtim.tv_sec),
            static_cast<long long>(FStatus.st_mtim.tv_nsec),
            static_cast<long long>(FStatus.st_size)};
}

}  // namespace Sys
