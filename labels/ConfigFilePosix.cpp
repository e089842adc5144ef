#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "text/RegularFile.h"

namespace Quorvel {

namespace {

constexpr mode_t WritableByOthers = S_IWGRP | S_IWOTH;
// As many links as the system follows when it opens a path.
constexpr int MaxLinkHops = 40;

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : FFd(fd) {}
    ~TDescriptor() { Reset(-1); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    void Reset(int fd) {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    int Fd() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void Unreadable(const std::string& path, const std::string& reason) {
    throw EConfigError("Cannot read the configuration file " + path + ": " + reason);
}

[[noreturn]] void Refuse(const std::string& path, const std::string& reason) {
    throw EConfigRefused("The configuration file " + path + " is refused: " + reason);
}

std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

std::string FolderName(const std::vector<std::string>& folders) {
    std::string name;
    for (const std::string& folder : folders) name += "/" + folder;
    return name.empty() ? std::string("/") : name;
}

// The folder's entries cannot be renamed or replaced by anyone but their owners.
void CheckFolder(const std::string& path, int folder, const std::vector<std::string>& where) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) Unreadable(path, std::strerror(errno));
    if ((st.st_mode & WritableByOthers) != 0 && (st.st_mode & S_ISVTX) == 0)
        Refuse(path, "its folder " + FolderName(where) +
                         " can be changed by other users and has no sticky bit");
}

// Opens the file one name at a time, each looked up without following links in the folder
// opened before it, every link read and walked in its turn. Each folder a name is looked up in
// is checked before the look-up, so the file read is the one the checks were made for: a link
// or a folder swapped meanwhile is either seen by a check or not used. The descriptor, or -1
// with errno set.
int OpenThroughSafeFolders(const std::string& path) {
    std::deque<std::string> pending = Components(path);
    std::vector<std::string> where;  // the open folder's names from the root
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
        for (std::string& name : Components(cwd)) where.push_back(std::move(name));
    }
    TDescriptor folder(
        ::open(path.empty() || path.front() != '/' ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Fd() < 0) return -1;
    int hops = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        CheckFolder(path, folder.Fd(), where);
        if (name == "..") {
            folder.Reset(::openat(folder.Fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (folder.Fd() < 0) return -1;
            if (!where.empty()) where.pop_back();
            continue;
        }
        const bool last = pending.empty();
        TDescriptor entry(::openat(folder.Fd(), name.c_str(),
                                   last ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC
                                        : O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.Fd() < 0 && last && errno == ELOOP)
            entry.Reset(::openat(folder.Fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.Fd() < 0) return -1;
        struct stat st {};
        if (::fstat(entry.Fd(), &st) != 0) return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++hops > MaxLinkHops) {
                errno = ELOOP;
                return -1;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(entry.Fd(), "", target.data(), target.size());
            if (length <= 0) return -1;
            target.resize(std::size_t(length));
            std::deque<std::string> names = Components(target);
            pending.insert(pending.begin(), names.begin(), names.end());
            if (target.front() == '/') {
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.Fd() < 0) return -1;
                where.clear();
            }
            continue;
        }
        if (last) return entry.Release();
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        folder.Reset(entry.Release());
        where.push_back(name);
    }
    errno = EISDIR;  // the path ends in a folder
    return -1;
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
}

}  // namespace

TConfigFile ReadConfigFile(const std::string& path, TConfigTrust trust) {
    TConfigFile file;
    // Opened without blocking, so that a FIFO in the file's place cannot hold the caller up.
    Sys::TRegularFile opened = trust == TConfigTrust::OwnerOnly
                                   ? Sys::TRegularFile(OpenThroughSafeFolders(path))
                                   : Sys::TRegularFile(path);
    if (!opened.IsOpen()) {
        if (opened.Missing()) return file;
        Unreadable(path, opened.Reason());
    }
    const struct stat& st = opened.Status();
    if (trust == TConfigTrust::OwnerOnly) CheckOwnerOnly(path, st);
    if (std::size_t(st.st_size) > MaxConfigFileSize) Refuse(path, "it is larger than 1 MiB");

    file.Found = true;
    file.ReadableByOthers = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    // A file that grew past the limit since fstat is refused as well.
    if (!opened.ReadAll(file.Text, MaxConfigFileSize)) {
        if (opened.TooLarge()) Refuse(path, "it is larger than 1 MiB");
        Unreadable(path, opened.Reason());
    }
    return file;
}

std::string HowToRestrictReading(const std::string& /*path*/) { return "chmod 600"; }

}  // namespace Quorvel
