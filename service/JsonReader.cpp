/*
 * Parses JSON text into a rapidjson Document under a nesting limit. The Reader sends its events to
 * DepthLimited, which passes them on to the document and ends the parse by returning false once a
 * container would exceed the limit. ParseJsonText then turns either cause of failure into words.
 */
#include "JsonReader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace Mirdeva {

namespace {

// Hands the reader's events to the document, counting open objects and arrays.
class DepthLimited {
public:
    DepthLimited(rapidjson::Document& doc, std::size_t maxDepth) : FDoc(doc), FMax(maxDepth) {}

    bool Null() { return FDoc.Null(); }
    bool Bool(bool b) { return FDoc.Bool(b); }
    bool Int(int i) { return FDoc.Int(i); }
    bool Uint(unsigned i) { return FDoc.Uint(i); }
    bool Int64(std::int64_t i) { return FDoc.Int64(i); }
    bool Uint64(std::uint64_t i) { return FDoc.Uint64(i); }
    bool Double(double d) { return FDoc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return FDoc.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return FDoc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return FDoc.Key(s, n, copy); }
    // Enter goes first, so a refused container never reaches the document.
    bool StartObject() { return Enter() && FDoc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --FDepth;
        return FDoc.EndObject(n);
    }
    bool StartArray() { return Enter() && FDoc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --FDepth;
        return FDoc.EndArray(n);
    }

    bool TooDeep() const noexcept { return FTooDeep; }

private:
    bool Enter() {
        // With a limit of 2, [[1]] passes and the third bracket of [[[ is refused. The count needs
        // no undo on refusal, as false ends the parse.
        if (++FDepth <= FMax) return true;
        FTooDeep = true;
        return false;
    }

    rapidjson::Document& FDoc;
    std::size_t FMax;
    std::size_t FDepth = 0;
    bool FTooDeep = false;
};

}  // namespace

std::optional<std::string> ParseJsonText(std::string_view text, rapidjson::Document& doc,
                                         std::size_t maxDepth) {
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Reader reader;
    DepthLimited handler(doc, maxDepth);
    auto generate = [&](rapidjson::Document&) {
        // Takes the length explicitly, so text needs no terminating NUL.
        rapidjson::MemoryStream stream(text.data(), text.size());
        return !reader.Parse<kFlags>(stream, handler).IsError();
    };
    // Populate assigns the document only when generate returns true; on failure doc keeps its
    // former value.
    doc.Populate(generate);
    // Checked first: a refusal by the handler also sets a parse error, whose text would not name
    // the depth.
    if (handler.TooDeep())
        return "objects and arrays nested deeper than " + std::to_string(maxDepth) + " levels";
    if (reader.HasParseError())
        return std::string(rapidjson::GetParseError_En(reader.GetParseErrorCode())) +
               " at offset " + std::to_string(reader.GetErrorOffset());
    return std::nullopt;
}

}  // namespace Mirdeva
