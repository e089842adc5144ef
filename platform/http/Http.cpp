#include "http/Http.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "text/Ascii.h"

namespace Http {
namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kSystemCABundle = "/etc/ssl/certs/ca-certificates.crt";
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
struct TStoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct TUrlFree {
    void operator()(CURLU* p) const { curl_url_cleanup(p); }
};
struct TCurlStrFree {
    void operator()(char* p) const { curl_free(p); }
};
using TCurl = std::unique_ptr<CURL, TCurlFree>;
using TMulti = std::unique_ptr<CURLM, TMultiFree>;
using TSlist = std::unique_ptr<curl_slist, TSlistFree>;
using TStore = std::unique_ptr<X509_STORE, TStoreFree>;

void GlobalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw EHttpTransportError("HTTP layer initialisation failed");
}

// ---- trust stores -------------------------------------------------------------------------

// A parsed store is kept per file for the process's life. The key includes the file's identity
// and modification time, so a file replaced at the same path is parsed afresh.
using TStoreKey = std::tuple<std::string, dev_t, ino_t, long long, long long, off_t>;

X509_STORE* TrustStore(const std::string& caFile) {
    const std::string path = caFile.empty() ? kSystemCABundle : caFile;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw EHttpTlsError("Cannot read the trust anchors (" + path + ")");
    const TStoreKey key{path,
                        st.st_dev,
                        st.st_ino,
                        static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec),
                        st.st_size};

    static std::mutex mutex;
    static std::map<TStoreKey, TStore> stores;
    std::lock_guard lock(mutex);
    auto it = stores.find(key);
    if (it != stores.end()) return it->second.get();

    TStore store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), path.c_str()) != 1)
        throw EHttpTlsError("Cannot read the trust anchors (" + path + ")");
    return stores.emplace(key, std::move(store)).first->second.get();
}

