#include "ReplayMemory.h"

#include <cstdint>

namespace Mirdeva {

namespace {

// The forgetting runs now and then rather than with every admission, which then writes one
// row and nothing else: at most this many admissions, or this long, apart.
constexpr std::int64_t kSweepEvery = 1024;
constexpr std::chrono::seconds kSweepInterval{60};

}  // namespace

ReplayMemory::ReplayMemory(const std::string& path, ReplayLimits limits)
    : FDb(path, Database::Sync::Process), FLimits(limits) {
    if (FLimits.entries == 0) FLimits.entries = 1;
}

bool ReplayMemory::Admit(std::string_view user, std::string_view cnonce, std::string_view nc,
                         WallClock::time_point now) {
    const std::int64_t at =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::lock_guard lock(FMutex);
    {
        Query q = FDb.Prepare(
            "INSERT OR IGNORE INTO digest_used(name, cnonce, nc, at) VALUES (?1, ?2, ?3, ?4)");
        q.Bind(1, user).Bind(2, cnonce).Bind(3, nc).Bind(4, at);
        q.Step();
        if (FDb.Changes() == 0) return false;
    }
    if (++FSinceSweep >= kSweepEvery || at >= FNextSweep) Sweep(at);
    return true;
}

void ReplayMemory::Sweep(std::int64_t at) {
    FSinceSweep = 0;
    FNextSweep = at + kSweepInterval.count();
    {
        Query q = FDb.Prepare(
            "DELETE FROM digest_used WHERE seq <= (SELECT max(seq) FROM digest_used) - ?1");
        q.Bind(1, static_cast<std::int64_t>(FLimits.entries));
        q.Step();
    }
    // Rows come in the order of their time, so the expired ones are those before the first
    // that is not; the look for it stops there. A clock set back only keeps rows longer.
    Query q = FDb.Prepare(
        "DELETE FROM digest_used WHERE seq < coalesce("
        "  (SELECT seq FROM digest_used WHERE at >= ?1 ORDER BY seq LIMIT 1),"
        "  (SELECT max(seq) + 1 FROM digest_used))");
    q.Bind(1, at - FLimits.window.count());
    q.Step();
}

}  // namespace Mirdeva
