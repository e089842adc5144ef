// Route filling from a template, parameters and query text taken from the input. The number of
// parameters is kept small: each substitution may multiply the route's length by design.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"

#include "Kelvoro.View.h"
#include "text/Text.h"

namespace {
constexpr size_t kMaxParams = 6;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // count \0 then per parameter: name \0 kind (s text, i integer, else null) \0 value \0;
    // the rest is the query text.
    FuzzSupport::TFuzzInput in(data, size);
    Kelvoro::TKelvoroView view;
    const size_t count = static_cast<size_t>(in.Integer()) % (kMaxParams + 1);
    for (size_t i = 0; i < count; ++i) {
        Data::TParam& param = view.Params().Add(in.Field());
        const std::string kind = in.Field();
        if (kind == "s")
            param.SetAsString(in.Field());
        else if (kind == "i")
            param.SetAsInteger(in.Int32());
        else
            (void)in.Field();
    }
    view.SetQueryParams(in.Rest());

    std::string route;
    try {
        route = view.Route();
    } catch (const Sys::Exception&) {
        if (view.Params().FindParam("route")) std::abort();  // only a missing template fails
        return 0;
    }
    if (!Text::IsBlank(view.QueryParams()) &&
        route.compare(route.size() - view.QueryParams().size() - 1, std::string::npos,
                      "?" + view.QueryParams()) != 0)
        std::abort();
    return 0;
}
