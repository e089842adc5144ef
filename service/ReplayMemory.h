#pragma once
// The Digest headers already accepted, kept in the catalogue's file so that a captured header
// stays refused after a restart. Each is kept for a day (Window) at least; a count far beyond a
// day's traffic (Entries) bounds the file, the oldest forgotten first when it is reached. Only a
// header that proves a password is remembered, so no one without one can push entries out. The
// forgetting runs every 1,024 admissions or minute, so the file may hold that many more.
//
// One connection of its own, used under a lock: the admissions never wait on each other inside
// SQLite, and that connection commits without syncing the disk (a crash of the process loses
// nothing; a crash of the machine may forget the last few headers).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Sqlite.h"

namespace Mirdeva {

struct ReplayLimits {
    std::chrono::seconds window = std::chrono::hours(24);
    std::size_t entries = 1'000'000;
};

class ReplayMemory {
public:
    using WallClock = std::chrono::system_clock;

    explicit ReplayMemory(const std::string& path, ReplayLimits limits = {});

    // True when the triple is new (and now remembered); false for a replay.
    bool Admit(std::string_view user, std::string_view cnonce, std::string_view nc,
               WallClock::time_point now = WallClock::now());

private:
    void Sweep(std::int64_t at);  // forgets what is past the window or beyond the count

    std::mutex FMutex;
    Database FDb;
    ReplayLimits FLimits;
    std::int64_t FSinceSweep = 0;  // admissions since the last sweep
    std::int64_t FNextSweep = 0;   // seconds since 1970; the first admission sweeps
};

}  // namespace Mirdeva
