// The service's request reader on any bytes, given in pieces of a size the input chooses, the
// way a connection hands them over: what it takes is never more than it was given, a finished
// request keeps within the limits, and a refusal carries a status the service means to give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "RequestReader.h"

namespace {

// Small limits, so that inputs of a few kilobytes reach every one of them.
Mirdeva::RequestLimits Limits() {
    Mirdeva::RequestLimits l;
    l.headerBytes = 1024;
    l.headerLines = 8;
    l.lineBytes = 256;
    l.bodyBytes = 512;
    return l;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Mirdeva::RequestLimits limits = Limits();

    auto reader = std::make_unique<Mirdeva::RequestReader>(limits);
    std::string pending;  // given and not yet taken, as the connection's buffer holds it
    std::size_t at = 0;
    int requests = 0;
    while (true) {
        if (at < input.size()) {
            const std::size_t n = std::min(piece, input.size() - at);
            pending.append(input.substr(at, n));
            at += n;
        }
        const std::size_t used = reader->Feed(pending);
        Check(used <= pending.size());
        pending.erase(0, used);
        using Stage = Mirdeva::RequestReader::Stage;
        const Stage stage = reader->GetStage();
        if (stage == Stage::Failed) {
            const int s = reader->FailureStatus();
            Check(s == 400 || s == 411 || s == 413 || s == 415 || s == 431);
            Check(!reader->FailureMessage().empty());
            break;
        }
        if (stage == Stage::Done) {
            const Mirdeva::ParsedRequest& r = reader->Request();
            Check(r.body.size() <= limits.bodyBytes);
            Check(r.method.size() + r.target.size() <= limits.headerBytes);
            // The next request on the connection starts from what is left.
            reader = std::make_unique<Mirdeva::RequestReader>(limits);
            ++requests;
            continue;
        }
        // Waiting for more: the header held back never exceeds its bound.
        if (stage == Stage::Header) Check(pending.size() <= limits.headerBytes);
        if (at >= input.size()) break;
    }
    (void)requests;
    return 0;
}
