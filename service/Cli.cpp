/*
 * Turns the command line into one of four actions: serving, adding a user, seeding or importing.
 * RunMain declares the commands, has CLI11 fill them, and passes the chosen one's Args to its
 * handler, which opens the catalogue only once its other arguments have passed. Failures travel up
 * as exceptions and become a message and an exit code in RunMain, or in OnTerminate when nothing
 * catches them. Serving depends on its order of steps: schema first, then the objects that refer
 * to one another, then the signal mask, and only then the threads.
 */
#include "Cli.h"

#include <chrono>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "Auth.h"
#include "Catalogue.h"
#include "DataFolder.h"
#include "DatabasePool.h"
#include "Errors.h"
#include "Import.h"
#include "ReplayMemory.h"
#include "Seed.h"
#include "Server.h"
#include "http/DigestAuthenticator.h"
#include "http/ServiceRealm.h"
#include "text/Utf8.h"

namespace Mirdeva {

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8443";
// Counted in bytes, not letters: a name made of two-byte UTF-8 letters can have 64 of them.
constexpr std::size_t kMaxNameBytes = 128;

const char* const kUsage =
    "usage:\n"
    "  mirdeva serve --data DIR [--listen HOST:PORT] --cert FILE --key FILE [--realm REALM] "
    "[--threads N] [limits]\n"
    "  mirdeva user add --data DIR NAME [--realm REALM]   (password on standard input)\n"
    "  mirdeva seed --data DIR --store NAME --count N\n"
    "  mirdeva import --data DIR --store NAME FILE\n"
    "exit codes: 0 done; 1 the command failed (certificate, port, database, file); 2 bad\n"
    "arguments; 3 internal error (out of memory, a fault in mirdeva). Each failure is one line\n"
    "on standard error.";

// Holds only the options that were really given, so a lookup in the map tells a default from a
// value typed by the user.
struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;

    std::string Get(const std::string& name, const std::string& fallback = {}) const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    // An option given with empty text counts as missing here, while Get would return the empty
    // text.
    std::string Required(const std::string& name) const {
        auto it = options.find(name);
        if (it == options.end() || it->second.empty())
            throw EUsageError("--" + name + " is required");
        return it->second;
    }
};

// One command's options as CLI11 collects them; each may be given once, with a value.
// Unknown options are left over rather than refused, so that the message can name them.
class Command {
public:
    // CLI11 keeps references to the values in FValues and to FPositional and writes through them
    // while parsing. Map elements stay in place as more are added, so those references hold, but
    // the object must stay where it was built and outlive the parse: a copy would not receive the
    // values.
    Command(CLI::App& parent, const char* name, const char* description,
            std::initializer_list<std::pair<const char*, const char*>> options)
        : FApp(parent.add_subcommand(name, description)) {
        FApp->allow_extras();
        for (const auto& [option, help] : options)
            FApp->add_option(std::string("--") + option, FValues[option], help);
        FApp->add_option("args", FPositional, "names and files the command takes");
    }

    CLI::App* App() const noexcept { return FApp; }
    bool Chosen() const { return FApp->parsed(); }

    // Meaningful only after the parse.
    Args Collect() const {
        Args args;
        for (const std::string& extra : FApp->remaining())
            if (extra.rfind("-", 0) == 0) throw EUsageError("unknown option " + extra);
        // FValues has an entry for every declared option, given or not, so the count decides which
        // ones are passed on.
        for (const auto& [name, value] : FValues)
            if (FApp->get_option("--" + name)->count() > 0) args.options.emplace(name, value);
        args.positional = FPositional;
        return args;
    }

private:
    CLI::App* FApp;
    std::map<std::string, std::string> FValues;
    std::vector<std::string> FPositional;
};

// A name that ends up in a route segment, a Digest item or a WWW-Authenticate header.
void CheckName(const std::string& what, const std::string& name, const char* forbidden) {
    if (name.empty()) throw EUsageError(what + " must not be empty");
    if (name.size() > kMaxNameBytes) throw EUsageError(what + " is too long");
    if (!Text::ValidUtf8(name)) throw EUsageError(what + " is not valid UTF-8");
    // Read as unsigned, the bytes of letters beyond ASCII are 128 or more and pass; as signed
    // values they could fall below 32 and be refused.
    for (unsigned char c : name)
        if (c < 32 || c == 127 ||
            std::string_view(forbidden).find(static_cast<char>(c)) != std::string_view::npos)
            throw EUsageError(what + " must not contain control characters or any of " + forbidden);
}

