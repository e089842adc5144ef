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

    const std::string& Text() const noexcept { return *FText; }
    const std::shared_ptr<const std::string>& Shared() const noexcept { return FText; }

private:
    std::shared_ptr<const std::string> FText;
};

}  // namespace Json
