/*
 * Tells a new Digest triple from a repeated one by an insert that is ignored for a duplicate, in
 * one transaction that also advances the user's counter and trims that user's oldest rows.
 */
#include "ReplayMemory.h"

#include <cstdint>

namespace Mirdeva {

// Zero becomes 1, since otherwise the trim would delete the row just inserted.
ReplayMemory::ReplayMemory(const std::string& path, std::size_t perUser)
    : FDb(path, Database::Sync::Process), FPerUser(perUser == 0 ? 1 : perUser) {}

bool ReplayMemory::Admit(std::string_view user, std::string_view cnonce, std::string_view nc) {
    std::lock_guard lock(FMutex);
    Transaction t(FDb);
    std::int64_t seq = 0;
    {
        Query q = FDb.Prepare(
            "INSERT INTO digest_users(name, next) VALUES (?1, 1) "
            "ON CONFLICT(name) DO UPDATE SET next = next + 1 RETURNING next");
        q.Bind(1, user);
        if (q.Step()) seq = q.Int(0);
    }
    {
        Query q = FDb.Prepare(
            "INSERT OR IGNORE INTO digest_seen(name, cnonce, nc, seq) VALUES (?1, ?2, ?3, ?4)");
        q.Bind(1, user).Bind(2, cnonce).Bind(3, nc).Bind(4, seq);
        q.Step();
        if (FDb.Changes() == 0) return false;  // rolled back: the count does not move either
    }
    // With FPerUser 8192, request 8193 gives oldest 1, so row 1 goes; up to request 8192 nothing
    // is deleted.
    const std::int64_t oldest = seq - static_cast<std::int64_t>(FPerUser);
    if (oldest > 0) {
        Query q = FDb.Prepare("DELETE FROM digest_seen WHERE name = ?1 AND seq <= ?2");
        q.Bind(1, user).Bind(2, oldest);
        q.Step();
    }
    t.Commit();
    return true;
}

}  // namespace Mirdeva
