// The data service's request handling without a socket: the Authorization check on any header,
// and routes, queries and bodies from the input, sent either with that header or with one that
// passes the check so that routing and storage are reached. Every reply must be an envelope
// with the reply's own status, a status the service means to give, and headers free of CR/LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "FuzzInput.h"

#include "Auth.h"
#include "Routes.h"
#include "Seed.h"
#include "Catalogue.h"
#include "DatabasePool.h"
#include "ReplayMemory.h"
#include "http/Base64.h"
#include "http/DigestAuthenticator.h"
#include "http/Md5.h"
#include "json/Json.h"
#include "http/ServiceRealm.h"

namespace {

constexpr const char* kRealm = Http::ServiceRealm;
constexpr const char* kUser = "fuzz";
constexpr const char* kPassword = "s3cret";

struct World {
    std::string dir;
    std::unique_ptr<Mirdeva::DatabasePool> pool;
    std::unique_ptr<Mirdeva::ReplayMemory> replay;
    std::unique_ptr<Mirdeva::Authenticator> auth;
    std::unique_ptr<Mirdeva::Service> service;
    uint64_t requests = 0;

    World() {
        // Memory-backed when possible: every write is synced, and a disk would set the pace.
        char pattern[] = "/dev/shm/fuzz_service.XXXXXX";
        char fallback[] = "/tmp/fuzz_service.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) made = mkdtemp(fallback);
        if (!made) std::abort();
        dir = made;
        const std::string path = dir + "/mirdeva.db";
        {
            Mirdeva::Database db(path);
            Mirdeva::PrepareSchema(db);
            Mirdeva::SeedStore(db, "loja01", 3);
            Mirdeva::SetUser(db, kUser, kRealm, Http::DigestHA1(kUser, kRealm, kPassword));
        }
        pool = std::make_unique<Mirdeva::DatabasePool>(path, 1);
        replay = std::make_unique<Mirdeva::ReplayMemory>(path);
        auth = std::make_unique<Mirdeva::Authenticator>(
            kRealm,
            [this](const std::string& user) {
                auto db = pool->Acquire();
                return Mirdeva::UserHA1(*db, user, kRealm);
            },
            [this](const std::string& user, const std::string& cnonce, const std::string& nc) {
                return replay->Admit(user, cnonce, nc);
            },
            Mirdeva::ServerNonces(std::string(32, 'k'), Mirdeva::kDefaultNonceLifetime));
        service = std::make_unique<Mirdeva::Service>(*pool, *auth);
    }
    ~World() {
        service.reset();
        auth.reset();
        replay.reset();
        pool.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A Digest header in the client's form that proves the password; each one is new.
std::string ValidDigest(World& w, const std::string& method, const std::string& route) {
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08X", static_cast<unsigned>(++w.requests));
    const std::string cnonce = Http::Md5Hex("fuzz " + std::to_string(w.requests));
    const std::string ha1 = Http::DigestHA1(kUser, kRealm, kPassword);
    const std::string response = Http::DigestResponse(ha1, "", nc, cnonce, "auth", method, route);
    return "Digest username=" + Quoted(kUser) + ", realm=" + Quoted(kRealm) + ", nonce=\"\", " +
           "algorithm=\"MD5\", uri=" + Quoted(route) + ", qop=\"auth\", nc=" + nc +
           ", cnonce=" + Quoted(cnonce) + ", response=" + Quoted(response);
}

void CheckReply(const Mirdeva::Reply& reply) {
    switch (reply.status) {
        case 200:
        case 201:
        case 400:
        case 401:
        case 404:
        case 405:
        case 409: break;
        default: std::abort();  // 500 means an unexpected failure inside the service
    }
    const auto parsed = Json::ParseJSONValue(reply.body);
    const Json::TJSONObject* envelope = Json::AsObject(parsed.get());
    if (!envelope) std::abort();
    const Json::TJSONValue* success = envelope->GetValue("success");
    const Json::TJSONValue* status = envelope->GetValue("status");
    if (!success || !status || status->Value() != std::to_string(reply.status)) std::abort();
    if ((success->Kind() == Json::TJSONKind::True) != (reply.status < 300)) std::abort();
    for (const auto& [name, value] : reply.headers)
        if ((name + value).find_first_of("\r\n") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    // mode \0 header \0 method \0 route \0 base \0 body. Mode 0: the header parsers alone;
    // 1: the request with that header; 2: with a valid Digest header; 3: with valid Basic.
    // Base "0" sends the route as the whole target instead of under the base path.
    FuzzSupport::TFuzzInput in(data, size);
    const int64_t mode = static_cast<int64_t>(static_cast<uint64_t>(in.Integer()) % 4);
    std::string header = in.Field();

    if (mode == 0) {
        // The header parsers alone.
        (void)Mirdeva::ParseDigest(header);
        std::string decoded;
        (void)Http::Base64Decode(header, decoded);
        if (w.auth->Check(header, "GET", "/", std::string(Mirdeva::kBasePath) + "//") ==
            Mirdeva::AuthResult::Ok)
            std::abort();
        return 0;
    }

    const std::string method = in.Field();
    const std::string route = in.Field();
    const bool underBase = in.Field() != "0";
    const std::string target = underBase ? std::string(Mirdeva::kBasePath) + "/" + route : route;
    const std::string body = in.Rest();

    if (mode == 2) header = ValidDigest(w, method, route);
    if (mode == 3) header = "Basic " + Http::Base64Encode(std::string(kUser) + ":" + kPassword);

    const Mirdeva::Reply reply = w.service->Handle({method, target, header, body});
    CheckReply(reply);
    // A forged header reaches nothing: the route is unknown, the method never served, or 401.
    if (mode == 1 && reply.status != 401 && reply.status != 404 && reply.status != 405)
        std::abort();
    return 0;
}
