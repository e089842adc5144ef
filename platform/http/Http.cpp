/*
 * Runs one HTTP or HTTPS request through libcurl and turns the outcome into a reply or a typed
 * exception. Perform drives the steps in order: SetUp configures a fresh easy handle, Run pumps it
 * on a multi handle, ReadReply judges the status and takes over the body. While Run pumps, the
 * curl callbacks fill the exchange's TTransfer with body, status line, failure flags and time of
 * last activity, which Run and Perform then read. Decoding to text waits until the caller asks the
 * reply for it. The default transport is the one setting kept here between calls, under a mutex.
 */
#include "http/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "http/TrustStore.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace Http {
namespace {

using TClock = std::chrono::steady_clock;

// A long because curl_easy_setopt is variadic and reads this option as a long; an int constant
// would be passed with the wrong width on some platforms.
constexpr long kMaxRedirects = 20;
// Upper bound on one wait inside the transfer loop, so that silence is noticed promptly.
constexpr int kPollSliceMs = 50;

struct TCurlFree {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct TMultiFree {
    void operator()(CURLM* p) const { curl_multi_cleanup(p); }
};
struct TSlistFree {
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
struct TUrlFree {
    void operator()(CURLU* p) const { curl_url_cleanup(p); }
};
// Strings handed out by curl_url_get belong to curl's allocator, so they go back through
// curl_free, not delete or free.
struct TCurlStrFree {
    void operator()(char* p) const { curl_free(p); }
};
using TCurl = std::unique_ptr<CURL, TCurlFree>;
using TMulti = std::unique_ptr<CURLM, TMultiFree>;
using TSlist = std::unique_ptr<curl_slist, TSlistFree>;

// The static is initialised once, even when several threads arrive together. The result code is
// kept, so after a failed initialisation each later call throws again without retrying.
void GlobalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw EHttpTransportError("HTTP layer initialisation failed");
}

// ---- one transfer -------------------------------------------------------------------------

struct TTransfer {
    // Never grows past MaxBody: OnBody checks each chunk before appending it.
    std::string Body;
    std::size_t MaxBody = kDefaultMaxReplySize;
    bool TooLarge = false;   // the reply announced or sent more than MaxBody bytes
    bool NoRoom = false;     // the body could not be held in memory
    bool Ascii = true;       // every byte received so far is below 0x80
    std::string StatusLine;  // of the last response seen (the final one after redirects)
    // Written by the three callbacks and read by Run. They run inside curl_multi_perform on the
    // calling thread, so no lock is needed.
    TClock::time_point LastActivity = TClock::now();
    // Counters from the previous progress call. OnProgress compares against them to tell real
    // movement from a mere periodic call.
    curl_off_t Uploaded = 0;
    curl_off_t Downloaded = 0;
};

// Receives body chunks from curl. A return value other than the chunk's size makes curl abort with
// a write error, so the flag set beforehand is what tells Perform the real cause.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    // Compares with the room left instead of adding n to the size, so the sum cannot overflow. The
    // subtraction cannot wrap, as the size never exceeds MaxBody. With MaxBody 100 and 90 bytes
    // held, a chunk of 10 passes and one of 11 ends the transfer.
    if (n > t->MaxBody - t->Body.size()) {
        t->TooLarge = true;
        return 0;  // ends the transfer
    }
    try {
        // Matters when no length was announced, as with chunked replies. At least doubling the
        // capacity keeps the copying linear overall, and counting kBodyPadding here keeps the
        // spare room behind the text at every size.
        if (t->Body.capacity() < t->Body.size() + n + kBodyPadding)
            t->Body.reserve(std::max(t->Body.capacity() * 2, t->Body.size() + n + kBodyPadding));
        t->Body.append(data, n);
        // Checked while the bytes are in cache, instead of in a pass over the whole text later.
        t->Ascii = t->Ascii && Text::IsAscii(std::string_view(data, n));
    } catch (const std::exception&) {  // nothing may be thrown through libcurl
        t->NoRoom = true;
        return 0;
    }
    t->LastActivity = TClock::now();
    return size * count;
}

// Called once per header line, for each response in a redirect chain. The line is not
// zero-terminated, so it is handled by its length alone.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    std::string_view line(data, size * count);
    // A status line starts a new response and replaces the one before it. The line end is stripped
    // because StatusText copies the tail of this line into an error message.
    if (line.substr(0, 5) == "HTTP/") {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        t->StatusLine = std::string(line);
    } else if (line.size() > 15 && Text::SameTextAscii(line.substr(0, 15), "Content-Length:")) {
        // The body is received into one buffer of the announced size (and the padding a
        // parser reads past the end): no doubling while it arrives, no copy afterwards.
        std::string_view value = line.substr(15);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        unsigned long long length = 0;
        // Parsing stops at the first non-digit, so the trailing line break is harmless. A value
        // without leading digits gives invalid_argument: nothing is reserved and OnBody's own
        // check still bounds the body.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        (void)end;
        // A number too big for unsigned long long counts as too large as well. Under the default
        // bound of 268435456 bytes, an announced 268435457 ends the exchange before any of that
        // body is received.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > t->MaxBody)) {
            t->TooLarge = true;
            return 0;  // ends the transfer
        }
        try {
            if (ec == std::errc()) {
                // A size the padding would carry past what a size_t counts (a 32-bit build
                // under a bound that high) cannot be held either.
                if (length > SIZE_MAX - kBodyPadding) throw std::length_error("reply size");
                // An announced 1000 reserves 1064 bytes, so OnBody's capacity test holds without
                // growing the buffer.
                t->Body.reserve(static_cast<size_t>(length) + kBodyPadding);
            }
        } catch (const std::exception&) {  // more than memory holds, under a bound set that high
            t->NoRoom = true;
            return 0;
        }
    }
    t->LastActivity = TClock::now();
    return size * count;
}

