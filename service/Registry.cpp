/*
 * Decides under FMutex what becomes of a connection, and starts or closes sessions through FStart
 * and FEvict after the lock is released. Enter takes a place for a newcomer, Add then ties the
 * started session to that place, and Leave passes it to a waiting connection or gives it back.
 * FTotal counts served and waiting connections together, while an address's serving count rises
 * before its session is added.
 */
#include "Registry.h"

#include <optional>

namespace Mirdeva {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void Registry::Enter(tcp::socket socket, const asio::ip::address& peer) {
    const Clock::time_point now = Clock::now();
    std::shared_ptr<Session> evicted;
    {
        std::lock_guard lock(FMutex);
        if (FStopped) return;
        const auto mine = FByAddress.try_emplace(peer).first;
        PerAddress& own = mine->second;
        Candidate victim;
        if (own.serving >= FLimits.perAddress) {
            ConsiderServing(*mine, now, victim);
            if (!victim.owner && own.waiting.size() >= kWaitingPerServed * FLimits.perAddress) {
                ConsiderWaiting(*mine, now, victim);
                if (!victim.owner) return Forget(mine);
            }
        }
        // A victim already found frees a place in the total too, so this search is needed only
        // without one.
        if (!victim.owner && FTotal >= FLimits.connections) {
            for (auto& entry : FByAddress) {
                ConsiderServing(entry, now, victim);
                ConsiderWaiting(entry, now, victim);
            }
            if (!victim.owner) return Forget(mine);
        }
        if (victim.owner) evicted = Evict(victim, peer);
        ++FTotal;
        if (own.serving >= FLimits.perAddress)
            own.waiting.push_back({std::move(socket), now});
        else
            ++own.serving;
    }
    if (evicted) FEvict(std::move(evicted));
    // A socket moved into the waiting queue is no longer open here, so the newcomer is started
    // only when it got a serving place.
    if (socket.is_open()) FStart(std::move(socket), peer, now);
}

void Registry::Add(Session* key, std::weak_ptr<Session> session, const Progress& progress,
                   const asio::ip::address& peer) {
    std::lock_guard lock(FMutex);
    FSessions.emplace(key, session);
    FByAddress[peer].sessions.emplace(key, Serving{std::move(session), &progress});
}

void Registry::Leave(Session* key, const asio::ip::address& peer) {
    std::optional<Waiting> next;
    {
        std::lock_guard lock(FMutex);
        // This comes before the early return because Evict leaves the session in FSessions, where
        // Stop can still reach it until it ends.
        FSessions.erase(key);
        const auto found = FByAddress.find(peer);
        // One closed to make room has already given its place away.
        if (found == FByAddress.end() || found->second.sessions.erase(key) == 0) return;
        PerAddress& mine = found->second;
        --FTotal;
        --mine.serving;
        while (!mine.waiting.empty() && !next) {
            Waiting w = std::move(mine.waiting.front());
            mine.waiting.pop_front();
            // One that waited longer than a handshake may take has been given up on.
            if (FStopped || Clock::now() - w.since > FLimits.handshake) {
                --FTotal;
                continue;
            }
            // The waiting connection has been part of FTotal since Enter queued it, so only
            // serving rises.
            next.emplace(std::move(w));
            ++mine.serving;
        }
        if (mine.serving == 0 && mine.waiting.empty()) FByAddress.erase(found);
    }
    if (next) FStart(std::move(next->socket), peer, Clock::now());
}

std::vector<std::shared_ptr<Session>> Registry::Stop() {
    std::lock_guard lock(FMutex);
    FStopped = true;
    for (auto it = FByAddress.begin(); it != FByAddress.end();) {
        FTotal -= it->second.waiting.size();
        it->second.waiting.clear();
        // Addresses still serving keep their entry, as Leave looks it up when their sessions end.
        it = it->second.serving == 0 ? FByAddress.erase(it) : std::next(it);
    }
    std::vector<std::shared_ptr<Session>> out;
    for (auto& [key, weak] : FSessions)
        if (auto s = weak.lock()) out.push_back(std::move(s));
    return out;
}

// The candidate carries over from call to call, so Enter can run through several addresses and end
// with the longest silent connection among them.
void Registry::ConsiderServing(Entry& entry, Clock::time_point now, Candidate& best) {
    for (auto& [key, s] : entry.second.sessions) {
        const Progress& p = *s.progress;
        if (now - p.started < kEvictionGrace || p.trusted.load(std::memory_order_relaxed)) continue;
        const Clock::time_point last = p.LastRead();
        if (last < best.lastRead) best = {&entry, key, last};
    }
}

// The queue is in the order of accept, so looking at its front is enough. The null session tells
// Evict to take that front one.
void Registry::ConsiderWaiting(Entry& entry, Clock::time_point now, Candidate& best) {
    const std::deque<Waiting>& waiting = entry.second.waiting;
    if (!waiting.empty() && now - waiting.front().since >= kEvictionGrace &&
        waiting.front().since < best.lastRead)
        best = {&entry, nullptr, waiting.front().since};
}

std::shared_ptr<Session> Registry::Evict(const Candidate& victim,
                                         const asio::ip::address& newcomer) {
    PerAddress& owner = victim.owner->second;
    std::shared_ptr<Session> session;
    --FTotal;
    if (victim.session) {
        const auto it = owner.sessions.find(victim.session);
        session = it->second.session.lock();  // none when it is ending anyway
        owner.sessions.erase(it);
        --owner.serving;
    } else {
        owner.waiting.pop_front();
    }
    // The newcomer's own entry stays even when it is empty, since Enter still holds a reference to
    // it and is about to count the newcomer there.
    if (victim.owner->first != newcomer && owner.serving == 0 && owner.waiting.empty())
        FByAddress.erase(FByAddress.find(victim.owner->first));
    return session;
}

void Registry::Forget(std::map<asio::ip::address, PerAddress>::iterator it) {
    if (it->second.serving == 0 && it->second.waiting.empty()) FByAddress.erase(it);
}

}  // namespace Mirdeva
