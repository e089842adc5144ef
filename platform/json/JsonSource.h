#pragma once
// A reply text that the documents parsed from it point into instead of copying it: immutable,
// shared between the reply and its documents, and followed in memory by the padding that the
// parser may read past the end of a text.
#include <cstddef>
#include <memory>
#include <string>

namespace Json {

class TJSONSource {
public:
    static constexpr std::size_t kPadding = 64;

    TJSONSource();  // the empty text
    // Takes the text over; its storage is enlarged (once) only when it lacks room for the
    // padding, which a body reserved with the padding never does.
    explicit TJSONSource(std::string text);
    // The same for a text its maker has seen to be all ASCII (a reply checked as it arrived),
    // which IsAscii then answers without reading it again.
    TJSONSource(std::string text, bool knownAscii);

    const std::string& Text() const noexcept { return *FText; }
    const std::shared_ptr<const std::string>& Shared() const noexcept { return FText; }
    // Every byte of the text is below 0x80.
    bool IsAscii() const noexcept;

private:
    std::shared_ptr<const std::string> FText;
    bool FKnownAscii = false;
};

}  // namespace Json