// Curl calls this periodically even when nothing moves, so only a changed counter counts as
// activity. It also notices upload progress, which the body and header callbacks do not see;
// without it a long upload would look like silence.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<TTransfer*>(user);
    if (dlnow != t->Downloaded || ulnow != t->Uploaded) {
        t->Downloaded = dlnow;
        t->Uploaded = ulnow;
        t->LastActivity = TClock::now();
    }
    return 0;
}

// The value travels through a variadic call with no conversion, so T must be exactly the type the
// option expects: long, curl_off_t or a pointer. That is why callers write 1L and cast explicitly.
template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
    if (curl_easy_setopt(curl, option, value) != CURLE_OK)
        throw EHttpTransportError("HTTP request set-up failed");
}

// A CR or LF would let a value start a line of its own in the request. A zero byte is refused too,
// since the text is passed on by c_str() and would be cut there.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

// "host:port" of the URL for messages; never the user info, path or query.
std::string Where(const std::string& url) {
    std::unique_ptr<CURLU, TUrlFree> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "?";
    char* host = nullptr;
    char* port = nullptr;
    curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
    curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    std::unique_ptr<char, TCurlStrFree> h(host), p(port);
    return std::string(host ? host : "?") + ":" + (port ? port : "?");
}

// Where the exchange is now: after a redirect was followed, the address it went on to.
std::string WhereNow(CURL* curl, const TRequest& request) {
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url && *url)
        return Where(url);
    return Where(request.URL);
}

// Maps curl's result to the exception kinds callers catch. Curl's detailed error text is added for
// TLS failures alone, where the code by itself says little. Codes without a case get curl's
// general description as a transport error.
[[noreturn]] void Fail(CURLcode code, const std::string& where, const char* detail) {
    const std::string at = " (" + where + ")";
    const std::string more = (detail && *detail) ? std::string(": ") + detail : std::string();
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: throw EHttpTimeout("Connection timed out" + at);
        case CURLE_COULDNT_CONNECT: throw EHttpTransportError("Connection refused" + at);
        case CURLE_COULDNT_RESOLVE_HOST: throw EHttpTransportError("Host not found" + at);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: throw EHttpTransportError("Invalid URL");
        case CURLE_TOO_MANY_REDIRECTS: throw EHttpTransportError("Too many redirects" + at);
        case CURLE_GOT_NOTHING: throw EHttpTransportError("Connection closed without a reply" + at);
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            throw EHttpTransportError("Connection closed before the reply was complete" + at);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ENGINE_INITFAILED: throw EHttpTlsError("TLS failure" + at + more);
        default: throw EHttpTransportError(std::string(curl_easy_strerror(code)) + at);
    }
}

// For "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the reason starts at 13. Without a
// second blank there is no reason and the text ends after the number. The result begins with
// "HTTP/1.1" whatever version the server sent.
std::string StatusText(int status, const std::string& statusLine) {
    // "HTTP/1.1 404 Not Found" -> reason after the code
    std::string reason;
    const std::size_t first = statusLine.find(' ');
    if (first != std::string::npos) {
        const std::size_t second = statusLine.find(' ', first + 1);
        if (second != std::string::npos) reason = statusLine.substr(second + 1);
    }
    std::string text = "HTTP/1.1 " + std::to_string(status);
    if (!reason.empty()) text += " " + reason;
    return text;
}

