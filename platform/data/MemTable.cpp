#include "data/MemTable.h"

#include <algorithm>

#include "text/Text.h"

namespace Data {

namespace {

const TFieldValue kNull{};

}  // namespace

template <typename Call>
void TFDMemTable::Dispatch(Call call) {
    if (FObservers.empty()) return;
    ++FNotifyDepth;
    struct Leave {
        TFDMemTable& t;
        ~Leave() {
            if (--t.FNotifyDepth == 0 && t.FObserversRemoved) {
                std::erase(t.FObservers, nullptr);
                t.FObserversRemoved = false;
            }
        }
    } leave{*this};
    // Observers added during the round are not called in it.
    const size_t count = FObservers.size();
    for (size_t i = 0; i < count; ++i) {
        if (TDataSetObserver* o = FObservers[i]) call(*o);
    }
}

template <typename Call>
void TFDMemTable::Notify(Call call) {
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    Dispatch(call);
}

TFDMemTable::~TFDMemTable() {
    // Observers may remove themselves (or others) from this callback.
    Dispatch([](TDataSetObserver& o) { o.DataSetDestroying(); });
    FObservers.clear();
}

TFieldDefs& TFDMemTable::FieldDefs() {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
    return FFieldDefs;
}

void TFDMemTable::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TFDMemTable::RebuildFields() {
    if (FFieldsVersion == FFieldDefs.Version()) return;
    FFields.clear();
    FFields.reserve(static_cast<size_t>(FFieldDefs.Count()));
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef& def = FFieldDefs.Items(i);
        FFields.push_back(std::make_unique<TField>(*this, i, def.Name, def.DataType, def.Size));
    }
    FFieldsVersion = FFieldDefs.Version();
}

