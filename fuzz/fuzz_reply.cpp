// Reply parsing on a client with all three events assigned and a record limit from the input,
// then the envelope object made of the reply.
// Besides not crashing, the events must follow the envelope rules: a failure raises none,
// each is raised at most once, the over-limit one only after the count one and only when
// the count exceeds a positive limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzInput.h"

#include "Kelvoro.DB.h"
#include "TDBTestAccess.h"
#include "http/ServiceRealm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSupport::TFuzzInput in(data, size);
    const int32_t limit = in.Int32();
    const int32_t startCount = in.Int32();
    const std::string text = in.Rest();

    Kelvoro::TDB db("https://127.0.0.1:1/kelvoro/v2/mirdeva", "user", "secret", Http::ServiceRealm);
    db.SetDataLimit(limit);
    db.SetDataCount(startCount);
    int errors = 0, responses = 0, cancels = 0;
    std::optional<int32_t> reported;
    db.SetOnError([&](Kelvoro::TDB&, const std::string&, const std::string&) { ++errors; });
    db.SetOnResponse([&](Kelvoro::TDB&, int32_t count) {
        ++responses;
        reported = count;
    });
    db.SetOnCancelled([&](Kelvoro::TDB&) {
        if (responses != 1) std::abort();
        ++cancels;
    });

    bool failed = false;
    std::unique_ptr<Json::TJSONObject> reply;
    try {
        reply = Kelvoro::TDBTestAccess::ParseReply(db, text);
    } catch (const Sys::Exception&) {
        failed = true;
    }
    // The envelope object the write verbs make of the reply, and the read verbs with a model.
    if (reply) {
        for (const std::string model : {"", "Produtos"}) {
            try {
                if (!Kelvoro::TDBTestAccess::CreateController(db, *reply, model)) std::abort();
            } catch (const Sys::Exception&) {}
        }
    }

    if (db.LastMessage() != text || errors != 0 || responses > 1 || cancels > 1) std::abort();
    if (failed && (responses != 0 || db.DataCount() != startCount)) std::abort();
    if (responses == 1) {
        if (db.DataCount() != *reported) std::abort();
        const bool over = limit > 0 && *reported > limit;
        if (over != (cancels == 1)) std::abort();
    } else if (cancels != 0 || db.DataCount() != startCount) {
        std::abort();
    }
    return 0;
}
