/*
 * Runs a private cupsd in a temporary folder, listening on a Unix socket, and points this
 * process's CUPS client library and the commands it spawns at it. The constructor either leaves a
 * server that accepts connections or records a reason and no process. Queues are then added with
 * lpadmin on top of small shell backends; the capture backend drops each document into the jobs
 * folder, where HasJob and WaitForJob poll for it. The server address lives in process-wide
 * environment variables, so two of these servers alive at once would disturb each other.
 */
#include "CupsServer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to each spawned command, which is how lpadmin and the others see the CUPS_SERVER set by
// the constructor.
extern char** environ;

namespace CupsTest {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds StartTime{15};
// cupsd runs its filters and backends as another user, who must reach the folders made here and
// read the spooled documents whatever umask the test runs under (the Windows suite's is 077).
constexpr mode_t SpoolerUmask = 022;
// Sets the umask for a scope and puts the caller's back at its end. The umask belongs to the whole
// process, so files made by other threads in the meantime are affected too.
class TUmask {
public:
    explicit TUmask(mode_t mask) : FCallers(::umask(mask)) {}
    ~TUmask() { ::umask(FCallers); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t FCallers;
};

// Writes each job's document to the folder its device URI names ("capture:/FOLDER"), under a
// temporary name first, so that a reader never sees half a job.
constexpr const char* CaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Job capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/.job-$1" || exit 1
mv "$dir/.job-$1" "$dir/job-$1.out"
)";

// A backend that fails every job at once, and one that spends a minute on each.
constexpr const char* FailingBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct failing "Unknown" "Job failure"'; exit 0; fi
echo "ERROR: failing for the test" >&2
exit 1
)";
constexpr const char* SlowBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct slow "Unknown" "Slow job"'; exit 0; fi
sleep 60
)";

// The stream is a temporary, closed at the end of its statement, so the text is on file before the
// mode changes. Setting the mode explicitly makes it independent of the umask.
void Write(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

// Starts a command with its standard output and error going nowhere: lpadmin warns about raw
// queues on every call.
int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    return failed != 0 ? -1 : pid;
}

