#pragma once
// An X server of the test's own (Xvfb on a display it picks itself), with a window manager
// when asked: real windows, real input focus and real keyboard input for widget tests.
#include <string>
#include <sys/types.h>

namespace TestSupport {

class TXServer {
public:
    // Starts Xvfb -displayfd and, with `windowManager`, openbox on it; waits for both.
    explicit TXServer(bool windowManager);
    ~TXServer();  // stops what it started, by process id
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    const std::string& Display() const { return FDisplay; }  // ":N"
    // Why there is no X server (Xvfb missing, did not start); empty when it runs.
    const std::string& Unavailable() const { return FUnavailable; }

private:
    std::string FDisplay;
    std::string FUnavailable;
    pid_t FServer = -1;
    pid_t FWindowManager = -1;
};

// Runs `argv` (a program found on PATH) with DISPLAY set to `display` and waits for it, at most
// `timeoutMs`. True when it ran and exited with 0.
bool RunOnDisplay(const std::string& display, const char* const argv[], int timeoutMs);

}  // namespace TestSupport
