#include "ReplayMemory.h"

#include <cstdint>

namespace Mirdeva {

ReplayMemory::ReplayMemory(const std::string& path, ReplayLimits limits)
    : FDb(path, Database::Sync::Process), FLimits(limits) {
    if (FLimits.entries == 0) FLimits.entries = 1;
}

bool ReplayMemory::Admit(std::string_view user, std::string_view cnonce, std::string_view nc,
                         WallClock::time_point now) {
    const std::int64_t at =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::lock_guard lock(FMutex);
    Transaction t(FDb);
    {
        Query q = FDb.Prepare(
            "INSERT OR IGNORE INTO digest_used(name, cnonce, nc, at) VALUES (?1, ?2, ?3, ?4)");
        q.Bind(1, user).Bind(2, cnonce).Bind(3, nc).Bind(4, at);
        q.Step();
        if (FDb.Changes() == 0) return false;  // rolled back
    }
    const std::int64_t seq = FDb.LastInsertRowid();
    {
        Query q = FDb.Prepare("DELETE FROM digest_used WHERE seq <= ?1");
        q.Bind(1, seq - static_cast<std::int64_t>(FLimits.entries));
        q.Step();
    }
    {
        Query q = FDb.Prepare("DELETE FROM digest_used WHERE at < ?1");
        q.Bind(1, at - FLimits.window.count());
        q.Step();
    }
    t.Commit();
    return true;
}

}  // namespace Mirdeva
