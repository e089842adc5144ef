#pragma once
// The Digest headers already accepted, kept in the catalogue's file so that a captured header
// stays refused after a restart. Each user keeps at most PerUser entries, the oldest forgotten
// first, so a header older than that many later requests of the same user is no longer known.
//
// One connection of its own, used under a lock: the admissions never wait on each other inside
// SQLite, and that connection commits without syncing the disk (a crash of the process loses
// nothing; a crash of the machine may forget the last few headers).
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "Sqlite.h"

namespace Mirdeva {

class ReplayMemory {
public:
    ReplayMemory(const std::string& path, std::size_t perUser = 8192);

    // True when the triple is new (and now remembered); false for a replay.
    bool Admit(std::string_view user, std::string_view cnonce, std::string_view nc);

private:
    std::mutex FMutex;
    Database FDb;
    std::size_t FPerUser;
};

}  // namespace Mirdeva
