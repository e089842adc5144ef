#pragma once
// The service's routes under the base path, as a pure request -> reply step over the catalogue
// and the Authorization check; the HTTP server only carries bytes to and from it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Auth.h"
#include "Catalogue.h"
#include "DatabasePool.h"
#include "http/ServicePath.h"

namespace Mirdeva {

inline constexpr std::string_view kBasePath = Http::ServicePath;
inline constexpr std::string_view kServiceName = "mirdeva";
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

struct Incoming {
    std::string_view method;         // upper case, as sent
    std::string_view target;         // the request line's target, query text included
    std::string_view authorization;  // empty when the header is absent
    std::string_view body;
};

struct Reply {
    int status = 200;
    std::string body;                                          // always a response envelope
    std::vector<std::pair<std::string, std::string>> headers;  // fixed texts, never request data
};

// {"success":false,"status":N,"count":0,"message":...,"datatype":...,"data":[]}
std::string ErrorEnvelope(int status, std::string_view message, std::string_view datatype = "");

class Service {
public:
    Service(DatabasePool& pool, Authenticator& auth) : FPool(pool), FAuth(auth) {}

    // What the request line and header alone decide, before any of a body is read: the reply to
    // a request refused (a method never served, a target outside the base path, credentials
    // missing or refused), or none when the request has passed authentication and may go on.
    // A Digest header it admits is remembered as used, so each request is admitted once.
    std::optional<Reply> Admit(const Incoming& head);
    // Answers a request that Admit let through, body and all.
    Reply Answer(const Incoming& request);
    // Admit, then Answer: a whole request at once.
    Reply Handle(const Incoming& request);

private:
    // Finds the resource the route names and its handler for the method.
    Reply Route(const Incoming& request, std::string_view route);

    DatabasePool& FPool;
    Authenticator& FAuth;
};

}  // namespace Mirdeva
