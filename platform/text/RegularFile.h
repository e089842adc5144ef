#pragma once
// A file that settings name (a configuration file, trust anchors, a layout), opened so that
// nothing in its place can hold the caller up: without blocking, and only when it is a regular
// file. A FIFO, a device or a folder is refused instead of being waited on.
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <string>

namespace Sys {

// A file's identity and modification time (and size), which change when it is written or another
// file takes its place: the finest the platform keeps.
using TFileStamp = std::array<long long, 5>;

// The opening by path has one implementation file per platform, chosen by the build.
class TRegularFile {
public:
    // Opens `path` read-only, non-blocking and close-on-exec, and looks at what was opened.
    explicit TRegularFile(const std::string& path);
    // Takes over a descriptor opened elsewhere the same way (-1: the open failed, errno says
    // why) and looks at what it is.
    explicit TRegularFile(int descriptor);
    ~TRegularFile();
    TRegularFile(const TRegularFile&) = delete;
    TRegularFile& operator=(const TRegularFile&) = delete;

    // A regular file is open.
    bool IsOpen() const { return FFd >= 0; }
    // Nothing at the path (or a path through something that is no folder).
    bool Missing() const { return FMissing; }
    // Why it is not open: the system's reason, or "not a regular file"; empty when open.
    const std::string& Reason() const { return FReason; }

    int Descriptor() const { return FFd; }
    const struct stat& Status() const { return FStatus; }
    TFileStamp Stamp() const;

    // Reads the file from where it stands to its end, at most `limit` bytes: false, with the
    // reason in Reason(), on a read error or when it holds more (TooLarge()).
    bool ReadAll(std::string& text, std::size_t limit);
    bool TooLarge() const { return FTooLarge; }

private:
    void Adopt(int descriptor);

    int FFd = -1;
    bool FMissing = false;
    bool FTooLarge = false;
    std::string FReason;
    struct stat FStatus {};
    TFileStamp FStamp{};  // where the platform tells more than the status does
};

}  // namespace Sys
