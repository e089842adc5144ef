#include "Sockets.h"

#include <winsock2.h>

namespace TestSupport {

// A send to a closed connection fails with an error here; nothing ends the process.
void IgnoreBrokenPipes() {}

void ShutdownSocket(std::intptr_t socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

TClosedPort::TClosedPort() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    FSocket = static_cast<std::intptr_t>(s);
    FPort = ntohs(a.sin_port);
}

TClosedPort::~TClosedPort() {
    ::closesocket(static_cast<SOCKET>(FSocket));
    ::WSACleanup();
}

}  // namespace TestSupport