std::mutex& DefaultMutex() {
    static std::mutex m;
    return m;
}

// The reference may be used only while DefaultMutex is held. That is why DefaultTransport returns
// a copy, made before its lock is released.
TTransport& DefaultTransportRef() {
    static TTransport t;
    return t;
}

}  // namespace

void SetDefaultTransport(const TTransport& transport) {
    std::lock_guard lock(DefaultMutex());
    DefaultTransportRef() = transport;
}

TTransport DefaultTransport() {
    std::lock_guard lock(DefaultMutex());
    return DefaultTransportRef();
}

// ---- the three steps of an exchange --------------------------------------------------------

namespace {

// One request's easy handle and everything that must outlive its transfer.
struct TExchange {
    // After SetUp, curl holds the addresses of ErrorText and Transfer and the two list pointers,
    // so an exchange must stay where it is, neither moved nor copied, until its handle is finished
    // with.
    TCurl Handle;
    TSlist Headers;
    TSlist ConnectTo;
    TTransfer Transfer;
    char ErrorText[CURL_ERROR_SIZE] = {};
    bool Https = false;
    std::string Method;
};

template <typename T>
void SetOn(TExchange& x, CURLoption option, T value) {
    Set(x.Handle.get(), option, value);
}

void AppendHeader(TSlist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) throw EHttpTransportError("HTTP request set-up failed");
    // curl_slist_append returns the same head when the list was not empty. Resetting without the
    // release would then free the very list being kept. On failure the old list is untouched and
    // still owned.
    list.release();
    list.reset(next);
}

