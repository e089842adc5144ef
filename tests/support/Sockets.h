#pragma once
// What the tests' loopback servers and clients do with sockets, which the platforms spell
// differently: one implementation file per platform, chosen by the build.
#include <cstdint>

namespace TestSupport {

// A peer that goes away mid-reply must not end the test process (SIGPIPE where there is one).
void IgnoreBrokenPipes();
// Ends both directions of a connected socket at once, writing nothing more to it.
void ShutdownSocket(std::intptr_t socket);

// A loopback port that refuses connections: bound, never listened on, for as long as it lives.
class TClosedPort {
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;
    int Port() const { return FPort; }

private:
    std::intptr_t FSocket = -1;
    int FPort = 0;
};

}  // namespace TestSupport
