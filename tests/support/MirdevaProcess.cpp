/*
 * Runs commands as child processes over three pipes, either to their end (Run) or as a service
 * that stays up (Server). Both go through Spawn, which sets up the child's streams and
 * environment, and WaitPid, which reaps the child and turns its status into one number.
 * MakeCatalogue prepares data with two Run calls. A Server owns its child and the read ends of its
 * output: Start fills them in, Wait gives up the pid, and the destructor kills and reaps whatever
 * is left.
 */
#include "MirdevaProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace MirdevaTest {

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kRunTimeoutMs = 20000;

// Closed on exec, so that a child that another thread starts meanwhile does not hold this pipe's
// ends open (the child's own standard streams are duplicates, which stay open).
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    void CloseRead() {
        if (fd[0] >= 0) close(fd[0]);
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0) close(fd[1]);
        fd[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
};

pid_t Spawn(const std::vector<std::string>& args, Pipe& in, Pipe& out, Pipe& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicates made by dup2 do not carry the close-on-exec flag, so only streams 0 to 2 survive
    // into the child.
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    for (int fd : {in.fd[1], out.fd[0], err.fd[0]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so env has to live until posix_spawn returns.
    std::vector<std::string> env = ServiceEnvironment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // There is no PATH search: args[0] must be a path to the program.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    // The parent drops its copies of the child's ends. While it held a write end, reading the
    // child's output would never reach end of file.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    return pid;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

int WaitPid(pid_t pid) {
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::vector<std::string> ServiceEnvironment() {
    constexpr std::string_view kAsan = "ASAN_OPTIONS=";
    constexpr std::string_view kSmallQuarantine = "quarantine_size_mb=4";
    std::vector<std::string> env;
    std::string asan = std::string(kAsan) + std::string(kSmallQuarantine);
    for (char** e = environ; *e; ++e) {
        // The caller's options are kept and the quarantine is appended, because a later option
        // overrides an earlier one: "ASAN_OPTIONS=a=1" becomes
        // "ASAN_OPTIONS=a=1:quarantine_size_mb=4".
        if (std::string_view(*e).starts_with(kAsan))
            asan = std::string(*e) + ":" + std::string(kSmallQuarantine);
        else
            env.emplace_back(*e);
    }
    env.push_back(asan);
    return env;
}

Outcome Run(const std::vector<std::string>& args, const std::string& input) {
    Pipe in, out, err;
    const pid_t pid = Spawn(args, in, out, err);
    if (!input.empty() && write(in.fd[1], input.data(), input.size()) < 0) {}
    // Gives the child end of input, also when there was none to send; a command that reads to the
    // end would otherwise wait forever.
    in.CloseWrite();
    Outcome o;
    // Both pipes are drained together; a command that does not end in time is killed.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    while (open > 0) {
        // The limit applies to each wait, so it counts time without output, not the whole run.
        if (poll(fds, 2, kRunTimeoutMs) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, since output may still be in the pipe; read returns 0
            // once it is empty.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                // poll skips negative descriptors, so the finished stream no longer wakes the loop
                // while the other is drained.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    o.exitCode = WaitPid(pid);
    return o;
}

std::string MakeCatalogue(const Catalogue& c) {
    // Seeding comes first, and the user is added only if it succeeded.
    const Outcome seeded = Run({MIRDEVA_BINARY, "seed", "--data", c.dataDir, "--store", c.store,
                                "--count", std::to_string(c.count)});
    if (seeded.exitCode != 0) return "mirdeva seed: " + seeded.err;
    const Outcome added =
        Run({MIRDEVA_BINARY, "user", "add", "--data", c.dataDir, c.user}, c.password + "\n");
    if (added.exitCode != 0) return "mirdeva user add: " + added.err;
    return {};
}

Server::~Server() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        WaitPid(FPid);
    }
    if (FOut >= 0) close(FOut);
    if (FErr >= 0) close(FErr);
}

void Server::Start(const std::vector<std::string>& args) {
    Pipe in, out, err;
    FPid = Spawn(args, in, out, err);
    FOut = out.fd[0];
    FErr = err.fd[0];
    // The server now owns these two descriptors; without this the Pipe destructors would close
    // them on return.
    out.fd[0] = err.fd[0] = -1;
    std::string line;
    // The line may arrive in pieces, so reading goes on until a newline, a timeout or end of file.
    while (line.find('\n') == std::string::npos) {
        pollfd p{FOut, POLLIN, 0};
        if (poll(&p, 1, kStartTimeoutMs) <= 0) break;
        char buf[256];
        const ssize_t n = read(FOut, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
        // The child is ended before its stderr is read, so that ReadAll meets end of file instead
        // of blocking.
        kill(FPid, SIGKILL);
        WaitPid(FPid);
        FPid = -1;
        throw std::runtime_error("mirdeva did not start: " + line + ReadAll(FErr));
    }
    // The port follows the last colon, so a host that contains colons does no harm: "listening on
    // host:8080" gives 8080, and stoi stops at the newline.
    const auto colon = line.rfind(':');
    FPort = std::stoi(line.substr(colon + 1));
}

void Server::Signal(int sig) {
    // The check matters: kill with pid -1 would signal every process this user may signal.
    if (FPid > 0) kill(FPid, sig);
}

int Server::Wait() {
    const int code = WaitPid(FPid);
    // Once reaped, the pid may be reused, so it is forgotten to keep Signal and the destructor
    // from hitting another process.
    FPid = -1;
    return code;
}

}  // namespace MirdevaTest