// Request set-up: checks the method, URL and headers and configures one fresh handle.
void SetUp(TExchange& x, const TRequest& request, const TTransport& transport) {
    x.Method = request.Method.empty() ? "GET" : request.Method;
    // The method is written at the start of the request line, where a blank or line break would
    // change how the rest is read.
    if (HasLineBreak(x.Method) || x.Method.find(' ') != std::string::npos)
        throw EHttpTransportError("Invalid request method");
    if (HasLineBreak(request.URL)) throw EHttpTransportError("Invalid URL");

    x.Https = request.URL.size() >= 8 && Text::SameTextAscii(request.URL.substr(0, 8), "https://");
    X509_STORE* store = x.Https ? SharedTrustStore(transport.CAFile) : nullptr;

    x.Handle.reset(curl_easy_init());
    if (!x.Handle) throw EHttpTransportError("HTTP request set-up failed");

    SetOn(x, CURLOPT_ERRORBUFFER, x.ErrorText);
    // Keeps curl from using signals for its time-outs, which would affect the whole process when
    // several threads are at work.
    SetOn(x, CURLOPT_NOSIGNAL, 1L);
    SetOn(x, CURLOPT_URL, request.URL.c_str());
    SetOn(x, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS: from an https URL only to another https URL.
    SetOn(x, CURLOPT_REDIR_PROTOCOLS_STR, x.Https ? "https" : "http,https");
    SetOn(x, CURLOPT_PATH_AS_IS, 1L);
    SetOn(x, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SetOn(x, CURLOPT_FOLLOWLOCATION, 1L);
    SetOn(x, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps a POST a POST after a 301, 302 or 303; curl would otherwise repeat it as a GET without
    // the body.
    SetOn(x, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    // These three options give each call its own connection: none is taken from a pool, none is
    // left for later, and no TLS session is resumed.
    SetOn(x, CURLOPT_FORBID_REUSE, 1L);
    SetOn(x, CURLOPT_FRESH_CONNECT, 1L);
    SetOn(x, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    SetOn(x, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host. It works together with the peer
    // check above, which covers the chain.
    SetOn(x, CURLOPT_SSL_VERIFYHOST, 2L);
    // The shared store replaces curl's own: no CA file or folder is parsed per handle.
    SetOn(x, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    SetOn(x, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (store) {
        SetOn(x, CURLOPT_SSL_CTX_FUNCTION, &InstallTrustStore);
        SetOn(x, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store));
    }
    // With zero or less, curl's own default connect limit applies and Run skips its silence check.
    if (request.TimeOutMs > 0)
        SetOn(x, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.TimeOutMs));

    x.Transfer.MaxBody = transport.MaxReplySize;
    SetOn(x, CURLOPT_WRITEFUNCTION, &OnBody);
    SetOn(x, CURLOPT_WRITEDATA, static_cast<void*>(&x.Transfer));
    SetOn(x, CURLOPT_HEADERFUNCTION, &OnHeader);
    SetOn(x, CURLOPT_HEADERDATA, static_cast<void*>(&x.Transfer));
    // Progress calls are off by default in curl; without this line OnProgress would never run.
    SetOn(x, CURLOPT_NOPROGRESS, 0L);
    SetOn(x, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    SetOn(x, CURLOPT_XFERINFODATA, static_cast<void*>(&x.Transfer));

    if (request.HasBody) {
        SetOn(x, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes, or be empty, because curl would
        // otherwise measure it as a C string. Curl does not copy the data, so request.Body must
        // stay unchanged until Run returns.
        SetOn(x, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        SetOn(x, CURLOPT_POSTFIELDS, request.Body.data());
    } else {
        SetOn(x, CURLOPT_HTTPGET, 1L);
    }
    // Replaces just the method word: a PUT with a body is still sent by the POST mechanism. Plain
    // GET and POST skip this, as curl already uses the right word.
    if (x.Method != (request.HasBody ? "POST" : "GET"))
        SetOn(x, CURLOPT_CUSTOMREQUEST, x.Method.c_str());

    bool hasContentType = false;
    for (const auto& [name, value] : request.Headers) {
        // A colon inside the name would move the border between name and value.
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
            name.find(':') != std::string::npos)
            throw EHttpTransportError("Invalid request header");
        if (Text::SameTextAscii(name, "Content-Type")) hasContentType = true;
        // "Name;" is curl's way of sending a header with an empty value.
        AppendHeader(x.Headers, value.empty() ? name + ";" : name + ": " + value);
    }
    AppendHeader(x.Headers, "Expect:");  // no "100-continue" round trip before the body
    if (request.HasBody && !hasContentType)
        AppendHeader(x.Headers, "Content-Type:");  // no implicit form type
    SetOn(x, CURLOPT_HTTPHEADER, x.Headers.get());

    if (!transport.ConnectTo.empty()) {
        if (HasLineBreak(transport.ConnectTo)) throw EHttpTransportError("Invalid connect-to");
        // Changes only where the socket connects. The Host header and the certificate check still
        // use the host of the URL.
        AppendHeader(x.ConnectTo, transport.ConnectTo);
        SetOn(x, CURLOPT_CONNECT_TO, x.ConnectTo.get());
    }
}

// The wait loop: runs the transfer to its end and returns curl's result. The multi interface
// lets the loop watch the silence between bytes at a fine grain; silence longer than the
// time-out fails the exchange.
CURLcode Run(TExchange& x, const TRequest& request) {
    CURL* curl = x.Handle.get();
    TMulti multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        throw EHttpTransportError("HTTP request set-up failed");
    // Declared after multi, so it is destroyed first: the easy handle is detached before the multi
    // handle is cleaned up, on a throw as well. The easy handle survives, and Perform can still
    // query it after Run.
    struct TDetach {
        CURLM* Multi;
        CURL* Easy;
        ~TDetach() { curl_multi_remove_handle(Multi, Easy); }
    } detach{multi.get(), curl};

    const auto silenceLimit = std::chrono::milliseconds(request.TimeOutMs);
    CURLcode result = CURLE_OK;
    // Restarts the clock set when the exchange was built, so that time spent in SetUp, such as
    // getting the trust store, does not count as silence.
    x.Transfer.LastActivity = TClock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            throw EHttpTransportError("HTTP transfer failed (" + Where(request.URL) + ")");
        // No running transfer means it has ended, well or badly. The outcome is in the DONE
        // message, not in the return value of curl_multi_perform.
        if (running == 0) {
            int left = 0;
            CURLMsg* msg = nullptr;
            while ((msg = curl_multi_info_read(multi.get(), &left)) != nullptr)
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            return result;
        }
        int waitMs = kPollSliceMs;
        if (request.TimeOutMs > 0) {
            const auto silent = TClock::now() - x.Transfer.LastActivity;
            if (silent >= silenceLimit) {
                // The connect time stays 0 until that stage is complete. For https the TLS
                // handshake is the stage asked about, so a server that accepts the connection but
                // stalls in the handshake is reported as a connection time-out.
                curl_off_t connected = 0;
                curl_easy_getinfo(curl,
                                  x.Https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                                  &connected);
                throw EHttpTimeout((connected > 0 ? "Read timed out (" : "Connection timed out (") +
                                   WhereNow(curl, request) + ")");
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(silenceLimit - silent);
            // The cast drops fractions, so 1 is added to avoid waking just short of the limit and
            // spinning. With a limit of 15000 ms, 14980 ms of silence leaves 20 and waits 21;
            // after 1000 ms the 14001 is cut to 50.
            waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, kPollSliceMs));
        }
        // Returns early when the socket has something to do, so the slice limits idle waiting and
        // does not slow the transfer.
        if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK)
            throw EHttpTransportError("HTTP transfer failed (" + Where(request.URL) + ")");
    }
}

// The reply read: the final status judged against the accepted ones, the body decoded.
TReply ReadReply(TExchange& x, const TRequest& request) {
    CURL* curl = x.Handle.get();
    TReply reply;
    long status = 0;
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK)
        throw EHttpTransportError("HTTP reply unreadable (" + Where(request.URL) + ")");
    reply.Status = static_cast<int>(status);
    // The pointer belongs to the easy handle, so the text is copied before the handle goes. A
    // reply without the header gives an empty type.
    reply.ContentType = contentType ? contentType : "";
    reply.Body = std::move(x.Transfer.Body);
    reply.BodyAscii = x.Transfer.Ascii;

    // Redirects were already followed by curl, so a 3xx status seen here is a final answer, for
    // example 304, and fails unless the caller listed it.
    const bool accepted =
        (reply.Status >= 200 && reply.Status <= 299) ||
        std::find(request.AcceptedStatuses.begin(), request.AcceptedStatuses.end(), reply.Status) !=
            request.AcceptedStatuses.end();
    if (!accepted)
        throw EHttpProtocolError(reply.Status, StatusText(reply.Status, x.Transfer.StatusLine),
                                 std::move(reply.Body));
    return reply;
}

// The body's text within the reply's bound.
TReplyText BoundedText(std::string&& body, const TReply& reply) {
    // An empty result is taken to mean that the text would exceed MaxTextSize. The thrown error
    // carries an empty body, because the bytes were already handed to the decoder.
    std::optional<TReplyText> text =
        DecodeReplyText(std::move(body), reply.ContentType, reply.MaxTextSize, reply.BodyAscii);
    if (!text)
        throw EHttpProtocolError(reply.Status,
                                 "Reply larger than " + std::to_string(reply.MaxTextSize) +
                                     " bytes once decoded (" + reply.Origin + ")",
                                 std::string());
    return std::move(*text);
}

}  // namespace

// Decodes a copy, so Body stays intact and the call can be repeated, at the price of one copy of
// the body each time.
std::string TReply::Text() const { return BoundedText(std::string(Body), *this).Text; }

std::string TReply::TakeText() { return TakeReplyText().Text; }

// Gives Body away, so Body must not be relied on afterwards. BoundedText reads the other members
// of the same reply, which stay valid.
TReplyText TReply::TakeReplyText() { return BoundedText(std::move(Body), *this); }

TReply Perform(const TRequest& request) {
    GlobalInit();
    // A copy, so a SetDefaultTransport call from another thread cannot change the limits or
    // addresses halfway through the exchange.
    const TTransport transport = request.Transport ? *request.Transport : DefaultTransport();
    TExchange exchange;
    SetUp(exchange, request, transport);
    const CURLcode result = Run(exchange, request);
    // Must come before the look at result: when a callback refused data, curl reports just a
    // general write error, and the flags hold the actual reason.
    if (exchange.Transfer.TooLarge || exchange.Transfer.NoRoom) {
        long status = 0;
        curl_easy_getinfo(exchange.Handle.get(), CURLINFO_RESPONSE_CODE, &status);
        const std::string what =
            exchange.Transfer.TooLarge
                ? "Reply larger than " + std::to_string(transport.MaxReplySize) + " bytes"
                : std::string("Reply too large for the memory available");
        throw EHttpProtocolError(static_cast<int>(status),
                                 what + " (" + WhereNow(exchange.Handle.get(), request) + ")",
                                 std::string());
    }
    // A status line shows that some response had arrived, so the refused scheme came from a
    // redirect. Without one the caller's own URL was at fault, and Fail reports "Invalid URL".
    if (result == CURLE_UNSUPPORTED_PROTOCOL && !exchange.Transfer.StatusLine.empty())
        throw EHttpTransportError("Redirect to a scheme other than https refused (" +
                                  Where(request.URL) + ")");
    if (result != CURLE_OK)
        Fail(result, WhereNow(exchange.Handle.get(), request), exchange.ErrorText);
    TReply reply = ReadReply(exchange, request);
    reply.MaxTextSize = transport.MaxReplySize;
    // Resolved now, while the handle still exists; a decoding failure may come much later, when
    // only the reply is left.
    reply.Origin = WhereNow(exchange.Handle.get(), request);
    return reply;
}

}  // namespace Http
