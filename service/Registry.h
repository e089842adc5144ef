#pragma once
// The admission policy of the HTTPS front: how many connections are served at once, in all and
// from one address, which wait, and which one is closed to make room for a newcomer.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "ServerOptions.h"

namespace Mirdeva {

class Session;

using Clock = std::chrono::steady_clock;

// A connection without a request that passed authentication this long after it began to be
// served (or, waiting, after its accept) may be closed to make room for a new one at the limits.
inline constexpr std::chrono::seconds kEvictionGrace{1};

// What the registry reads of a session to pick one to close for a newcomer; written on the
// session's strand, read under the registry's lock.
struct Progress {
    Clock::time_point started;         // when serving it began (its accept, or the end of its wait)
    std::atomic<Clock::rep> lastRead;  // the last bytes read while not trusted
    // A request on it has passed authentication and no body is awaited: a peer that has not
    // proven a password, or has and now sends a body slowly, is not kept at a newcomer's cost.
    std::atomic<bool> trusted{false};

    explicit Progress(Clock::time_point at)
        : started(at), lastRead(at.time_since_epoch().count()) {}
    Clock::time_point LastRead() const {
        return Clock::time_point(Clock::duration(lastRead.load(std::memory_order_relaxed)));
    }
};

// The connections open at once, in all and by peer address, and the sessions a stop reaches.
// Beyond its limit an address may have a few more connections waiting, untouched (no TLS work
// is spent on them), for one of its own to end. A newcomer beyond a limit takes the place of the
// connection that is not trusted (Progress; past a short grace) and has gone longest without
// sending: for its address's limit one of that address, first one being served (so that the
// newcomer is served at once), a waiting one only when the waiting places are taken; for the
// total limit one of any address. Only when there is none is the newcomer closed (or kept
// waiting while waiting places are free). A trusted connection is never closed this way: its
// deadlines bound it.
class Registry {
public:
    using tcp = boost::asio::ip::tcp;
    using Address = boost::asio::ip::address;
    using Starter = std::function<void(tcp::socket, const Address&, Clock::time_point)>;
    using Evictor = std::function<void(std::shared_ptr<Session>)>;

    Registry(const ConnectionLimits& limits, Starter start, Evictor evict)
        : FLimits(limits), FStart(std::move(start)), FEvict(std::move(evict)) {}

    // Starts the connection, keeps it waiting or closes it.
    void Enter(tcp::socket socket, const Address& peer);

    // A started session joins the count its start was admitted under.
    void Add(Session* key, std::weak_ptr<Session> session, const Progress& progress,
             const Address& peer);

    // A session has ended: the oldest connection still worth it from the same address starts.
    void Leave(Session* key, const Address& peer);

    // Stops admitting, drops the waiting connections and returns the sessions to stop.
    std::vector<std::shared_ptr<Session>> Stop();

private:
    static constexpr std::size_t kWaitingPerServed = 3;
    struct Waiting {
        tcp::socket socket;
        Clock::time_point since;
    };
    struct Serving {
        std::weak_ptr<Session> session;
        const Progress* progress;  // alive while the entry is: the session leaves under the lock
    };
    struct PerAddress {
        std::size_t serving = 0;  // started, counted before they are added
        std::unordered_map<Session*, Serving> sessions;
        std::deque<Waiting> waiting;  // in the order of their accept
    };
    struct Candidate {
        std::pair<const Address, PerAddress>* owner = nullptr;
        Session* session = nullptr;  // none: the first waiting one of Owner
        Clock::time_point lastRead = Clock::time_point::max();
    };

    using Entry = std::map<Address, PerAddress>::value_type;

    // Of an address's sessions, the one past the grace and not trusted that has gone longest
    // without sending, if it beats Best.
    static void ConsiderServing(Entry& entry, Clock::time_point now, Candidate& best);

    // The first of an address's waiting connections, past the grace, if it beats Best; none
    // had a byte read, so their accept is their last sign.
    static void ConsiderWaiting(Entry& entry, Clock::time_point now, Candidate& best);

    // Takes the chosen connection out of the count; the session returned is to be closed.
    std::shared_ptr<Session> Evict(const Candidate& victim, const Address& newcomer);

    // The newcomer is closed; its address is dropped when nothing else of it is open.
    void Forget(std::map<Address, PerAddress>::iterator it);

    ConnectionLimits FLimits;
    Starter FStart;
    Evictor FEvict;
    std::mutex FMutex;
    bool FStopped = false;
    std::size_t FTotal = 0;
    std::map<Address, PerAddress> FByAddress;
    std::unordered_map<Session*, std::weak_ptr<Session>> FSessions;
};

}  // namespace Mirdeva