// Hands the shared store to the handle's TLS context; the context takes one reference.
CURLcode InstallStore(CURL*, void* sslCtx, void* userData) {
    auto* store = static_cast<X509_STORE*>(userData);
    if (X509_STORE_up_ref(store) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

// ---- one transfer -------------------------------------------------------------------------

struct TTransfer {
    std::string Body;
    std::string StatusLine;  // of the last response seen (the final one after redirects)
    TClock::time_point LastActivity = TClock::now();
    curl_off_t Uploaded = 0;
    curl_off_t Downloaded = 0;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    t->Body.append(data, size * count);
    t->LastActivity = TClock::now();
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        t->StatusLine = std::string(line);
    }
    t->LastActivity = TClock::now();
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<TTransfer*>(user);
    if (dlnow != t->Downloaded || ulnow != t->Uploaded) {
        t->Downloaded = dlnow;
        t->Uploaded = ulnow;
        t->LastActivity = TClock::now();
    }
    return 0;
}

template <typename T>
void Set(CURL* curl, CURLoption option, T value) {
    if (curl_easy_setopt(curl, option, value) != CURLE_OK)
        throw EHttpTransportError("HTTP request set-up failed");
}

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

std::string LowerCharset(const std::string& contentType) {
    const std::string lower = Text::LowerAscii(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = lower.substr(at + 8);
    value = value.substr(0, value.find(';'));
    const auto junk = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
    while (!value.empty() && junk(value.back())) value.pop_back();
    std::size_t start = 0;
    while (start < value.size() && junk(value[start])) ++start;
    return value.substr(start);
}

std::string Latin1ToUtf8(const std::string& bytes) {
    // Replies are mostly ASCII (JSON escapes what is not); those need no conversion.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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

TReply Perform(const TRequest& request) {
    GlobalInit();
    const TTransport transport = request.Transport ? *request.Transport : DefaultTransport();
    const std::string method = request.Method.empty() ? "GET" : request.Method;
    if (HasLineBreak(method) || method.find(' ') != std::string::npos)
        throw EHttpTransportError("Invalid request method");
    if (HasLineBreak(request.URL)) throw EHttpTransportError("Invalid URL");

    const bool https =
        request.URL.size() >= 8 && Text::SameTextAscii(request.URL.substr(0, 8), "https://");
    X509_STORE* store = https ? TrustStore(transport.CAFile) : nullptr;

    TCurl handle(curl_easy_init());
    if (!handle) throw EHttpTransportError("HTTP request set-up failed");
    CURL* curl = handle.get();
    TTransfer transfer;
    char errorText[CURL_ERROR_SIZE] = {};

    Set(curl, CURLOPT_ERRORBUFFER, errorText);
    Set(curl, CURLOPT_NOSIGNAL, 1L);
    Set(curl, CURLOPT_URL, request.URL.c_str());
    Set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(curl, CURLOPT_PATH_AS_IS, 1L);
    Set(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Set(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Set(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    Set(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    Set(curl, CURLOPT_FORBID_REUSE, 1L);
    Set(curl, CURLOPT_FRESH_CONNECT, 1L);
    Set(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    Set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The shared store replaces curl's own: no CA file or folder is parsed per handle.
    Set(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    Set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    if (store) {
        Set(curl, CURLOPT_SSL_CTX_FUNCTION, &InstallStore);
        Set(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store));
    }
    if (request.TimeOutMs > 0)
        Set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.TimeOutMs));

    Set(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    Set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    Set(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    Set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    Set(curl, CURLOPT_NOPROGRESS, 0L);
    Set(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    Set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));

    if (request.HasBody) {
        Set(curl, CURLOPT_POST, 1L);
        Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        Set(curl, CURLOPT_POSTFIELDS, request.Body.data());
    } else {
        Set(curl, CURLOPT_HTTPGET, 1L);
    }
    if (method != (request.HasBody ? "POST" : "GET"))
        Set(curl, CURLOPT_CUSTOMREQUEST, method.c_str());

    TSlist headers;
    auto append = [&headers](const std::string& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) throw EHttpTransportError("HTTP request set-up failed");
        headers.release();
        headers.reset(next);
    };
    bool hasContentType = false;
    for (const auto& [name, value] : request.Headers) {
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
            name.find(':') != std::string::npos)
            throw EHttpTransportError("Invalid request header");
        if (Text::SameTextAscii(name, "Content-Type")) hasContentType = true;
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    append("Expect:");  // no "100-continue" round trip before the body
    if (request.HasBody && !hasContentType) append("Content-Type:");  // no implicit form type
    Set(curl, CURLOPT_HTTPHEADER, headers.get());

    TSlist connectTo;
    if (!transport.ConnectTo.empty()) {
        if (HasLineBreak(transport.ConnectTo)) throw EHttpTransportError("Invalid connect-to");
        connectTo.reset(curl_slist_append(nullptr, transport.ConnectTo.c_str()));
        if (!connectTo) throw EHttpTransportError("HTTP request set-up failed");
        Set(curl, CURLOPT_CONNECT_TO, connectTo.get());
    }

    // The multi interface lets this loop watch the silence between bytes at a fine grain.
    TMulti multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        throw EHttpTransportError("HTTP request set-up failed");
    struct TDetach {
        CURLM* Multi;
        CURL* Easy;
        ~TDetach() { curl_multi_remove_handle(Multi, Easy); }
    } detach{multi.get(), curl};

    const auto silenceLimit = std::chrono::milliseconds(request.TimeOutMs);
    CURLcode result = CURLE_OK;
    transfer.LastActivity = TClock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            throw EHttpTransportError("HTTP transfer failed (" + Where(request.URL) + ")");
        if (running == 0) {
            int left = 0;
            CURLMsg* msg = nullptr;
            while ((msg = curl_multi_info_read(multi.get(), &left)) != nullptr)
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        int waitMs = kPollSliceMs;
        if (request.TimeOutMs > 0) {
            const auto silent = TClock::now() - transfer.LastActivity;
            if (silent >= silenceLimit) {
                curl_off_t connected = 0;
                curl_easy_getinfo(
                    curl, https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
                throw EHttpTimeout((connected > 0 ? "Read timed out (" : "Connection timed out (") +
                                   Where(request.URL) + ")");
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(silenceLimit - silent);
            waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, kPollSliceMs));
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK)
            throw EHttpTransportError("HTTP transfer failed (" + Where(request.URL) + ")");
    }
    if (result != CURLE_OK) Fail(result, Where(request.URL), errorText);

    TReply reply;
    long status = 0;
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK)
        throw EHttpTransportError("HTTP reply unreadable (" + Where(request.URL) + ")");
    reply.Status = static_cast<int>(status);
    reply.ContentType = contentType ? contentType : "";
    reply.Body = std::move(transfer.Body);

    const bool accepted =
        (reply.Status >= 200 && reply.Status <= 299) ||
        std::find(request.AcceptedStatuses.begin(), request.AcceptedStatuses.end(), reply.Status) !=
            request.AcceptedStatuses.end();
    if (!accepted)
        throw EHttpProtocolError(reply.Status, StatusText(reply.Status, transfer.StatusLine),
                                 std::move(reply.Body));

    const std::string charset = LowerCharset(reply.ContentType);
    reply.Text = (charset == "utf-8" || charset == "utf8") ? reply.Body : Latin1ToUtf8(reply.Body);
    return reply;
}

std::string Md5Hex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr) != 1)
        throw EHttpError("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 0x0F];
    }
    return hex;
}

std::string Base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // '=' only in the last two places, and nothing but '=' after the first one
            if (i + 2 < text.size()) return false;
            ++padding;
        } else if (!alpha || padding > 0) {
            return false;
        }
    }
    if (text.empty()) return true;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    decoded.resize(static_cast<std::size_t>(n) - padding);
    out = std::move(decoded);
    return true;
}

}  // namespace Http
