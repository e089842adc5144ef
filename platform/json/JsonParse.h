#pragma once
// Parsing JSON text into a document (one arena, values as views into it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "json/JsonSource.h"
#include "json/JsonValue.h"

namespace Json {

// Nesting deeper than this (arrays and objects) is refused as "no value".
inline constexpr unsigned MaxDepth = 512;

// Parses UTF-8 text holding exactly one JSON value with optional whitespace around it; the
// document keeps a copy of the text. nullptr ("no value") for an empty text, a syntax error,
// an invalid escape, malformed UTF-8, a raw control character, more than one value, anything
// after the value, or nesting deeper than MaxDepth. A lone surrogate escape ("\ud83d") becomes
// U+FFFD; numbers of any length or exponent are numbers. Never throws for bad input.
std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8);

// How strict a parse is where readers differ: a client reads what a service sent as far as it
// can, a service refuses what it cannot store as it was meant.
struct TJSONParseRules {
    unsigned MaxDepth = Json::MaxDepth;  // nesting beyond this is refused
    bool LoneSurrogates = true;          // a lone surrogate escape is U+FFFD; false: refused
};

// Why and where a text is no JSON value: the byte offset of the first character that does not
// fit (the text's size when it ends too soon; a string's opening quote when it is never
// closed), and the reason in words ("missing comma").
struct TJSONParseError {
    std::size_t Offset = 0;
    std::string Reason;
};

// ParseJSONValue under `rules`; when it gives no value, `error` says why and where.
std::unique_ptr<TJSONValue> ParseJSONValue(std::string_view utf8, TJSONParseError& error,
                                           const TJSONParseRules& rules = {});
// Why ParseJSONValue refuses a text under `rules`: false, `error` untouched, when the text is
// one JSON value.
bool FindParseError(std::string_view utf8, TJSONParseError& error,
                    const TJSONParseRules& rules = {});

// Folds the text to ASCII (Text::FoldToAscii) and parses the result.
std::unique_ptr<TJSONValue> ParseFolded(std::string_view text);
// The same for a shared text: when it needs no folding the document points into it and keeps
// it alive instead of copying it.
std::unique_ptr<TJSONValue> ParseFolded(const TJSONSource& text);

// The elements of an array that a parse checked but did not build, each parsed on its own when
// asked for: a reply's records can then be read one at a time without a document holding them
// all. Element documents point into the shared text.
class TJSONDeferredArray {
public:
    struct TSpan {
        std::uint32_t Offset;
        std::uint32_t Length;
    };

    std::size_t Count() const noexcept { return FSpans.size(); }
    // Element `index` (below Count()) as a document of its own.
    std::unique_ptr<TJSONValue> Parse(std::size_t index) const;

private:
    friend std::unique_ptr<TJSONValue> ParseFoldedDeferring(const TJSONSource&,
                                                            const std::vector<std::string>&,
                                                            TJSONDeferredArray&, bool&);
    TJSONSource FText;  // the text parsed: the reply, or its folded form
    std::vector<TSpan> FSpans;
};

// ParseFolded, except that the array at `path` is checked but not built: the document holds an
// empty array there and `deferred` its elements, and `wasDeferred` says whether the path led to
// an array. `path` names members from the root, each the first member of that name; an empty
// name is the first member whatever its name.
std::unique_ptr<TJSONValue> ParseFoldedDeferring(const TJSONSource& text,
                                                 const std::vector<std::string>& path,
                                                 TJSONDeferredArray& deferred, bool& wasDeferred);

// What a visiting parse hands the elements of its array to, one at a time, as it reads them.
class TJSONElementSink {
public:
    // Before the first element: the root object's members that precede the path's first step
    // (an envelope's "count"), and the size of the text, which bounds how many elements follow.
    virtual void Begin(const TJSONObject& before, std::size_t textBytes) = 0;
    // The next element, valid only during the call. False: no further calls (the parse still
    // checks the rest). An exception ends the parse and propagates.
    virtual bool Element(const TJSONValue& element) = 0;

protected:
    ~TJSONElementSink() = default;
};

// ParseFolded, except that the array at `path` (as ParseFoldedDeferring finds it) is not built:
// each element is built in a scratch region, handed to `sink` and forgotten, and the document
// holds an empty array there. `visited` says whether the path led to an array. The elements the
// sink saw belong to a text that may still prove to be no JSON value (nullptr then).
std::unique_ptr<TJSONValue> ParseFoldedVisiting(const TJSONSource& text,
                                                const std::vector<std::string>& path,
                                                TJSONElementSink& sink, bool& visited);

}  // namespace Json
