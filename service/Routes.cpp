/*
 * Turns one HTTP request into one JSON reply. Handle runs Admit, which decides on method, base
 * path and credentials without looking at the body, and then Answer, which has Route split the
 * target, find the store on a pooled connection and look the handler up in kHandlers. Handlers
 * refuse by throwing EHttpError, and Guarded turns that and other standard exceptions into error
 * envelopes. Writes of records go through WriteEach, which parses the whole body first and then
 * works in one transaction.
 */
#include "Routes.h"

#include <charconv>
#include <iostream>
#include <optional>

#include "Errors.h"
#include "Catalogue.h"
#include "Product.h"
#include "http/Target.h"
#include "json/JsonWriter.h"

#ifndef MIRDEVA_VERSION
#define MIRDEVA_VERSION "0.0.0"
#endif

namespace Mirdeva {

namespace {

constexpr std::string_view kModel = "produtos";
constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMaxLimit = 1000;

using JsonWriter = Json::TJSONWriter;
// Replies keep the trace of a byte that was no UTF-8 instead of a '?' that reads as text.
constexpr Json::TMalformedUtf8 kMalformed = Json::TMalformedUtf8::Replacement;

// Leaves the object open: the caller still has to write "data", plus any keys of its own, and
// close with EndObject before Take.
void BeginEnvelope(JsonWriter& w, bool success, int status, std::size_t count,
                   std::string_view message, std::string_view datatype) {
    w.BeginObject();
    w.Key("success").Bool(success);
    w.Key("status").Int(status);
    w.Key("count").Int(static_cast<std::int64_t>(count));
    w.Key("message").String(message);
    w.Key("datatype").String(datatype);
}

// The parts are views into s, so they live no longer than its text. Empty parts are kept and there
// is at least one: "a//b" gives "a", "" and "b", and an empty s gives one empty part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A decimal number of digits only; leading zeros are allowed ("0042" is 42).
std::optional<std::int64_t> ParseDecimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // from_chars would take a leading minus, so the digit test is what keeps the result
    // non-negative.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits alone can still overflow: 9223372036854775808 is one past the int64 range, sets ec
    // and counts as no number.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The last pair with the name wins, but each such pair has to be valid: "limit=5&limit=7" gives 7,
// while "limit=x&limit=7" is refused at the first pair.
std::int64_t QueryNumber(std::string_view query, std::string_view name, std::int64_t fallback) {
    if (query.empty()) return fallback;
    std::optional<std::int64_t> found;
    for (std::string_view pair : Split(query, '&')) {
        const std::size_t eq = pair.find('=');
        // Without a '=' the whole pair is the name and its value is empty, so a bare "limit" gets
        // the 400, not the fallback.
        if (Http::PercentDecoded(pair.substr(0, eq), true) != name) continue;
        const std::string value = eq == std::string_view::npos
                                      ? std::string()
                                      : Http::PercentDecoded(pair.substr(eq + 1), true);
        found = ParseDecimal(value);
        if (!found)
            throw EHttpError(400, "\"" + std::string(name) + "\" must be a non-negative integer");
    }
    return found.value_or(fallback);
}

Reply Envelope(int status, std::string body) { return Reply{status, std::move(body), {}}; }

Reply WrittenRecords(int status, std::string_view message, const std::vector<Product>& records) {
    JsonWriter w(kMalformed);
    BeginEnvelope(w, true, status, records.size(), message, kModel);
    w.Key("data").BeginArray();
    for (const Product& p : records) WriteProduct(w, p);
    w.EndArray().EndObject();
    return Envelope(status, w.Take());
}

// The two vectors run in parallel: given[i] tells which fields records[i] carried in the body, so
// a field left out can be told from one sent with its default value.
struct WriteBody {
    std::vector<Product> records;
    std::vector<FieldSet> given;
};

// {"message": "...", "data": [records]}; every record is checked before anything is written.
WriteBody ParseWriteBody(std::string_view body) {
    std::string why;
    const auto doc = ParseJsonText(body, why);
    if (!doc) throw EHttpError(400, "the body is " + why);
    const Json::TJSONObject* object = Json::AsObject(doc.get());
    if (!object) throw EHttpError(400, "the body must be a JSON object");
    const Json::TJSONArray* data = Json::AsArray(object->GetValue("data"));
    if (!data) throw EHttpError(400, "the body must have a \"data\" array");
    const Json::TJSONValue* message = object->GetValue("message");
    if (message && message->Kind() != Json::TJSONKind::String)
        throw EHttpError(400, "\"message\" must be a string");
    WriteBody out;
    for (std::size_t i = 0; i < data->Count(); ++i) {
        const Json::TJSONValue& record = data->Items(i);
        Product p;
        FieldSet given;
        ReadProduct(record, p, given);
        if (given.test(static_cast<std::size_t>(Field::Id)) && p.id < 0)
            throw EHttpError(400, "\"id\" must not be negative");
        out.records.push_back(std::move(p));
        out.given.push_back(given);
    }
    return out;
}

// Names the same methods as the list in Served. The two have to change together, as Admit sends
// this text in the Allow header when Served says no.
constexpr const char* kServedMethods = "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS";

bool Served(std::string_view method) {
    for (std::string_view m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        if (method == m) return true;
    return false;
}

bool HasId(const FieldSet& given) { return given.test(static_cast<std::size_t>(Field::Id)); }

// What a route names: the service itself, a store's products, or one product of a store.
enum class Resource { Service, Products, Product };

// One request on its resource. The store and its connection are there for the products and a
// product; the id for a product.
struct Call {
    const Incoming& request;
    Resource resource;
    std::string_view query;
    // Points to the connection Route holds while the handler runs. It stays null for
    // Resource::Service, so handlers of that resource must not use it.
    Database* db = nullptr;
    std::int64_t store = 0;
    std::int64_t id = 0;
};

using HandlerFn = Reply (*)(const Call&);

struct Handler {
    Resource resource;
    std::string_view method;
    HandlerFn run;
};

Reply ServiceGet(const Call&) {
    JsonWriter w(kMalformed);
    BeginEnvelope(w, true, 200, 0, std::string(kServiceName) + " " MIRDEVA_VERSION " (Kelvoro v2)",
                  kServiceName);
    w.Key("data").BeginArray().EndArray().EndObject();
    return Envelope(200, w.Take());
}

Reply ProductsGet(const Call& c) {
    // A limit above the cap is lowered, not refused: limit=5000 becomes 1000, and the reply
    // reports 1000.
    const std::int64_t limit = std::min(QueryNumber(c.query, "limit", kDefaultLimit), kMaxLimit);
    const std::int64_t offset = QueryNumber(c.query, "offset", 0);
    const auto products = ListProducts(*c.db, c.store, limit, offset);
    JsonWriter w(kMalformed);
    BeginEnvelope(w, true, 200, products.size(), "ok", kModel);
    w.Key("offset").Int(offset).Key("limit").Int(limit);
    w.Key("data").BeginObject().Key(kModel).BeginArray();
    for (const Product& p : products) WriteProduct(w, p);
    w.EndArray().EndObject().EndObject();
    return Envelope(200, w.Take());
}

// Every record of the body through `write`, in one transaction: all of them are written, or
// (when one throws) none.
template <class Write>
std::vector<Product> WriteEach(const Call& c, Write write) {
    // Parsed before the transaction opens, so a malformed record late in the body is refused
    // before any write starts.
    WriteBody body = ParseWriteBody(c.request.body);
    std::vector<Product> written;
    Transaction t(*c.db);
    for (std::size_t i = 0; i < body.records.size(); ++i)
        written.push_back(write(body.records[i], body.given[i]));
    t.Commit();
    return written;
}

void RequireId(const FieldSet& given) {
    // Thrown from inside WriteEach's loop, so a second record without an id also undoes the first.
    if (!HasId(given)) throw EHttpError(400, "every record needs an \"id\"");
}

// A POST never replaces a record; PUT does.
Reply ProductsPost(const Call& c) {
    return WrittenRecords(201, "created", WriteEach(c, [&](Product& p, const FieldSet& given) {
                              if (!HasId(given)) {
                                  // Looked up for each record without an id, after the records
                                  // before it were inserted, not once for the batch.
                                  const auto next = NextProductId(*c.db, c.store);
                                  if (!next) throw EHttpError(409, "no free id");
                                  p.id = *next;
                              }
                              if (!InsertProduct(*c.db, c.store, p))
                                  throw EHttpError(
                                      409, "product " + std::to_string(p.id) + " already exists");
                              return p;
                          }));
}

Reply ProductsPut(const Call& c) {
    return WrittenRecords(200, "saved", WriteEach(c, [&](Product& p, const FieldSet& given) {
                              RequireId(given);
                              // Saves the record as parsed and uses `given` for the id alone,
                              // whereas PATCH starts from the stored record.
                              SaveProduct(*c.db, c.store, p);
                              return p;
                          }));
}

Reply ProductsPatch(const Call& c) {
    return WrittenRecords(200, "updated", WriteEach(c, [&](Product& p, const FieldSet& given) {
                              RequireId(given);
                              // Read inside the transaction, so an id listed twice in one body is
                              // patched twice, the second time on top of the first result.
                              auto current = GetProduct(*c.db, c.store, p.id);
                              if (!current)
                                  throw EHttpError(
                                      404, "product " + std::to_string(p.id) + " not found");
                              MergeProduct(p, given, *current);
                              SaveProduct(*c.db, c.store, *current);
                              return *current;
                          }));
}

Reply ProductGet(const Call& c) {
    const auto product = GetProduct(*c.db, c.store, c.id);
    if (!product) throw EHttpError(404, "product not found");
    JsonWriter w(kMalformed);
    BeginEnvelope(w, true, 200, 1, "ok", kModel);
    w.Key("data").BeginObject().Key(kModel).BeginArray();
    WriteProduct(w, *product);
    w.EndArray().EndObject().EndObject();
    return Envelope(200, w.Take());
}

Reply ProductDelete(const Call& c) {
    Transaction t(*c.db);
    const auto product = GetProduct(*c.db, c.store, c.id);
    if (!product) throw EHttpError(404, "product not found");
    DeleteProduct(*c.db, c.store, c.id);
    t.Commit();
    return WrittenRecords(200, "deleted", {*product});
}

Reply Options(const Call& c);

// Each resource's verbs, in the order OPTIONS lists them. HEAD is answered as GET.
constexpr Handler kHandlers[] = {
    {Resource::Service, "GET", ServiceGet},       {Resource::Service, "OPTIONS", Options},
    {Resource::Products, "GET", ProductsGet},     {Resource::Products, "POST", ProductsPost},
    {Resource::Products, "PUT", ProductsPut},     {Resource::Products, "PATCH", ProductsPatch},
    {Resource::Products, "OPTIONS", Options},     {Resource::Product, "GET", ProductGet},
    {Resource::Product, "DELETE", ProductDelete}, {Resource::Product, "OPTIONS", Options},
};

// Walks the table instead of keeping a list, so a new row in kHandlers shows up here by itself. A
// single product gives "GET, DELETE, OPTIONS" and a count of 3.
Reply Options(const Call& c) {
    const std::string_view datatype = c.resource == Resource::Service ? kServiceName : kModel;
    std::string allow;
    std::size_t count = 0;
    for (const Handler& h : kHandlers) {
        if (h.resource != c.resource) continue;
        if (!allow.empty()) allow += ", ";
        allow += h.method;
        ++count;
    }
    JsonWriter w(kMalformed);
    BeginEnvelope(w, true, 200, count, allow, datatype);
    w.Key("data").BeginObject().Key(datatype).BeginArray();
    for (const Handler& h : kHandlers)
        if (h.resource == c.resource) w.BeginObject().Key("method").String(h.method).EndObject();
    w.EndArray().EndObject().EndObject();
    Reply r = Envelope(200, w.Take());
    r.headers.emplace_back("Allow", allow);
    return r;
}

HandlerFn Find(Resource resource, std::string_view method) {
    for (const Handler& h : kHandlers)
        if (h.resource == resource && h.method == method) return h.run;
    throw EHttpError(405, "method not allowed");
}

}  // namespace

std::string ErrorEnvelope(int status, std::string_view message, std::string_view datatype) {
    JsonWriter w(kMalformed);
    BeginEnvelope(w, false, status, 0, message, datatype);
    w.Key("data").BeginArray().EndArray().EndObject();
    return w.Take();
}

namespace {

// Every failure of a step becomes its envelope; storage failures are logged, not shown.
template <class Step>
auto Guarded(Step step) -> decltype(step()) {
    // The result keeps the step's own type. In Admit that is an optional, and a Reply returned
    // from a catch fills it, so a failure while checking credentials refuses the request instead
    // of letting it pass.
    try {
        return step();
    } catch (const EHttpError& e) {
        return Envelope(e.Status(), ErrorEnvelope(e.Status(), e.Message()));
    } catch (const EStorageError& e) {
        std::cerr << "mirdeva: " << e.Message() << std::endl;
        return Envelope(500, ErrorEnvelope(500, "storage error"));
    } catch (const std::exception&) {
        return Envelope(500, ErrorEnvelope(500, "internal error"));
    }
}

// The route: the target after the base path and its "/"; none for a target outside it.
std::optional<std::string_view> RouteOf(std::string_view target) {
    // The size test comes first because the last test reads the character after the base path.
    // That character must be a slash: for a base of "/x", "/x/standard/a" gives "standard/a",
    // while "/x" and "/xy/a" give none.
    if (target.size() <= kBasePath.size() || target.substr(0, kBasePath.size()) != kBasePath ||
        target[kBasePath.size()] != '/')
        return std::nullopt;
    return target.substr(kBasePath.size() + 1);
}

}  // namespace

std::optional<Reply> Service::Admit(const Incoming& head) {
    return Guarded([&]() -> std::optional<Reply> {
        if (!Served(head.method)) {
            Reply r = Envelope(405, ErrorEnvelope(405, "method not allowed"));
            r.headers.emplace_back("Allow", kServedMethods);
            return r;
        }
        const auto route = RouteOf(head.target);
        if (!route) return Envelope(404, ErrorEnvelope(404, "not found"));
        const AuthResult auth =
            head.authorization.empty()
                ? AuthResult::Missing
                : FAuth.Check(head.authorization, head.method, *route, head.target);
        if (auth == AuthResult::Ok) return std::nullopt;
        const char* why = auth == AuthResult::Missing  ? "authorization required"
                          : auth == AuthResult::Replay ? "request replayed"
                          : auth == AuthResult::Stale  ? "nonce expired"
                                                       : "invalid credentials";
        Reply r = Envelope(401, ErrorEnvelope(401, why));
        // Only an expired nonce is flagged as stale; in Digest authentication that tells the
        // client to retry with a new nonce without asking for the password again.
        r.headers.emplace_back("WWW-Authenticate", FAuth.Challenge(auth == AuthResult::Stale));
        return r;
    });
}

// Does not check credentials itself, so Admit has to come first. A target outside the base path
// becomes the empty route, which Route answers with 404.
Reply Service::Answer(const Incoming& request) {
    return Guarded([&] { return Route(request, RouteOf(request.target).value_or("")); });
}

Reply Service::Handle(const Incoming& request) {
    if (auto refusal = Admit(request)) return std::move(*refusal);
    return Answer(request);
}

Reply Service::Route(const Incoming& request, std::string_view route) {
    const std::size_t q = route.find('?');
    const std::string_view path = route.substr(0, q);
    const std::string_view query =
        q == std::string_view::npos ? std::string_view() : route.substr(q + 1);
    // HEAD runs the GET handler, and the reply still holds the full body.
    const std::string_view method = request.method == "HEAD" ? "GET" : request.method;

    // Answered before the pool is used, so this resource needs no database connection.
    if (path == "/") return Find(Resource::Service, method)({request, Resource::Service, query});

    // Each segment is decoded once, as the client encoded it: "loj%C3%A3o" names the store
    // lojão, and "%2541" the text "%41".
    std::vector<std::string> parts;
    // Splitting before decoding keeps an escaped slash ("%2F") from starting a new segment.
    for (std::string_view segment : Split(path, '/')) {
        auto decoded = Http::PercentDecodedSegment(segment);
        if (!decoded) throw EHttpError(400, "the route holds a malformed or NUL escape");
        parts.push_back(std::move(*decoded));
    }
    // standard/a/produtos has three parts and names the list; standard/a/produtos/42 has four and
    // names a product. A trailing slash adds an empty fourth part, which fails as an id with 400.
    if (parts.size() < 3 || parts.size() > 4 || parts[0] != "standard" || parts[1].empty() ||
        parts[2].empty())
        throw EHttpError(404, "not found");
    Call call{request, parts.size() == 4 ? Resource::Product : Resource::Products, query};
    if (call.resource == Resource::Product) {
        const auto id = ParseDecimal(parts[3]);
        if (!id) throw EHttpError(400, "the id must be a decimal integer");
        call.id = *id;
    }
    // This and the id are checked before a connection is taken from the pool, so a bad route does
    // not occupy one.
    if (parts[2] != kModel) throw EHttpError(404, "unknown model");

    auto conn = FPool.Acquire();
    const auto store = FindStore(*conn, parts[1]);
    if (!store) throw EHttpError(404, "unknown store");
    // conn has to stay in scope until the handler returns, since call.db points to what it holds.
    call.db = &*conn;
    call.store = *store;
    // The method is looked up after the store, so an unknown store gives 404 whatever the method.
    return Find(call.resource, method)(call);
}

}  // namespace Mirdeva
