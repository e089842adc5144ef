#pragma once
// The body of a POST, PATCH or PUT request: a message and the records to write.
#include <string>

#include "Kelvoro.Model.h"

namespace Kelvoro {

class TRequest : public TMappedObject {
public:
    const std::string& Message() const { return FMessage; }
    void SetMessage(std::string v) { FMessage = std::move(v); }
    TArrayModel& Data() { return FData; }
    const TArrayModel& Data() const { return FData; }

    std::vector<TFieldRef> Fields() override {
        return {{"FMessage", TFieldKind::Text, &FMessage}, {"FData", TFieldKind::Models, &FData}};
    }

private:
    std::string FMessage;
    TArrayModel FData;
};

}  // namespace Kelvoro
