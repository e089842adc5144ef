/*
 * Drives one TLS connection as a chain of asynchronous steps. After the handshake each request
 * gets a reader of its own; bytes are read and fed to it until the header is whole, the service
 * admits or refuses the request, the body follows if there is one, and the answer is written
 * before the next request begins. Each pending operation holds a shared pointer to the session, so
 * the object lives until its last handler has gone. FPhase records where the chain stands: it
 * decides what a stop does and keeps a close from running twice. Start, Stop and Evict only hand
 * work to the stream's executor.
 */
#include "Session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>

namespace Mirdeva {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using boost::system::error_code;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr unsigned kMaxRequestsPerConnection = 100;
constexpr std::chrono::seconds kWriteTimeout{10};  // a reply the peer does not take in time
constexpr std::chrono::seconds kLingerTime{1};     // reading what the peer still sends, at close
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

Session::Session(tcp::socket socket, ssl::context& ctx, const Shared& shared,
                 asio::ip::address peer, Clock::time_point started)
    : FStream(std::move(socket), ctx),
      FShared(shared),
      FPeer(std::move(peer)),
      FProgress(started) {}
// Runs when the last handler drops its shared pointer, so the registry must outlive every session.
Session::~Session() { FShared.registry.Leave(this, FPeer); }

void Session::Start() {
    asio::dispatch(FStream.get_executor(), [self = shared_from_this()] { self->Handshake(); });
}

void Session::Stop() {
    asio::post(FStream.get_executor(), [self = shared_from_this()] { self->OnStop(); });
}

void Session::Evict() {
    asio::post(FStream.get_executor(), [self = shared_from_this()] {
        // Admit and Handle change the flag on this same executor, so it cannot turn between the
        // test and the close.
        if (!self->Trusted()) self->Close(false);
    });
}

void Session::Handshake() {
    Lowest().expires_after(Limits().handshake);
    FStream.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](const error_code& ec) {
                                if (ec) return self->Close(false);
                                self->NoteRead();
                                self->BeginRequest();
                            });
}

void Session::BeginRequest() {
    if (FStopping) return Close(true);
    FPhase = Phase::Header;
    FReader = std::make_unique<RequestReader>(FShared.options.request);
    // One deadline covers the whole header. The reads that follow do not renew it, so a peer
    // sending a byte at a time still runs out of time.
    Lowest().expires_after(Limits().header);
    // FBuffer outlives the reader, so bytes that came in behind the previous request are parsed
    // before more are read.
    Process();
}

void Session::Process() {
    if (FBuffer.size() > 0) {
        const auto data = FBuffer.data();
        // Only what the reader reports as taken leaves the buffer; the rest waits for the next
        // call.
        FBuffer.consume(
            FReader->Feed(std::string_view(static_cast<const char*>(data.data()), data.size())));
    }
    switch (FReader->GetStage()) {
        case RequestReader::Stage::Failed:
            return Respond(Reply{FReader->FailureStatus(),
                                 ErrorEnvelope(FReader->FailureStatus(), FReader->FailureMessage()),
                                 {}},
                           true, false);
        case RequestReader::Stage::Header: return Read();
        case RequestReader::Stage::Done:
        case RequestReader::Stage::Body:
            // A request that arrived whole in one read is Done already, yet the phase still says
            // Header, so it cannot skip admission.
            if (FPhase == Phase::Header) return Admit();
            if (FReader->GetStage() == RequestReader::Stage::Done) return Handle();
            return Read();
    }
}

void Session::Admit() {
    const ParsedRequest& r = FReader->Request();
    const bool bodyComing = FReader->GetStage() == RequestReader::Stage::Body;
    if (auto refusal = FShared.service.Admit({r.method, r.target, r.authorization, {}})) {
        // A refused peer gets no second try on this connection; one whose body is still
        // coming cannot have its next request told from the rest of that body.
        const bool close = refusal->status == 401 || bodyComing || !r.keepAlive;
        return Respond(std::move(*refusal), close, r.method == "HEAD");
    }
    if (!bodyComing) return Handle();
    // Until Handle runs the connection can be evicted again, even if an earlier request had made
    // it trusted, and NoteRead records its reads again.
    Trust(false);
    FPhase = Phase::Body;
    Lowest().expires_after(Limits().body);
    if (!r.expectContinue) return Read();
    // A client that asked for this may hold its body back until the line arrives, so reading
    // starts only after the write. The text is a constant, so the buffer stays valid meanwhile.
    asio::async_write(FStream, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                          if (ec)
                              self->Close(false);
                          else
                              self->Read();
                      });
}