std::string DatabasePath(const Args& args) { return PrepareDataFolder(args.Required("data")); }

// Both bounds are allowed values. from_chars skips no blanks and takes no plus sign, and it
// reports empty or overflowing text through ec. It stops quietly at the first foreign character,
// so "80a" gives 80 and is refused only by the test that the end was reached.
std::int64_t ParseCount(const std::string& text, const std::string& what, std::int64_t min,
                        std::int64_t max) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw EUsageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max));
    return value;
}

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8443" gives host
// "::1" and port 8443. An empty host, as in ":8443", is refused.
void ParseListen(const std::string& text, ServerOptions& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw EUsageError("--listen must be HOST:PORT");
    options.host = text.substr(0, colon);
    if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
        options.host = options.host.substr(1, options.host.size() - 2);
    options.port = static_cast<int>(ParseCount(text.substr(colon + 1), "the port", 0, 65535));
}

// A whole number option within bounds, or Fallback when it is not given.
std::size_t SizeOption(const Args& args, const std::string& name, std::size_t fallback,
                       std::int64_t min, std::int64_t max) {
    if (!args.options.count(name)) return fallback;
    return static_cast<std::size_t>(ParseCount(args.Get(name), "--" + name, min, max));
}

// Takes whole seconds from 1 to 3600 and returns them as milliseconds, so "5" becomes 5000.
std::chrono::milliseconds SecondsOption(const Args& args, const std::string& name,
                                        std::chrono::milliseconds fallback) {
    if (!args.options.count(name)) return fallback;
    return std::chrono::seconds(ParseCount(args.Get(name), "--" + name, 1, 3600));
}

// Each option falls back to the value already in the structure, so the defaults live with
// ServerOptions and not here. The shifted bounds are 1048576 bytes for the header and 1073741824
// for the body.
void ParseLimits(const Args& args, ServerOptions& options) {
    RequestLimits& r = options.request;
    r.headerBytes = SizeOption(args, "max-header-bytes", r.headerBytes, 1024, 1 << 20);
    r.headerLines = SizeOption(args, "max-header-lines", r.headerLines, 1, 10000);
    r.bodyBytes = SizeOption(args, "max-body-bytes", r.bodyBytes, 1024, 1 << 30);
    ConnectionLimits& c = options.connection;
    c.handshake = SecondsOption(args, "handshake-timeout", c.handshake);
    c.header = SecondsOption(args, "header-timeout", c.header);
    c.body = SecondsOption(args, "body-timeout", c.body);
    c.connections = SizeOption(args, "max-connections", c.connections, 1, 100000);
    c.perAddress = SizeOption(args, "max-per-address", c.perAddress, 1, 100000);
}

// Every connection is a descriptor: take what the hard limit allows.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. If either call
    // fails, the service simply goes on with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The schema comes first, so a file of unknown version is refused before the slower check. Only
// serving asks for that check, which reads through the database.
std::unique_ptr<Database> OpenCatalogue(const Args& args, bool checkIntegrity) {
    auto db = std::make_unique<Database>(DatabasePath(args));
    PrepareSchema(*db);
    if (checkIntegrity) CheckIntegrity(*db);
    return db;
}

