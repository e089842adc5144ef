/*
 * Has a bridge on the loopback interface run the tool, and unpacks its reply. The reply is a line
 * with the exit code and two lengths, then standard output and standard error. Until a whole reply
 * has been checked, finished stays false, so every early return reports a run that did not finish.
 */
#include "HostTool.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <memory>

namespace Fixture {

namespace {

struct TSocketClose {
    void operator()(SOCKET* s) const {
        ::closesocket(*s);
        delete s;
    }
};

bool SendAll(SOCKET s, const QByteArray& data) {
    for (qsizetype sent = 0; sent < data.size();) {
        const int n = ::send(s, data.constData() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

}  // namespace

THostToolRun RunHostTool(const QString& program, const QStringList& args, int timeoutMs) {
    THostToolRun run;
    const char* port = std::getenv("QUORVEL_TOOL_BRIDGE");
    if (port == nullptr) {
        run.err = "no tool bridge: run the test through tests/support/tool-bridge";
        return run;
    }
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return run;
    const std::unique_ptr<SOCKET, TSocketClose> s(
        new SOCKET(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    const DWORD timeout = static_cast<DWORD>(timeoutMs);
    ::setsockopt(*s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(*s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        run.err = "the tool bridge does not answer";
        return run;
    }
    QByteArray request;
    // A NUL ends each part and an empty part ends the list: program "a" with argument "b" is sent
    // as a, NUL, b, NUL, NUL.
    for (const QString& part : QStringList{program} + args) request += part.toUtf8() + '\0';
    request += '\0';
    if (!SendAll(*s, request)) return run;

    QByteArray reply;
    char buffer[65536];
    // The reply ends when the bridge closes the connection (0); an error or timeout (negative)
    // ends the loop as well, and the length check below tells them apart.
    for (int n; (n = ::recv(*s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
    const qsizetype eol = reply.indexOf('\n');
    const QList<QByteArray> head = reply.left(eol).split(' ');
    if (eol < 0 || head.size() != 3) return run;
    const qsizetype outLength = head[1].toLongLong();
    const qsizetype errLength = head[2].toLongLong();
    // For "0 5 0", a newline and "hello", eol is 5 and the size must be 5 + 1 + 5 + 0 = 11.
    if (reply.size() != eol + 1 + outLength + errLength) return run;  // cut short: timed out
    run.finished = true;
    run.exitCode = head[0].toInt();
    run.out = reply.mid(eol + 1, outLength);
    run.err = reply.mid(eol + 1 + outLength, errLength);
    return run;
}

}  // namespace Fixture
