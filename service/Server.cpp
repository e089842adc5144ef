#include "Server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <thread>

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Errors.h"
#include "text/Ascii.h"

namespace Mirdeva {

namespace {

constexpr std::size_t kPayloadLimit = 1024 * 1024;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;  // also bounds how long shutdown waits for idle peers
constexpr std::size_t kKeepAliveMaxCount = 100;
constexpr std::size_t kMinThreads = 8;
constexpr int kListenBacklog = 512;

std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

void CheckReadable(const std::string& what, const std::string& path) {
    if (path.empty()) throw EStartError("no " + what + " file given");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EStartError("cannot read " + what + " file " + path + ": " + std::strerror(errno));
}

const char* Reason(int status) {
    switch (status) {
        case 400: return "bad request";
        case 401: return "authorization required";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 411: return "length required";
        case 413: return "payload too large";
        case 414: return "request target too long";
        case 415: return "unsupported content encoding";
        case 416: return "range not satisfiable";
        case 500: return "internal error";
        default: return status < 500 ? "bad request" : "server error";
    }
}

void SetEnvelope(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), kJsonContentType);
}

}  // namespace

std::size_t PoolThreads(std::size_t wanted) {
    if (wanted > 0) return wanted;
    return std::max<std::size_t>(kMinThreads,
                                 2 * std::max(1u, std::thread::hardware_concurrency()));
}

HttpsServer::HttpsServer(Service& service, const ServerOptions& options)
    : FService(service), FOptions(options) {
    CheckReadable("certificate", options.certFile);
    CheckReadable("key", options.keyFile);
    std::string failure;
    FServer = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION |
                                      SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION |
                                      SSL_OP_NO_RENEGOTIATION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, options.certFile.c_str()) != 1) {
            failure = "cannot use certificate file " + options.certFile + ": " + OpenSslError();
            return false;
        }
        if (SSL_CTX_use_PrivateKey_file(&ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            failure = "cannot use key file " + options.keyFile + ": " + OpenSslError();
            return false;
        }
        if (SSL_CTX_check_private_key(&ctx) != 1) {
            failure = "the key in " + options.keyFile +
                      " does not match the certificate: " + OpenSslError();
            return false;
        }
        return true;
    });
    if (!FServer->is_valid())
        throw EStartError(failure.empty() ? "cannot set up TLS: " + OpenSslError() : failure);

    const std::size_t threads = PoolThreads(options.threads);
    FServer->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    FServer->set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second instance share
    // a port already in use instead of failing.
    FServer->set_socket_options([this](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        FSocket = sock;
    });
    FServer->set_payload_max_length(kPayloadLimit);
    FServer->set_read_timeout(kReadTimeoutSeconds, 0);
    FServer->set_write_timeout(kWriteTimeoutSeconds, 0);
    FServer->set_keep_alive_timeout(kKeepAliveSeconds);
    FServer->set_keep_alive_max_count(kKeepAliveMaxCount);

    // Runs before the body is read: refuse the body forms the library would read without a
    // bound (chunked) or inflate without a bound (compressed).
    FServer->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Transfer-Encoding")) {
            SetEnvelope(res, 411, ErrorEnvelope(411, "a request body needs a Content-Length"));
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Content-Encoding")) {
            const std::string enc = req.get_header_value("Content-Encoding");
            // The client labels its plain body "utf-8"; that is no transformation.
            if (!enc.empty() && !Text::SameTextAscii(enc, "utf-8") &&
                !Text::SameTextAscii(enc, "identity")) {
                SetEnvelope(res, 415,
                            ErrorEnvelope(415, "compressed request bodies are not accepted"));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Incoming in;
        in.method = req.method;
        in.target = req.target;
        const auto auth = req.headers.find("Authorization");
        if (auth != req.headers.end()) in.authorization = auth->second;
        in.body = req.body;
        Reply reply = FService.Handle(in);
        for (auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
        SetEnvelope(res, reply.status, std::move(reply.body));
    };
    const char* const kAny = ".*";
    FServer->Get(kAny, handler);
    FServer->Post(kAny, handler);
    FServer->Put(kAny, handler);
    FServer->Patch(kAny, handler);
    FServer->Delete(kAny, handler);
    FServer->Options(kAny, handler);

    // Replies the library makes itself (bad request line, oversized header or body) become
    // envelopes too; a reply that already carries one is left alone.
    FServer->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            SetEnvelope(res, res.status, ErrorEnvelope(res.status, Reason(res.status)));
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The library's default copies the exception text into a response header.
    FServer->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.headers.clear();
            SetEnvelope(res, 500, ErrorEnvelope(500, "internal error"));
        });
}

HttpsServer::~HttpsServer() = default;

int HttpsServer::Bind() {
    errno = 0;
    int port = FOptions.port;
    bool ok = false;
    if (port == 0) {
        port = FServer->bind_to_any_port(FOptions.host);
        ok = port > 0;
    } else {
        ok = FServer->bind_to_port(FOptions.host, port);
    }
    if (!ok) {
        const int err = errno;
        const std::string where = FOptions.host + ":" + std::to_string(FOptions.port);
        if (err == EADDRINUSE)
            throw EStartError("cannot listen on " + where + ": the port is already in use");
        throw EStartError("cannot listen on " + where +
                          (err ? std::string(": ") + std::strerror(err) : ""));
    }
    // The library listens with a backlog of 5; bursts of new connections would then wait for
    // SYN retransmits (a second each). Listening again only widens the queue.
    if (FSocket >= 0) ::listen(FSocket, kListenBacklog);
    return port;
}

bool HttpsServer::Run() { return FServer->listen_after_bind(); }

bool HttpsServer::IsRunning() const { return FServer->is_running(); }

void HttpsServer::Stop() { FServer->stop(); }

}  // namespace Mirdeva
