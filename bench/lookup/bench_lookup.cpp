// From the Enter key in the label window's code box to its confirmation box being shown, against
// the least any client must do for the same answer: one bare libcurl GET of the same route over
// a fresh TLS connection, with its Authorization header.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "BenchCommon.h"
#include "MessageBoxes.h"
#include "TestServer.h"
#include "UPrincipal.h"
#include "http/DigestAuthenticator.h"

#ifdef MIRDEVA_BINARY
#include "MirdevaProcess.h"
#include "http/ServiceRealm.h"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Names the same product code that BM_LookUp types into the window, so both sides ask for one
// product.
const std::string Route = "standard/loja01/produtos/3030018";
// These credentials go into the ini file and the bare request's digest, and into the service's
// catalogue when the real binary runs; all of them must agree.
const std::string User = "operador";
const std::string Password = "b3nch-s3gr3d0";

// The service on loopback, and what a client needs to reach it.
struct TService {
    std::string CAFile;
    int Port = 0;
    // Holds the ini files and, with the real binary, its keys and data; StopService deletes it
    // whole.
    std::string Dir;
#ifdef MIRDEVA_BINARY
    std::unique_ptr<MirdevaTest::Server> Mirdeva;
    TestSupport::TPki Pki;
#else
    std::unique_ptr<TestSupport::TTestServer> Server;
#endif
};

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode is narrowed to the owner, as one of the files carries a password.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

std::unique_ptr<TService>& ServiceHolder() {
    // Kept apart from Service() so that StopService can look at the holder without starting a
    // service.
    static std::unique_ptr<TService> holder;
    return holder;
}

TService& Service() {
    // Started on first use and then reused, since Google Benchmark may call a benchmark function
    // several times while it settles the iteration count. The holder is filled only at the end,
    // once everything is set up.
    std::unique_ptr<TService>& service = ServiceHolder();
    if (service == nullptr) {
        auto s = std::make_unique<TService>();
        s->Dir = TestSupport::TempDir("quorvel-bench-lookup-");
#ifdef MIRDEVA_BINARY
        s->Pki = TestSupport::MakePki(s->Dir + "/pki");
        const std::string data = s->Dir + "/data";
        const std::string binary = MIRDEVA_BINARY;
        const std::string failure =
            MirdevaTest::MakeCatalogue({.dataDir = data, .user = User, .password = Password});
        // An empty string means success; anything else is the reason for the failure.
        if (!failure.empty()) {
            std::fprintf(stderr, "bench_lookup: cannot prepare the service's data: %s\n",
                         failure.c_str());
            std::abort();
        }
        s->Mirdeva = std::make_unique<MirdevaTest::Server>();
        // Port 0 lets the system choose a free port, so the actual one is read back only after the
        // start.
        s->Mirdeva->Start({binary, "serve", "--data", data, "--listen", "127.0.0.1:0", "--cert",
                           s->Pki.CertFile, "--key", s->Pki.KeyFile});
        s->CAFile = s->Pki.CAFile;
        s->Port = s->Mirdeva->Port();
        std::printf("service: mirdeva on 127.0.0.1:%d\n", s->Port);
#else
        s->Server = std::make_unique<TestSupport::TTestServer>();
        const std::string reply = Bench::SmallReply();
        // The reply is captured by value because the handler outlives this block. A target ending
        // in "//" gets an envelope with no records, any other target the one-product reply.
        s->Server->SetHandler([reply](const TestSupport::TReceivedRequest& r) {
            if (r.Target.size() >= 2 && r.Target.compare(r.Target.size() - 2, 2, "//") == 0)
                return TestSupport::TScriptedReply::Json(
                    200, R"({"success":true,"status":200,"count":0,"message":"ok"})");
            return TestSupport::TScriptedReply::Json(200, reply);
        });
        s->CAFile = s->Server->CAFile();
        s->Port = s->Server->Port();
        std::printf("service: loopback test server on 127.0.0.1:%d\n", s->Port);
#endif
        WriteFile(s->Dir + "/Quorvel.ini",
                  "[Service]\nDefaultHost=localhost\nUser=" + User + "\nPassword=" + Password +
                      "\nCAFile=" + s->CAFile +
                      "\nConnectTo=localhost:443:127.0.0.1:" + std::to_string(s->Port) + "\n");
        WriteFile(s->Dir + "/Dravik.ini", "[General]\nURLBase=localhost\nStoreDefault=Loja01\n");
        setenv("QUORVEL_INI", (s->Dir + "/Quorvel.ini").c_str(), 1);
        setenv("DRAVIK_INI", (s->Dir + "/Dravik.ini").c_str(), 1);
        service = std::move(s);
    }
    return *service;
}

