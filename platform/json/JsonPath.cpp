/*
 * Finds a value inside a JSON tree from a path such as a.b[0]["c.d"], moving one step at a time
 * from the starting value. A step that finds nothing, or meets the wrong kind of value, turns
 * `current` into nullptr, and it stays so to the end. A malformed path throws instead. An empty
 * path yields the starting value itself.
 */
#include "json/JsonValue.h"

namespace Json {

namespace {

[[noreturn]] void BadPath(std::string_view path, const char* why) {
    throw EJSONPathException("Invalid JSON path '" + std::string(path) + "': " + why);
}

}  // namespace

const TJSONValue* TJSONValue::FindValue(std::string_view path) const {
    // The whole path is checked even after a step finds nothing, so a malformed path always
    // fails the same way.
    const TJSONValue* current = this;
    size_t pos = 0;
    bool first = true;
    while (pos < path.size()) {
        if (path[pos] == '[') {
            const size_t close = path.find(']', pos);
            if (close == std::string_view::npos) BadPath(path, "unclosed '['");
            const std::string_view inside = path.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one; it goes on to fail as an index.
            if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') &&
                inside.back() == inside.front()) {
                // ["name"]: a member whose name may hold '.' or '['
                const TJSONObject* o = AsObject(current);
                current = o ? o->GetValue(inside.substr(1, inside.size() - 2)) : nullptr;
            } else {
                if (inside.empty()) BadPath(path, "empty index");
                size_t index = 0;
                bool overflow = false;
                for (char c : inside) {
                    if (c < '0' || c > '9') BadPath(path, "index is not a number");
                    // The limit keeps index * 10 + 9 within SIZE_MAX. A larger index is well
                    // formed but matches no element, so it gives nullptr.
                    if (index > (SIZE_MAX - 9) / 10)
                        overflow = true;
                    else
                        index = index * 10 + static_cast<size_t>(c - '0');
                }
                const TJSONArray* a = AsArray(current);
                current = (a && !overflow && index < a->Count()) ? &a->Items(index) : nullptr;
            }
        } else {
            if (!first) {
                // A dot is needed after any earlier step: "[0].b" is accepted, "[0]b" is not.
                if (path[pos] != '.') BadPath(path, "expected '.' or '['");
                ++pos;
            }
            size_t end = pos;
            while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
            if (end == pos) BadPath(path, "empty name");
            const TJSONObject* o = AsObject(current);
            current = o ? o->GetValue(path.substr(pos, end - pos)) : nullptr;
            pos = end;
        }
        first = false;
    }
    return current;
}

}  // namespace Json
