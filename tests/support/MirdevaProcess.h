#pragma once
// Runs the mirdeva binary (MIRDEVA_BINARY) as a child process for the tests and the benchmarks.
#include <string>
#include <sys/types.h>
#include <vector>

namespace MirdevaTest {

struct Outcome {
    int exitCode = -1;  // 128 + signal number when killed
    std::string out;
    std::string err;
};

// The environment a service child runs in: this process's, with AddressSanitizer's quarantine of
// freed memory kept small (256 MB by default, which would read as growth in the tests that
// watch the service's VmRSS). Plain builds ignore the setting.
std::vector<std::string> ServiceEnvironment();

// Runs the command to its end with Input on standard input.
Outcome Run(const std::vector<std::string>& args, const std::string& input = {});

struct Catalogue {
    std::string dataDir;
    std::string store = "Loja01";
    int count = 20;  // sample products
    std::string user;
    std::string password;
};

// Seeds the store with sample products and adds the user through mirdeva's own commands; what
// failed, empty when both succeeded.
std::string MakeCatalogue(const Catalogue& catalogue);

// A running `mirdeva serve`; Start() returns once it has printed its "listening on" line.
class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Throws std::runtime_error with the child's stderr when it does not come up in time.
    void Start(const std::vector<std::string>& args);
    int Port() const { return FPort; }
    pid_t Pid() const { return FPid; }
    void Signal(int sig);
    int Wait();  // exit code (128 + signal when killed)

private:
    pid_t FPid = -1;
    int FOut = -1;
    int FErr = -1;
    int FPort = 0;
};

}  // namespace MirdevaTest
