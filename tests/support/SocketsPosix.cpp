/*
 * Implements the tests' socket helpers with POSIX calls; the closed port keeps its socket open
 * until destruction, so the number stays taken.
 */
#include "Sockets.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void ShutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

TClosedPort::TClosedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    FSocket = s;
    FPort = ntohs(a.sin_port);
}

TClosedPort::~TClosedPort() { ::close(static_cast<int>(FSocket)); }

}  // namespace TestSupport