void Session::Read() {
    FStream.async_read_some(FBuffer.prepare(kReadChunk),
                            [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                // The peer went, a deadline passed (the socket is closed then) or the server
                                // stopped.
                                if (ec) return self->Close(false);
                                self->NoteRead();
                                self->FBuffer.commit(n);
                                self->Process();
                            });
}

void Session::NoteRead() {
    if (!Trusted())
        FProgress.lastRead.store(Clock::now().time_since_epoch().count(),
                                 std::memory_order_relaxed);
}

void Session::Handle() {
    Trust(true);
    ParsedRequest& r = FReader->Request();
    Reply reply = FShared.service.Answer({r.method, r.target, r.authorization, r.body});
    // Refused requests are not counted. The 99th kept request gives 99 < 100 and the connection
    // stays open; the 100th closes it.
    const bool keep = r.keepAlive && ++FRequests < kMaxRequestsPerConnection;
    Respond(std::move(reply), !keep, r.method == "HEAD");
}

void Session::Respond(Reply reply, bool close, bool head) {
    FPhase = Phase::Writing;
    FClose = close || FStopping;
    // The reply is a member because the asynchronous write refers to it until the handler runs.
    // Emptying it first drops the headers of the previous reply.
    FResponse = {};
    FResponse.version(11);
    FResponse.result(static_cast<unsigned>(reply.status));
    FResponse.set(http::field::content_type, kJsonContentType);
    // Set after the content type, so a header of the same name from the service replaces it.
    for (const auto& [name, value] : reply.headers) FResponse.set(name, value);
    FResponse.keep_alive(!FClose);
    FResponse.body() = std::move(reply.body);
    // Takes Content-Length from the body, so it must come before the body is cleared for HEAD;
    // afterwards the length would be 0.
    FResponse.prepare_payload();
    if (head) FResponse.body().clear();  // the length stays that of the GET reply
    Lowest().expires_after(kWriteTimeout);
    http::async_write(FStream, FResponse,
                      [self = shared_from_this()](const error_code& ec, std::size_t) {
                          if (ec) return self->Close(false);
                          // A stop may have come during the write, after the header had already
                          // promised to keep the connection, so FStopping is tested again.
                          if (self->FClose || self->FStopping) return self->Close(true);
                          self->FReader.reset();
                          self->BeginRequest();
                      });
}

void Session::Close(bool linger) {
    // An eviction during lingering ends here and leaves the drain to finish by itself.
    if (FPhase == Phase::Closing) return;
    FPhase = Phase::Closing;
    if (!linger) return Lowest().close();
    error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Bounds the whole drain, since Drain does not renew it for each read.
    Lowest().expires_after(kLingerTime);
    Drain();
}

void Session::Drain() {
    // Reads below the TLS layer: the bytes are dropped, so they need no decrypting. The peer's end
    // of stream arrives as an error and closes the socket.
    Lowest().async_read_some(asio::buffer(FDrain),
                             [self = shared_from_this()](const error_code& ec, std::size_t) {
                                 if (ec)
                                     self->Lowest().close();
                                 else
                                     self->Drain();
                             });
}

void Session::OnStop() {
    // During Writing this flag is all a stop does; the write's handler sees it and closes.
    FStopping = true;
    // A request that has come whole is answered first; the rest go now, a body still coming
    // too (whatever its credentials, it would hold the stop up to the body deadline).
    if (FPhase == Phase::Handshake || FPhase == Phase::Header || FPhase == Phase::Body)
        Close(false);
}

}  // namespace Mirdeva
