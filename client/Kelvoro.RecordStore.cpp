#include "Kelvoro.RecordStore.h"

namespace Kelvoro {

TRecordStore::TRecordStore() : FRecords(std::make_unique<Json::TJSONArray>()) {}

TRecordStore::TRecordStore(std::unique_ptr<Json::TJSONArray> records)
    : FRecords(std::move(records)) {}

TRecordStore::TRecordStore(std::unique_ptr<TDeferredRecords> records)
    : FDeferred(std::move(records)) {}

TRecordStore::~TRecordStore() = default;

std::size_t TRecordStore::Count() const {
    return FDeferred ? FDeferred->Records.Count() : FRecords->Count();
}

const Json::TJSONValue* TRecordStore::At(std::size_t index, bool kept) {
    if (!FDeferred) return &FRecords->Items(index);
    if (kept) {
        std::unique_ptr<Json::TJSONValue>& slot = FKept[index];
        if (!slot) slot = FDeferred->Records.Parse(index);
        return slot.get();
    }
    if (FCurrentIndex != index) {
        FCurrent = FDeferred->Records.Parse(index);
        FCurrentIndex = index;
    }
    return FCurrent.get();
}

}  // namespace Kelvoro
