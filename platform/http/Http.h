#pragma once
// One HTTP(S) exchange over libcurl with OpenSSL. Each call opens its own connection; only the
// parsed trust store is shared across calls (configuration, not TLS state).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/ReplyText.h"
#include "text/Exception.h"

namespace Http {

// Failures of an exchange. ClassName() names the kind for error events.
QUORVEL_EXCEPTION(EHttpError, Sys::Exception);
QUORVEL_EXCEPTION(EHttpTransportError, EHttpError);  // refused, reset, DNS, bad URL, cut off
QUORVEL_EXCEPTION(EHttpTimeout, EHttpError);         // connect or a wait for data took too long
QUORVEL_EXCEPTION(EHttpTlsError, EHttpError);        // handshake, untrusted chain, host mismatch

// A status the caller did not accept. Message: "HTTP/1.1 404 Not Found" style.
class EHttpProtocolError : public EHttpError {
public:
    EHttpProtocolError(int status, std::string message, std::string body)
        : EHttpError(std::move(message)), FStatus(status), FBody(std::move(body)) {}
    std::string ClassName() const override { return "EHttpProtocolError"; }
    int Status() const noexcept { return FStatus; }
    const std::string& Body() const noexcept { return FBody; }

private:
    int FStatus;
    std::string FBody;
};

// The most a reply may hold unless the transport says otherwise: 256 MiB.
inline constexpr std::size_t kDefaultMaxReplySize = std::size_t{256} << 20;
// Room kept after a received body, so that a parser that reads past the end of a text can
// read the body where it is.
inline constexpr std::size_t kBodyPadding = 64;

// Where trust anchors come from and how the host is reached. Empty CAFile: the system store.
// ConnectTo: curl's "HOST:PORT:CONNECT-HOST:CONNECT-PORT", empty for none. A reply announcing
// or sending more than MaxReplySize bytes, or more than memory holds, or one whose decoded text
// would be larger than MaxReplySize, fails the exchange with EHttpProtocolError.
struct TTransport {
    std::string CAFile;
    std::string ConnectTo;
    std::size_t MaxReplySize = kDefaultMaxReplySize;
};

// The process-wide default that every request uses unless one is given with the request.
void SetDefaultTransport(const TTransport& transport);
TTransport DefaultTransport();

struct TRequest {
    std::string Method;  // "GET", "POST", ...
    std::string URL;     // sent exactly as given (no dot-segment removal, no escaping)
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;                       // bytes, sent one for one
    bool HasBody = false;                   // POST/PATCH/PUT send Body (possibly zero bytes)
    int32_t TimeOutMs = 15000;              // connect time-out and each wait for data
    std::vector<int> AcceptedStatuses;      // besides 2xx, taken as ordinary replies
    const TTransport* Transport = nullptr;  // nullptr: the process-wide default
};

struct TReply {
    int Status = 0;
    std::string ContentType;
    std::string Body;  // raw bytes
    // Every byte of Body was seen below 0x80 as it arrived (false: not known), so that its
    // text need not be scanned for that again.
    bool BodyAscii = false;
    // The transport's MaxReplySize, which bounds the decoded text as well as the bytes, and
    // where the reply came from ("host:port"), for the failure when the text would exceed it.
    std::size_t MaxTextSize = SIZE_MAX;
    std::string Origin;

    // Body decoded through the Content-Type charset into UTF-8 (DecodeReplyText);
    // EHttpProtocolError when the text would be larger than MaxTextSize.
    std::string Text() const;
    // The same, taking the body over: no copy when it needs no decoding.
    std::string TakeText();
    // TakeText, saying too whether the text is known to be all ASCII.
    TReplyText TakeReplyText();
};

// Sends the request and waits for the reply, following redirects (from an https URL only to
// https ones: a redirect to another scheme fails the exchange). Throws an EHttpError kind
// on every failure, EHttpProtocolError for a final status outside 2xx and AcceptedStatuses.
TReply Perform(const TRequest& request);

}  // namespace Http