int Serve(const Args& args, std::ostream& out) {
    ServerOptions options;
    ParseListen(args.Get("listen", kDefaultListen), options);
    options.certFile = args.Required("cert");
    options.keyFile = args.Required("key");
    const std::string realm = args.Get("realm", Http::ServiceRealm);
    CheckName("the realm", realm, "\"\\");
    if (args.options.count("threads"))
        options.threads =
            static_cast<std::size_t>(ParseCount(args.Get("threads"), "--threads", 1, 1024));
    ParseLimits(args, options);
    const auto nonceLifetime = std::chrono::duration_cast<std::chrono::seconds>(
        SecondsOption(args, "nonce-lifetime", kDefaultNonceLifetime));
    if (!args.positional.empty())
        throw EUsageError("unexpected argument " + args.positional.front());

    const std::string path = DatabasePath(args);
    // The returned connection is dropped at the end of this statement, before the pool is made on
    // the same path.
    OpenCatalogue(args, true);  // schema and integrity, before anything is served
    DatabasePool pool(path, ServerThreads(options.threads));
    ReplayMemory replay(path);
    // The lookups refer to pool and replay without owning them. Locals are destroyed in reverse
    // order, so both must be declared before auth to outlive it.
    Authenticator auth(
        realm,
        [&pool, realm](const std::string& user) {
            auto db = pool.Acquire();
            return UserHA1(*db, user, realm);
        },
        [&replay](const std::string& user, const std::string& cnonce, const std::string& nc) {
            return replay.Admit(user, cnonce, nc);
        },
        ServerNonces(ServerNonces::LoadOrCreateKey(args.Required("data") + "/" + kNonceKeyFile),
                     nonceLifetime));
    Service service(pool, auth);
    HttpsServer server(service, options);
    RaiseDescriptorLimit();

    // Every thread made from here on inherits the blocked set; one thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // SIGUSR1 is blocked as well, so that the one sent after Run waits for sigwait; unblocked, its
    // default action would end the process.
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // Comes before the waiter thread is made: were Bind to throw with that thread running,
    // destroying the unjoined std::thread would call std::terminate.
    const int port = server.Bind();
    // Stop is called from an ordinary thread rather than a signal handler, so it is not held to
    // the few functions a handler may use.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig != SIGUSR1) server.Stop();  // SIGUSR1: serving ended some other way
    });
    // Puts back the brackets ParseListen removed, so that "::1" prints as "[::1]:8443".
    const std::string host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    // Shows the port Bind returned, which matters when 0 was asked for. std::endl flushes, so a
    // program reading through a pipe gets the line at once.
    out << "listening on " << host << ":" << port << std::endl;
    server.Run();
    // Wakes the waiter if no signal has ended its wait. If Stop was what ended Run, the thread is
    // already past sigwait and the blocked signal does nothing; its handle stays valid until the
    // join.
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    return 0;
}

int UserAdd(const Args& args, std::istream& in, std::ostream& out) {
    if (args.positional.size() != 1) throw EUsageError("user add takes one user name");
    const std::string& name = args.positional.front();
    // The colon is refused because Basic credentials are split at their first colon, which would
    // cut such a name short.
    CheckName("the user name", name, ":\"\\");
    const std::string realm = args.Get("realm", Http::ServiceRealm);
    CheckName("the realm", realm, "\"\\");
    std::string password;
    // Only the first line counts as the password; a carriage return left by a CRLF line end is
    // removed below.
    if (!std::getline(in, password)) throw EUsageError("no password on standard input");
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw EUsageError("the password must not be empty");
    // The hash covers the name and the realm too, so the entry works only when serving under this
    // same realm.
    const std::string ha1 = Http::DigestHA1(name, realm, password);
    std::fill(password.begin(), password.end(), '\0');
    auto db = OpenCatalogue(args, false);
    // Replaces an existing entry for the name and realm, so the same command also changes a
    // password.
    SetUser(*db, name, realm, ha1);
    out << "user " << name << " saved for realm " << realm << std::endl;
    return 0;
}

int Seed(const Args& args, std::ostream& out) {
    const std::string store = args.Required("store");
    // The store name becomes one segment of a route, so characters that would end, split or escape
    // that segment are refused.
    CheckName("the store name", store, "/?#% ");
    const std::int64_t count = ParseCount(args.Required("count"), "--count", 2, 10'000'000);
    if (!args.positional.empty())
        throw EUsageError("unexpected argument " + args.positional.front());
    auto db = OpenCatalogue(args, false);
    SeedStore(*db, store, count);
    out << "seeded " << count << " products into store " << store << std::endl;
    return 0;
}

int Import(const Args& args, std::ostream& out) {
    const std::string store = args.Required("store");
    CheckName("the store name", store, "/?#% ");
    if (args.positional.size() != 1) throw EUsageError("import takes one file");
    // The whole file is read before the data folder is touched, so a failure in reading it leaves
    // the catalogue as it was.
    const auto products = ReadCatalogueFile(args.positional.front());
    auto db = OpenCatalogue(args, false);
    ImportProducts(*db, store, products);
    out << "imported " << products.size() << " products into store " << store << std::endl;
    return 0;
}

}  // namespace

int RunMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app("mirdeva: the stand-in data service", "mirdeva");
    app.set_version_flag("--version", "mirdeva " MIRDEVA_VERSION);
    // Leaves an unknown command among the remaining words, from which the message at the end takes
    // its name.
    app.allow_extras();
    app.footer(kUsage);
    // The figures in brackets are help text only and set nothing; they must be kept in step with
    // the defaults in the option structures.
    const Command serve(
        app, "serve", "serve the catalogue over HTTPS",
        {{"data", "data directory"},
         {"listen", "HOST:PORT to listen on (port 0 picks one)"},
         {"cert", "certificate chain file (PEM)"},
         {"key", "private key file (PEM)"},
         {"realm", "Digest realm"},
         {"threads", "threads serving the connections"},
         {"max-header-bytes", "request line and header, in bytes (16384)"},
         {"max-header-lines", "header lines of a request (100)"},
         {"max-body-bytes", "request body, in bytes (1048576)"},
         {"handshake-timeout", "seconds for the TLS handshake (5)"},
         {"header-timeout", "seconds for the whole request header (10)"},
         {"body-timeout", "seconds for the whole request body (30)"},
         {"max-connections", "connections at once (1024)"},
         {"max-per-address", "connections at once from one address (64)"},
         {"nonce-lifetime", "seconds a Digest challenge's nonce is good for (300)"}});
    CLI::App* user = app.add_subcommand("user", "manage users");
    user->allow_extras();
    const Command userAdd(*user, "add", "add or replace a user (password on standard input)",
                          {{"data", "data directory"}, {"realm", "Digest realm"}});
    const Command seed(
        app, "seed", "write a sample catalogue",
        {{"data", "data directory"}, {"store", "store name"}, {"count", "number of products"}});
    const Command import(app, "import", "load products from a JSON or CSV file",
                         {{"data", "data directory"}, {"store", "store name"}});
    try {
        // The inner try exists because an exception thrown from a handler is not caught by the
        // handlers beside it; the EUsageError made here has to reach the outer ones.
        try {
            app.parse(argc, argv);
        } catch (const CLI::ArgumentMismatch& e) {
            // "--data: At Most 1 required but received 2", "--data: 1 required TEXT missing"
            const std::string what = e.what();
            // The text before the colon is the option, so the two samples become "--data given
            // twice" and "--data needs a value".
            const std::string option = what.substr(0, what.find(':'));
            throw EUsageError(option + (what.find("At Most") != std::string::npos
                                            ? " given twice"
                                            : " needs a value"));
        }
        if (serve.Chosen()) return Serve(serve.Collect(), out);
        if (userAdd.Chosen()) return UserAdd(userAdd.Collect(), in, out);
        if (seed.Chosen()) return Seed(seed.Collect(), out);
        if (import.Chosen()) return Import(import.Collect(), out);
        // Reached when no complete command was chosen. "mirdeva user" without "add" reports user
        // as unknown, a stray word reports itself, and an empty command line reports that no
        // command was given.
        const std::string command = user->parsed()            ? "user"
                                    : app.remaining().empty() ? ""
                                                              : app.remaining().front();
        err << "mirdeva: " << (command.empty() ? "no command given" : "unknown command " + command)
            << "\n"
            << kUsage << std::endl;
        return kExitUsage;
    } catch (const CLI::Success& e) {
        // In CLI11 Success is itself a ParseError, so this handler must stand before the next one,
        // or --help would end as a usage error.
        return app.exit(e, out, err);  // --help or --version
    } catch (const CLI::ParseError& e) {
        err << "mirdeva: " << e.what() << std::endl;
        return kExitUsage;
    } catch (...) {
        // Takes the EUsageError exceptions thrown by the handlers along with everything else, so
        // the exit code is chosen by ReportFailure.
        return ReportFailure(std::current_exception(), err);
    }
}

// Has the form std::set_terminate takes. An exception is present when one escaped uncaught, and
// absent when, for example, a joinable thread was destroyed. _Exit leaves without running
// destructors or exit handlers, which could block on threads still at work.
void OnTerminate() noexcept {
    if (const std::exception_ptr failure = std::current_exception())
        std::_Exit(ReportFailure(failure, std::cerr));
    std::cerr << "mirdeva: internal error: terminated" << std::endl;
    std::_Exit(kExitInternal);
}

}  // namespace Mirdeva
