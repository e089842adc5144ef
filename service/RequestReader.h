#pragma once
// Reads one HTTP/1.1 request from bytes as they arrive, within fixed limits, without a socket:
// the server feeds it what it reads, and the fuzz target feeds it anything. The header is
// checked as a whole before any of the body is read, so a body the service refuses is never
// taken in.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Mirdeva {

struct RequestLimits {
    std::size_t headerBytes = 16 * 1024;  // request line and header lines together
    std::size_t headerLines = 100;
    std::size_t lineBytes = 8 * 1024;  // one header line
    std::size_t bodyBytes = 1024 * 1024;
};

struct ParsedRequest {
    std::string method;  // as sent
    std::string target;
    std::string authorization;  // the first Authorization header; empty when absent
    std::string body;
    bool keepAlive = false;       // what the request asks of the connection (version, Connection)
    bool expectContinue = false;  // Expect: 100-continue
};

class RequestReader {
public:
    enum class Stage {
        Header,  // more header bytes needed
        Body,    // the header is complete and accepted; more body bytes needed
        Done,    // Request() is complete
        Failed   // FailureStatus() and FailureMessage() say why; the connection is unusable
    };

    explicit RequestReader(const RequestLimits& limits);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Takes bytes that follow those already given; returns how many it used. Bytes it leaves
    // belong to the next request on the connection (Done) or were never looked at (Failed), or
    // are an incomplete header that must be given again with what follows (Header).
    std::size_t Feed(std::string_view bytes);

    Stage GetStage() const noexcept { return FStage; }
    const ParsedRequest& Request() const noexcept { return FRequest; }
    ParsedRequest& Request() noexcept { return FRequest; }
    int FailureStatus() const noexcept { return FStatus; }
    const std::string& FailureMessage() const noexcept { return FMessage; }

private:
    class Parser;
    friend class Parser;
    void Fail(int status, std::string message);

    std::unique_ptr<Parser> FParser;
    RequestLimits FLimits;
    std::size_t FHeaderBytes = 0;  // taken by the parser so far, while in the header
    ParsedRequest FRequest;
    Stage FStage = Stage::Header;
    int FStatus = 0;
    std::string FMessage;
};

}  // namespace Mirdeva
