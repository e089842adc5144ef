#pragma once
// One connection of the HTTPS front: the TLS handshake, then requests one after another, each
// read within its deadlines and answered, until a request asks to close, a limit is hit or the
// server stops. Every step runs on the connection's strand.
#include <array>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "Registry.h"
#include "RequestReader.h"
#include "Routes.h"
#include "ServerOptions.h"

namespace Mirdeva {

// What every session of a server reaches: the routes, the options and the admission policy.
struct Shared {
    Service& service;
    const ServerOptions& options;
    Registry& registry;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    using tcp = boost::asio::ip::tcp;

    Session(tcp::socket socket, boost::asio::ssl::context& ctx, const Shared& shared,
            boost::asio::ip::address peer, Clock::time_point started);
    ~Session();  // leaves the registry

    void Start();
    // Answers a request that has come whole, then closes; closes at once otherwise, a
    // connection whose body is still coming included.
    void Stop();
    // Closed to make room for a new connection, unless it has become trusted meanwhile.
    void Evict();

    const Progress& GetProgress() const noexcept { return FProgress; }

private:
    enum class Phase { Handshake, Header, Body, Writing, Closing };

    boost::beast::tcp_stream& Lowest() { return boost::beast::get_lowest_layer(FStream); }
    const ConnectionLimits& Limits() const { return FShared.options.connection; }

    void Handshake();
    void BeginRequest();
    // Feeds what has been read to the request reader and takes the step its stage asks for.
    void Process();
    // The request line and header have come: refused at once, or on to the body or the answer.
    void Admit();
    void Read();
    // What the choice of a connection to close for a newcomer goes by.
    void NoteRead();
    void Trust(bool trusted) { FProgress.trusted.store(trusted, std::memory_order_relaxed); }
    bool Trusted() const { return FProgress.trusted.load(std::memory_order_relaxed); }
    void Handle();
    void Respond(Reply reply, bool close, bool head);
    // Lingering: the sending side is shut and what the peer still sends is read and dropped
    // for a moment, so that the reply is not lost to a reset while the peer is mid-request.
    void Close(bool linger);
    void Drain();
    void OnStop();

    static constexpr std::size_t kDrainBytes = 4096;

    boost::beast::ssl_stream<boost::beast::tcp_stream> FStream;
    const Shared& FShared;
    boost::asio::ip::address FPeer;
    boost::beast::flat_buffer FBuffer;
    std::unique_ptr<RequestReader> FReader;
    boost::beast::http::response<boost::beast::http::string_body> FResponse;
    std::array<char, kDrainBytes> FDrain{};
    Progress FProgress;
    Phase FPhase = Phase::Handshake;
    unsigned FRequests = 0;
    bool FClose = false;
    bool FStopping = false;
};

}  // namespace Mirdeva
