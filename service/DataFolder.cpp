/*
 * Makes the data folder and the catalogue's file for the owner alone, and refuses existing ones
 * that another user owns or that others can read or change. PrepareDataFolder settles the folder
 * first, then SQLite's companion files, then the database file, whose path it returns.
 * CheckPrivateFile judges a single file, and both leave the rule on owner and mode to
 * CheckOwnerOnly.
 */
#include "DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Errors.h"

namespace Mirdeva {

namespace {

constexpr mode_t kFolderMode = S_IRWXU;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;
// Search permission alone on the folder lets no one list or change it.
constexpr mode_t kOpenToOthers = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
// SQLite's companions of the catalogue's file; they take its mode when SQLite creates them.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

std::string SystemError() { return std::strerror(errno); }

// Compares with the effective user, so a process running as root refuses a folder that an ordinary
// user owns.
void CheckOwnerOnly(const std::string& what, const std::string& path, const struct stat& st) {
    const uid_t self = ::geteuid();
    if (st.st_uid != self)
        throw EStartError("the " + what + " " + path +
                          " is refused: it belongs to another user (uid " +
                          std::to_string(st.st_uid) + ")");
    // Mode 0640 leaves the group's read bit, 0040, after the mask and is refused; 0711 leaves
    // nothing and passes.
    if ((st.st_mode & kOpenToOthers) != 0)
        throw EStartError("the " + what + " " + path +
                          " is refused: users other than its owner can read or change it (chmod " +
                          (S_ISDIR(st.st_mode) ? "700" : "600") + " " + path + ")");
}

}  // namespace

bool CheckPrivateFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the regular-file test below even when
    // its target would pass.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throw EStartError("cannot use " + path + ": " + SystemError());
    }
    if (!S_ISREG(st.st_mode)) throw EStartError(path + " is not a regular file");
    CheckOwnerOnly("file", path, st);
    return true;
}

std::string PrepareDataFolder(const std::string& dir) {
    const std::filesystem::path folder(dir);
    if (::mkdir(dir.c_str(), kFolderMode) == 0) {
        // The umask may have taken some of the owner's bits.
        if (::chmod(dir.c_str(), kFolderMode) != 0)
            throw EUsageError("cannot use data directory " + dir + ": " + SystemError());
    } else if (errno == ENOENT) {
        // ENOENT means a parent is missing. The parents get the usual mode under the umask; only
        // the last folder is set to 0700.
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (ec || ::mkdir(dir.c_str(), kFolderMode) != 0 || ::chmod(dir.c_str(), kFolderMode) != 0)
            throw EUsageError("cannot use data directory " + dir + ": " +
                              (ec ? ec.message() : SystemError()));
    } else if (errno != EEXIST) {
        throw EUsageError("cannot use data directory " + dir + ": " + SystemError());
    }
    // Reached for a new folder and for one already there (EEXIST). stat follows a link, so a
    // linked folder is judged by its target.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        throw EUsageError("cannot use data directory " + dir + ": " + SystemError());
    if (!S_ISDIR(st.st_mode)) throw EUsageError(dir + " is not a directory");
    CheckOwnerOnly("data directory", dir, st);

    const std::string database = (folder / kDatabaseFile).string();
    for (const char* companion : kCompanions) CheckPrivateFile(database + companion);
    if (!CheckPrivateFile(database)) {
        // Made here with the owner's bits only, so that SQLite's companions take them too.
        const int fd = ::open(database.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        // With O_EXCL, EEXIST means another process made the file since the check above; that file
        // is accepted here and judged by the check below.
        if (fd < 0 && errno != EEXIST)
            throw EStartError("cannot create " + database + ": " + SystemError());
        if (fd >= 0) {
            const bool ok = ::fchmod(fd, kFileMode) == 0;
            ::close(fd);
            if (!ok) throw EStartError("cannot create " + database + ": " + SystemError());
        }
        CheckPrivateFile(database);
    }
    return database;
}

}  // namespace Mirdeva