// Stops the service (the child process too) and removes its files.
void StopService() {
    std::unique_ptr<TService>& service = ServiceHolder();
    if (service == nullptr) return;
    // Copied first, because the reset destroys the string along with the service. The files go
    // last, when the service no longer uses them.
    const std::string dir = service->Dir;
    service.reset();
    fs::remove_all(dir);
}

void BM_LookUp(benchmark::State& state) {
    // Called for its effects: the service is up and both ini variables are set before the window
    // is built and configured.
    Service();
    QWidget host;
    host.resize(932, 516);
    auto* window = new Quorvel::TFormPrincipal(&host);
    // Configuration and handshake take place before the loop, so the measured time holds the
    // look-up alone.
    window->GetConfig();
    if (!window->Connection().Connected()) {
        state.SkipWithError("the handshake failed");
        return;
    }
    // Found by its object name, so a rename in the window has to be repeated here.
    auto* code = window->findChild<QLineEdit*>(QStringLiteral("eCodigo"));
    Clock::time_point asked;
    bool confirmed = false;
    // Stands in for the user: it notes the moment a box is requested and answers No. Each box
    // overwrites both variables, so the last one raised by a key press decides whether the pass
    // counts.
    Quorvel::SetMessageBoxHook([&](const Quorvel::TBoxRequest& request) {
        asked = Clock::now();
        confirmed = request.Kind == Quorvel::TBoxKind::Confirmation;
        return static_cast<int>(QMessageBox::No);
    });
    for (auto _ : state) {
        code->setText(QStringLiteral("3030018"));
        // Cleared on each pass, or a confirmation from the pass before would hide a look-up that
        // raised no box.
        confirmed = false;
        const Clock::time_point start = Clock::now();
        // The key event is delivered synchronously, and the check below relies on the box having
        // been requested by the time this returns.
        QTest::keyClick(code, Qt::Key_Return);
        if (!confirmed) {
            state.SkipWithError("the product was not offered");
            break;
        }
        // Manual time in seconds, from the key press to the box request; filling the field and
        // what follows the answer are left out.
        state.SetIterationTime(std::chrono::duration<double>(asked - start).count());
    }
    // The hook refers to locals of this function, so it must be removed before they go out of
    // scope.
    Quorvel::SetMessageBoxHook({});
}
BENCHMARK(BM_LookUp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareCurl(benchmark::State& state) {
    TService& service = Service();
    const std::string url =
        "https://localhost:" + std::to_string(service.Port) + "/kelvoro/v2/mirdeva/" + Route;
    // One authenticator for every run, as one client would hold it: the service refuses a
    // repeated (cnonce, count) pair as a replay.
    static Http::TDigestAuthenticator digest(
        User, Password, "realm=\"" + std::string(Http::ServiceRealm) + "\", qop=auth");
    // Static like the authenticator, so the numbers run on when the function is called again
    // instead of restarting at "bench 1".
    static long request = 0;
    for (auto _ : state) {
        // Computed inside the timed loop, so the baseline pays for its digest as well as for the
        // connection.
        const std::string authorization =
            digest.Authentication("GET", Route, "bench " + std::to_string(++request));
        const std::string body = Bench::BareCurlGet(url, service.CAFile, authorization);
        if (body.find("3030018") == std::string::npos) {
            std::fprintf(stderr, "bare reply: %s\n", body.substr(0, 300).c_str());
            state.SkipWithError("the product was not returned");
            break;
        }
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first; a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto times = Bench::RunBenchmarks(argc, argv);
    // Stops the service while main is still running, after the last benchmark that needs it;
    // without it the temporary directory would stay behind.
    StopService();
    // A benchmark that was filtered out or skipped has no entry, so operator[] yields 0 and
    // PrintRatio prints n/a.
    Bench::PrintRatio(times["BM_LookUp"], times["BM_BareCurl"], "look-up / bare libcurl request");
    return 0;
}