// Tells whether something is listening on the socket. The file's mere existence would not show
// that, so a connection is made and closed at once.
bool Connects(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TServer::TServer() {
    // Held until the constructor returns, so that cupsd, spawned further down, inherits it as
    // well.
    const TUmask shared(SpoolerUmask);
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
        FReason = "cupsd is not installed (Debian package cups)";
        return;
    }
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/quorvel-cups-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        FReason = "cannot make a folder for cupsd";
        return;
    }
    // Set only once the folder exists: a non-empty FDir is what tells the destructor to remove it,
    // even if cupsd never starts.
    FDir = pattern;
    const fs::path dir(FDir);
    for (const char* sub : {"spool", "tmp", "cache", "state", "jobs", "bin", "bin/backend", "log"})
        fs::create_directories(dir / sub);
    // mkdtemp makes the folder 0700, which would keep out the user that filters and backends run
    // as.
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "tmp", fs::perms(01777));
    fs::permissions(dir / "jobs", fs::perms(01777));
    // The system's filters and helpers, with the capture backend beside the system's backends.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups"))
        if (entry.path().filename() != "backend")
            fs::create_symlink(entry.path(), dir / "bin" / entry.path().filename());
    // The loop above skips the system's backend folder, so these scripts land in the real folder
    // made here and not behind a link into /usr/lib/cups.
    Write(dir / "bin/backend/capture", CaptureBackend, fs::perms(0755));
    Write(dir / "bin/backend/failing", FailingBackend, fs::perms(0755));
    Write(dir / "bin/backend/slow", SlowBackend, fs::perms(0755));

    const std::string socketPath = FDir + "/cups.sock";
    // The socket is the sole Listen line, so no TCP port is taken. No authentication is asked for
    // and every operation is allowed, which lets lpadmin run without a password prompt.
    Write(dir / "cupsd.conf",
          "Listen " + socketPath +
              "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
          fs::perms(0644));
    // Keeps spool, caches, state and logs inside FDir, apart from any system cupsd. ServerBin
    // names the folder of links and test backends; only the data files are the system's own.
    Write(dir / "cups-files.conf",
          "ServerRoot " + FDir + "\nRequestRoot " + FDir + "/spool\nTempDir " + FDir +
              "/tmp\nCacheDir " + FDir + "/cache\nStateDir " + FDir + "/state\nErrorLog " + FDir +
              "/log/error_log\nAccessLog " + FDir + "/log/access_log\nPageLog " + FDir +
              "/log/page_log\nPrintcap " + FDir + "/printcap\nServerBin " + FDir +
              "/bin\nDataDir /usr/share/cups\n",
          fs::perms(0644));

    // The -f keeps cupsd in the foreground. Otherwise it would fork away and FPid would no longer
    // be the process to wait for and signal.
    FPid = Spawn(
        {"/usr/sbin/cupsd", "-f", "-c", FDir + "/cupsd.conf", "-s", FDir + "/cups-files.conf"});
    if (FPid <= 0) {
        FReason = "cannot start cupsd";
        FPid = -1;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + StartTime;
    while (!Connects(socketPath)) {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while cupsd runs and its ID once it has exited, so an
        // early exit ends the wait without using up the 15 seconds. The error log is read now
        // because the destructor deletes it.
        if (::waitpid(FPid, &status, WNOHANG) == FPid || std::chrono::steady_clock::now() > until) {
            std::ifstream log(FDir + "/log/error_log");
            std::stringstream text;
            text << log.rdbuf();
            FReason = "cupsd did not start: " + text.str();
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, &status, 0);
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv("CUPS_SERVER", socketPath.c_str(), 1);
    // The client library reads the destinations' instances from the lpoptions file there.
    ::setenv("CUPS_SERVERROOT", FDir.c_str(), 1);
    // The variables above serve spawned commands; this sets the server for the library in the
    // calling thread, which may already have settled on another one.
    cupsSetServer(socketPath.c_str());
}

// FPid is positive only after a complete start, which is also the only case in which the
// environment was changed.
TServer::~TServer() {
    if (FPid > 0) {
        ::unsetenv("CUPS_SERVER");
        ::unsetenv("CUPS_SERVERROOT");
        cupsSetServer(nullptr);
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    if (!FDir.empty()) {
        // cupsd has been waited for by now, so it no longer writes here. The error_code overload
        // keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(FDir, ignored);
    }
}

// Waits for the command, so its change is in effect when this returns. Anything but a normal exit
// with status 0 throws.
void TServer::Admin(const std::vector<std::string>& args) {
    const int pid = Spawn(args);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error(args.front() + " failed for the test's cupsd");
}

void TServer::AddQueueOn(const std::string& name, const std::string& uri,
                         const std::vector<std::string>& options) {
    // The place of -E matters: after -p it enables the queue and makes it accept jobs, before it
    // would ask for encryption.
    std::vector<std::string> args{"/usr/sbin/lpadmin", "-p", name, "-E", "-v", uri, "-m", "raw"};
    for (const std::string& option : options) args.insert(args.end(), {"-o", option});
    Admin(args);
    // The first queue added becomes the server's default; later ones leave that alone.
    if (!FHasQueue) Admin({"/usr/sbin/lpadmin", "-d", name});
    FHasQueue = true;
}

void TServer::AddQueue(const std::string& name) {
    // For a folder /tmp/x the URI is "capture:/tmp/x/jobs", from which the script strips
    // "capture:" to get its target folder.
    AddQueueOn(name, "capture:" + FDir + "/jobs", {});
}

void TServer::AddFailingQueue(const std::string& name) {
    // The policy keeps a failed job for another try, where stop-printer would halt the queue.
    AddQueueOn(name, "failing:/", {"printer-error-policy=retry-job"});
}

void TServer::AddSlowQueue(const std::string& name) { AddQueueOn(name, "slow:/", {}); }

void TServer::AddInstance(const std::string& queue, const std::string& instance,
                          const std::string& options, bool makeDefault) {
    // Lines pile up in FLpOptions and the whole file is rewritten, so earlier instances survive. A
    // line reads like "Dest queue/instance sides=one-sided".
    FLpOptions +=
        (makeDefault ? "Default " : "Dest ") + queue + "/" + instance + " " + options + "\n";
    Write(fs::path(FDir) / "lpoptions", FLpOptions, fs::perms(0644));
}

std::vector<TServer::TJob> TServer::Jobs(const std::string& queue) const {
    cups_job_t* jobs = nullptr;
    // The 0 asks for every user's jobs, and the last argument includes finished ones. A failure
    // gives -1, so the loop adds nothing and the result is empty.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<TJob> out;
    for (int i = 0; i < count; ++i) out.push_back({jobs[i].id, jobs[i].state, jobs[i].priority});
    cupsFreeJobs(count, jobs);
    return out;
}

// Makes the queue refuse new jobs, whereas Stop lets it take them but not print them.
void TServer::Reject(const std::string& name) {
    Admin({"/usr/sbin/cupsreject", "-r", "closed for the test", name});
}

void TServer::Stop(const std::string& name) {
    Admin({"/usr/sbin/cupsdisable", "-r", "stopped for the test", name});
}

// Must match the name the capture script moves its finished file to, where $1 is the job ID.
std::string TServer::JobFile(int id) const {
    return FDir + "/jobs/job-" + std::to_string(id) + ".out";
}

bool TServer::HasJob(int id, std::chrono::milliseconds wait) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Checked before the deadline, so a wait of zero still looks once. The script renames the
        // file into place, so existing means complete.
        if (fs::exists(JobFile(id))) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// An empty result means either no file in time or an empty document; HasJob tells the two apart.
std::string TServer::WaitForJob(int id, std::chrono::milliseconds wait) const {
    if (!HasJob(id, wait)) return {};
    std::ifstream in(JobFile(id), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace CupsTest