void TFDMemTable::Open() {
    if (Active()) return;
    RebuildFields();
    FRows.clear();
    FBuffer.clear();
    FModified = false;
    FState = TDataSetState::Browse;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::Close() {
    if (!Active()) return;
    FRows.clear();
    FRows.shrink_to_fit();
    FBuffer.clear();
    FModified = false;
    FState = TDataSetState::Inactive;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::CheckBrowse() {
    CheckActive();
    if (FState == TDataSetState::Insert) {
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == TDataSetState::Edit) {
        Post();
    }
}

void TFDMemTable::Append() {
    CheckBrowse();
    FBuffer.assign(FFields.size(), TFieldValue{});
    FModified = false;
    FState = TDataSetState::Insert;
}

void TFDMemTable::Edit() {
    CheckBrowse();
    if (FCurrent < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    FBuffer = FRows[static_cast<size_t>(FCurrent)];
    FModified = false;
    FState = TDataSetState::Edit;
}

void TFDMemTable::Post() {
    CheckActive();
    if (FState == TDataSetState::Insert) {
        FRows.push_back(std::move(FBuffer));
        FBuffer.clear();
        FState = TDataSetState::Browse;
        FModified = false;
        int index = RecordCount() - 1;
        Notify([index](TDataSetObserver& o) { o.RowInserted(index); });
        MoveTo(index);
    } else if (FState == TDataSetState::Edit) {
        bool changed = FModified;
        FRows[static_cast<size_t>(FCurrent)] = std::move(FBuffer);
        FBuffer.clear();
        FState = TDataSetState::Browse;
        FModified = false;
        if (changed) {
            int index = FCurrent;
            Notify([index](TDataSetObserver& o) { o.FieldValueChanged(index); });
        }
    }
}

void TFDMemTable::Cancel() {
    if (FState != TDataSetState::Insert && FState != TDataSetState::Edit) return;
    FBuffer.clear();
    FModified = false;
    FState = TDataSetState::Browse;
}

void TFDMemTable::Delete() {
    CheckActive();
    if (FState == TDataSetState::Insert) return Cancel();
    Cancel();
    if (FCurrent < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    int index = FCurrent;
    FRows.erase(FRows.begin() + index);
    Notify([index](TDataSetObserver& o) { o.RowDeleted(index); });
    // The row under the cursor is a different one now, even where the index stays.
    FCurrent = std::min(index, RecordCount() - 1);
    FEof = FBof = FRows.empty();
    NotifyCurrent();
}

void TFDMemTable::EmptyDataSet() {
    CheckActive();
    Cancel();
    FRows.clear();
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::NotifyCurrent() {
    Notify([this](TDataSetObserver& o) { o.CurrentRowChanged(FCurrent); });
}

void TFDMemTable::MoveTo(int index) {
    bool moved = index != FCurrent;
    FCurrent = index;
    FEof = FBof = false;
    if (moved) NotifyCurrent();
}

void TFDMemTable::First() {
    CheckBrowse();
    MoveTo(FRows.empty() ? -1 : 0);
    FBof = true;
    FEof = FRows.empty();
}

void TFDMemTable::Last() {
    CheckBrowse();
    MoveTo(RecordCount() - 1);
    FEof = true;
    FBof = FRows.empty();
}

void TFDMemTable::Next() {
    CheckBrowse();
    if (FCurrent + 1 < RecordCount())
        MoveTo(FCurrent + 1);
    else
        FEof = true;
}

void TFDMemTable::Prior() {
    CheckBrowse();
    if (FCurrent > 0)
        MoveTo(FCurrent - 1);
    else
        FBof = true;
}

int TFDMemTable::RecNo() const {
    if (FState == TDataSetState::Insert || FCurrent < 0) return 0;
    return FCurrent + 1;
}

void TFDMemTable::SetRecNo(int n) {
    CheckBrowse();
    if (n < 1 || n > RecordCount())
        throw EDatabaseError("Record number " + std::to_string(n) + " out of range");
    MoveTo(n - 1);
}

TField* TFDMemTable::FindField(const std::string& name) const {
    for (const auto& field : FFields) {
        if (Text::SameTextAscii(field->FieldName(), name)) return field.get();
    }
    return nullptr;
}

TField& TFDMemTable::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (!field) throw EDatabaseError("Field '" + name + "' not found");
    return *field;
}

const TFieldValue& TFDMemTable::CellValue(int row, int field) const {
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount()) return kNull;
    return FRows[static_cast<size_t>(row)][static_cast<size_t>(field)];
}

std::string TFDMemTable::CellText(int row, int field) const {
    return TField::ValueText(CellValue(row, field));
}

const TFieldValue& TFDMemTable::ActiveValue(int field) const {
    if (FState == TDataSetState::Insert || FState == TDataSetState::Edit)
        return FBuffer[static_cast<size_t>(field)];
    return CellValue(FCurrent, field);
}

void TFDMemTable::SetActiveValue(int field, TFieldValue value) {
    if (FState != TDataSetState::Insert && FState != TDataSetState::Edit)
        throw EDatabaseError("Dataset not in edit or insert mode");
    FBuffer[static_cast<size_t>(field)] = std::move(value);
    FModified = true;
}

void TFDMemTable::DisableControls() { ++FDisableCount; }

void TFDMemTable::EnableControls() {
    if (FDisableCount == 0) return;
    if (--FDisableCount == 0 && FPendingReset) {
        FPendingReset = false;
        Notify([](TDataSetObserver& o) { o.RowsReset(); });
    }
}

void TFDMemTable::AddObserver(TDataSetObserver* observer) {
    if (!observer || std::find(FObservers.begin(), FObservers.end(), observer) != FObservers.end())
        return;
    FObservers.push_back(observer);
}

void TFDMemTable::RemoveObserver(TDataSetObserver* observer) {
    auto it = std::find(FObservers.begin(), FObservers.end(), observer);
    if (it == FObservers.end()) return;
    if (FNotifyDepth > 0) {
        // A callback is iterating the list: blank the slot and compact afterwards.
        *it = nullptr;
        FObserversRemoved = true;
    } else {
        FObservers.erase(it);
    }
}

}  // namespace Data
