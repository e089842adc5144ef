#include "json/JsonSource.h"

namespace Json {

TJSONSource::TJSONSource() : TJSONSource(std::string()) {}

TJSONSource::TJSONSource(std::string text) {
    const std::size_t size = text.size();
    if (text.capacity() < size + kPadding) text.reserve(size + kPadding);
    // The padding holds blanks, so that whatever reads it reads defined bytes.
    text.append(kPadding, ' ');
    text.resize(size);
    FText = std::make_shared<const std::string>(std::move(text));
}

}  // namespace Json
