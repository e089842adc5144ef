#include "json/JsonSource.h"

#include "text/Utf8.h"

namespace Json {

TJSONSource::TJSONSource() : TJSONSource(std::string(), true) {}

TJSONSource::TJSONSource(std::string text) : TJSONSource(std::move(text), false) {}

TJSONSource::TJSONSource(std::string text, bool knownAscii) : FKnownAscii(knownAscii) {
    const std::size_t size = text.size();
    if (text.capacity() < size + kPadding) text.reserve(size + kPadding);
    // The padding holds blanks, so that whatever reads it reads defined bytes.
    text.append(kPadding, ' ');
    text.resize(size);
    FText = std::make_shared<const std::string>(std::move(text));
}

bool TJSONSource::IsAscii() const noexcept { return FKnownAscii || Text::IsAscii(*FText); }

}  // namespace Json
