#pragma once
// A reply envelope in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "Kelvoro.Model.h"

namespace Data {
class TFDMemTable;
}

namespace Kelvoro {

class TController : public TMappedObject {
public:
    // Success true, Code 200, TimeStamp the local time now as "mm/dd/yyyy hh:nn:ss", DataType
    // the lower-cased second part of the class's module name, everything else empty.
    TController();

    bool Success() const { return FSuccess; }
    void SetSuccess(bool v) { FSuccess = v; }
    int32_t Code() const { return FCode; }
    void SetCode(int32_t v) { FCode = v; }
    const std::string& Message() const { return FMessage; }
    void SetMessage(std::string v) { FMessage = std::move(v); }
    const std::string& TimeStamp() const { return FTimeStamp; }
    void SetTimeStamp(std::string v) { FTimeStamp = std::move(v); }
    int32_t Count() const { return FCount; }
    void SetCount(int32_t v) { FCount = v; }
    int32_t Offset() const { return FOffset; }
    void SetOffset(int32_t v) { FOffset = v; }
    int32_t Limit() const { return FLimit; }
    void SetLimit(int32_t v) { FLimit = v; }
    const std::string& DataType() const;
    void SetDataType(std::string v);
    TArrayModel& Data() { return FData; }
    const TArrayModel& Data() const { return FData; }

    // Copies the records of Data into a dataset. Envelope classes for one model kind implement
    // it; the base has nothing to copy and fails with "Abstract Error".
    virtual void CollectionToDataSet(Data::TFDMemTable& dataSet);

    // The qualified module name of the class; DataType's default is taken from it. A descendant
    // for another model kind overrides it ("Kelvoro.Produtos.Controller" -> "produtos").
    virtual std::string ModuleName() const { return "Kelvoro.Model.Controller"; }

    std::vector<TFieldRef> Fields() override;

protected:
    TArrayModel FData;

private:
    bool FSuccess = true;
    int32_t FCode = 200;
    std::string FMessage;
    std::string FTimeStamp;
    int32_t FCount = 0;
    int32_t FOffset = 0;
    int32_t FLimit = 0;
    // The default comes from ModuleName(), which a constructor cannot reach in a descendant:
    // it is taken on the first reading of DataType or of the fields, unless it was set before.
    void TakeDefaultDataType() const;
    mutable std::string FDataType;
    mutable bool FDataTypeKnown = false;
};

}  // namespace Kelvoro
