#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace Quorvel {

namespace {

constexpr mode_t WritableByOthers = S_IWGRP | S_IWOTH;
// As many links as the system follows when it opens a path.
constexpr int MaxLinkHops = 40;

struct TDescriptor {
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor() {
        if (Fd >= 0) ::close(Fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Fd;
};

[[noreturn]] void Unreadable(const std::string& path, const std::string& reason) {
    throw EConfigError("Cannot read the configuration file " + path + ": " + reason);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw EConfigRefused("The configuration file " + path + " is refused: " + reason);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder named in the path, the folder of every symbolic link on the way to the file, and
// the one the file really sits in: whoever may rename entries in any of them can put another
// file in its place.
std::set<std::string> FoldersOf(const std::string& path) {
    std::set<std::string> folders;
    std::string name = path;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        folders.insert(FolderOf(name));
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length <= 0) break;
        target.resize(std::size_t(length));
        name = target.front() == '/' ? target : FolderOf(name) + "/" + target;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real != nullptr) folders.insert(FolderOf(real.get()));
    return folders;
}

void CheckOwnerOnly(const std::string& path, const struct stat& st) {
    const uid_t self = ::geteuid();
    if (st.st_uid != self)
        Refuse(path, "it belongs to another user (uid " + std::to_string(st.st_uid) +
                         ") than the one running this program (uid " + std::to_string(self) + ")");
    if ((st.st_mode & WritableByOthers) != 0)
        Refuse(path,
               "users other than its owner can change it (remove their write permission "
               "with chmod go-w)");
    for (const std::string& folder : FoldersOf(path)) {
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) continue;  // the open above got through it
        if ((dir.st_mode & WritableByOthers) != 0 && (dir.st_mode & S_ISVTX) == 0)
            Refuse(path,
                   "its folder " + folder + " can be changed by other users and has no sticky bit");
    }
}

}  // namespace

TConfigFile ReadConfigFile(const std::string& path, TConfigTrust trust) {
    TConfigFile file;
    // Non-blocking, so that a FIFO in the file's place cannot hold the caller up.
    const TDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return file;
        Unreadable(path, std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.Fd, &st) != 0) Unreadable(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Unreadable(path, "not a regular file");
    if (trust == TConfigTrust::OwnerOnly) CheckOwnerOnly(path, st);
    if (std::size_t(st.st_size) > MaxConfigFileSize) Refuse(path, "it is larger than 1 MiB");

    file.Found = true;
    file.ReadableByOthers = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    // Room for one byte more than the size fstat gave tells a file that grew since; it may
    // grow up to one byte over the limit, which refuses it.
    file.Text.resize(std::min(std::size_t(st.st_size), MaxConfigFileSize) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == file.Text.size()) {
            if (done > MaxConfigFileSize) Refuse(path, "it is larger than 1 MiB");
            file.Text.resize(MaxConfigFileSize + 1);
        }
        const ssize_t got = ::read(fd.Fd, file.Text.data() + done, file.Text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Unreadable(path, std::strerror(errno));
        if (got == 0) break;
        done += std::size_t(got);
    }
    file.Text.resize(done);
    return file;
}

}  // namespace Quorvel
