/*
 * Starts a private Xvfb and, on request, openbox as child processes, and runs other programs on
 * that display. Programs are launched by one spawn helper that replaces DISPLAY in a copied
 * environment, and awaited by polling waitpid against a deadline. The constructor's order is
 * fixed: the pipe, the server, its display number read from the pipe, then the manager, which
 * needs that display. A failed step leaves its reason in FUnavailable; the destructor stops
 * whatever process ids were stored by then.
 */
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace TestSupport {

namespace {

// Limits each wait separately, so a whole start can take longer. Stop also uses it as the grace
// period between SIGTERM and SIGKILL.
constexpr int StartMs = 10000;
constexpr int PollMs = 20;

// The environment with DISPLAY replaced by `display`.
std::vector<std::string> EnvironmentFor(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    // Xvfb is spawned with an empty name and so gets no DISPLAY at all.
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

pid_t Spawn(const char* const argv[], const std::string& display, int stdoutFd) {
    std::vector<std::string> env = EnvironmentFor(display);
    // envp points into the strings of env, so env must stay unchanged until posix_spawnp returns.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for `pid` at most `timeoutMs`; its exit status, or -1 when it is still running.
int WaitFor(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A process ended by a signal has no exit status; 128 marks it as finished but not
        // successful.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        // The deadline is tested after waitpid, so even a timeout of 0 checks the process once.
        if (done < 0 || std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
    }
}

void Stop(pid_t pid) {
    // To kill(), 0 means the caller's process group and -1 every process it may signal; -1 is also
    // the id of a program that was not started.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (WaitFor(pid, StartMs) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Whether a window manager manages new windows yet: a window of the probe's own, mapped, is
// taken into a frame. (Announcing itself comes before a manager handles map requests.)
bool WindowManagerManages(const std::string& display, int timeoutMs) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool managed = false;
    if (xcb_connection_has_error(c) == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!managed && std::chrono::steady_clock::now() < until) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
            // The probe starts as a child of the root window, so any other parent is a manager's
            // frame.
            managed = tree != nullptr && tree->parent != screen->root;
            free(tree);
            if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return managed;
}

}  // namespace

TXServer::TXServer(bool windowManager) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        FUnavailable = "no pipe for Xvfb's display number";
        return;
    }
    // Xvfb writes the display it chose to descriptor 1, which is the pipe here.
    const char* const server[] = {"Xvfb",    "-displayfd", "1",           "-nolisten", "tcp",
                                  "-screen", "0",          "1280x800x24", nullptr};
    // The parent's write end is closed right after this, or read() would not see end of file when
    // Xvfb exits without writing.
    FServer = Spawn(server, "", fds[1]);
    ::close(fds[1]);
    if (FServer < 0) {
        ::close(fds[0]);
        FUnavailable = "Xvfb is not installed";
        return;
    }
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    // The number may arrive in pieces; the newline marks it complete, so "99\n" becomes ":99".
    while (number.find('\n') == std::string::npos && ::poll(&readable, 1, StartMs) > 0) {
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        FUnavailable = "Xvfb gave no display";
        return;
    }
    FDisplay = ":" + number.substr(0, number.find('\n'));

    if (!windowManager) return;
    const char* const manager[] = {"openbox", "--sm-disable", nullptr};
    FWindowManager = Spawn(manager, FDisplay, -1);
    if (FWindowManager < 0) {
        FUnavailable = "openbox is not installed";
        return;
    }
    if (!WindowManagerManages(FDisplay, StartMs)) {
        // A status here means openbox was already reaped, so its id is cleared and the destructor
        // cannot signal a later process with the same id.
        if (const int status = WaitFor(FWindowManager, 0); status != -1) {
            FWindowManager = -1;
            FUnavailable =
                "openbox exited with status " + std::to_string(status) + " on " + FDisplay;
        } else {
            FUnavailable = "openbox does not manage windows on " + FDisplay;
        }
    }
}

TXServer::~TXServer() {
    // The manager stops first, while its display still exists.
    Stop(FWindowManager);
    Stop(FServer);
}

bool RunOnDisplay(const std::string& display, const char* const argv[], int timeoutMs) {
    const pid_t pid = Spawn(argv, display, -1);
    if (pid < 0) return false;
    const int status = WaitFor(pid, timeoutMs);
    if (status == -1) {
        Stop(pid);
        return false;
    }
    return status == 0;
}

}  // namespace TestSupport
