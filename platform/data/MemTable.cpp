/*
 * Stores committed rows as equal-length byte records in one block, with their side texts in a
 * parallel vector, and holds the pending row in a separate buffer. Append and Edit fill that
 * buffer, Post writes it into the block and Cancel just drops it. Cursor moves, Append and Edit
 * first go through CheckBrowse, which ends a pending row. Row storage is changed before observers
 * hear of it through Notify, since they may call back into the table. While controls are disabled,
 * the notices collapse into one later reset.
 */
#include "data/MemTable.h"

#include <algorithm>
#include <cstring>

#include "text/Text.h"

namespace Data {

// Callbacks may add or remove observers or start a nested round, so the walk goes by index and
// blanked slots stay until the outermost round ends. Leave compacts the list in its destructor, so
// this also happens when a callback throws.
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
    // What changed is not recorded: however many notices are held back, EnableControls sends a
    // single RowsReset for them.
    if (FDisableCount > 0) {
        FPendingReset = true;
        return;
    }
    Dispatch(call);
}

// Uses Dispatch, not Notify, so observers are told even while controls are disabled; otherwise
// they could keep a pointer to a dead table.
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
    // FFieldsVersion starts at ~0u, which differs from the definitions' initial 0, so a first Open
    // builds. A rebuild destroys the old TField objects and ends pointers to them. The version is
    // stored last, so a rebuild cut short by an exception is done again at the next Open.
    if (FFieldsVersion == FFieldDefs.Version()) return;
    FFields.clear();
    FFields.reserve(static_cast<size_t>(FFieldDefs.Count()));
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef& def = FFieldDefs.Items(i);
        FFields.push_back(std::make_unique<TField>(*this, i, def.Name, def.DataType, def.Size));
    }
    FLayout = TRowLayout(FFieldDefs);
    FFieldsVersion = FFieldDefs.Version();
}

void TFDMemTable::Open() {
    if (Active()) return;
    RebuildFields();
    FRowBytes.Clear();
    FRowSide.clear();
    FRowCount = 0;
    ClearBuffer();
    FModified = false;
    FState = TDataSetState::Browse;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::Close() {
    if (!Active()) return;
    // Gives the memory back, where Open and EmptyDataSet only reset the size. The swap with an
    // empty vector does the same for the side texts, as clear() would keep their capacity.
    FRowBytes.Release();
    std::vector<std::string>().swap(FRowSide);
    FRowCount = 0;
    ClearBuffer();
    FModified = false;
    FState = TDataSetState::Inactive;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::CheckBrowse() {
    CheckActive();
    if (FState == TDataSetState::Insert) {
        // A new row with no field set leaves nothing behind. An edit is posted either way, but
        // Post sends no notice when no field was set.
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
    // All flags clear: every field null.
    FBufferBytes.assign(FLayout.Bytes(), std::byte{0});
    FBufferSide.assign(FLayout.SideTexts(), std::string());
    FModified = false;
    FState = TDataSetState::Insert;
}

void TFDMemTable::Edit() {
    CheckBrowse();
    if (FCurrent < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    const auto bytes = static_cast<std::ptrdiff_t>(FLayout.Bytes());
    const auto side = static_cast<std::ptrdiff_t>(FLayout.SideTexts());
    // The buffer is a copy, so Cancel has nothing to restore. With 24-byte rows, FCurrent 2 copies
    // bytes 48 to 71.
    const std::byte* row = FRowBytes.Data() + FCurrent * bytes;
    FBufferBytes.assign(row, row + bytes);
    FBufferSide.assign(FRowSide.begin() + FCurrent * side,
                       FRowSide.begin() + (FCurrent + 1) * side);
    FModified = false;
    FState = TDataSetState::Edit;
}

void TFDMemTable::Post() {
    CheckActive();
    if (FState == TDataSetState::Insert) {
        FRowBytes.Append(FBufferBytes.data(), FBufferBytes.size());
        FRowSide.insert(FRowSide.end(), std::make_move_iterator(FBufferSide.begin()),
                        std::make_move_iterator(FBufferSide.end()));
        ++FRowCount;
        ClearBuffer();
        // Back in Browse before the notice, so a callback that moves the cursor does not post the
        // same row again.
        FState = TDataSetState::Browse;
        FModified = false;
        int index = RecordCount() - 1;
        // Sent before MoveTo, so a view knows the row exists before it is told that it is current.
        // During this callback FCurrent still holds the old index.
        Notify([index](TDataSetObserver& o) { o.RowInserted(index); });
        MoveTo(index);
    } else if (FState == TDataSetState::Edit) {
        // Kept in a local because FModified is cleared before the notice is decided.
        bool changed = FModified;
        const std::size_t bytes = FLayout.Bytes();
        const std::size_t side = FLayout.SideTexts();
        std::copy(FBufferBytes.begin(), FBufferBytes.end(),
                  FRowBytes.Data() + static_cast<std::ptrdiff_t>(FCurrent * bytes));
        std::move(FBufferSide.begin(), FBufferSide.end(),
                  FRowSide.begin() + static_cast<std::ptrdiff_t>(FCurrent * side));
        ClearBuffer();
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
    ClearBuffer();
    FModified = false;
    FState = TDataSetState::Browse;
}

void TFDMemTable::Delete() {
    CheckActive();
    if (FState == TDataSetState::Insert) return Cancel();
    // A pending edit is discarded, and then the committed row under it is removed.
    Cancel();
    if (FCurrent < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    int index = FCurrent;
    const auto bytes = static_cast<std::ptrdiff_t>(FLayout.Bytes());
    const auto side = static_cast<std::ptrdiff_t>(FLayout.SideTexts());
    FRowBytes.Erase(static_cast<std::size_t>(index * bytes), static_cast<std::size_t>(bytes));
    FRowSide.erase(FRowSide.begin() + index * side, FRowSide.begin() + (index + 1) * side);
    --FRowCount;
    // FCurrent is adjusted only after this notice. Deleting index 2 of 3 rows leaves FCurrent 2
    // with FRowCount 2 during the callback, which HasReadRow treats as no row; min(2, 1) then
    // makes row 1 current. Deleting the only row gives min(0, -1), so -1.
    Notify([index](TDataSetObserver& o) { o.RowDeleted(index); });
    // The row under the cursor is a different one now, even where the index stays.
    FCurrent = std::min(index, RecordCount() - 1);
    FEof = FBof = FRowCount == 0;
    NotifyCurrent();
}

void TFDMemTable::EmptyDataSet() {
    CheckActive();
    Cancel();
    // The rows hold no per-field storage to free: the blocks are dropped at once (side texts,
    // where there are any, one by one).
    FRowBytes.Clear();
    FRowSide.clear();
    FRowCount = 0;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

void TFDMemTable::ReplaceRows(TRowStage& stage) {
    CheckActive();
    // Checked before Cancel, so a refused stage leaves the rows and a pending row as they were.
    if (stage.FFieldsVersion != FFieldsVersion)
        throw EDatabaseError("The rows were staged for other fields");
    Cancel();
    // Swapping copies no row. The stage ends up with the table's former storage, emptied below but
    // kept for reuse.
    FRowBytes.Swap(stage.FBytes);
    FRowSide.swap(stage.FSide);
    FRowCount = stage.FCount;
    stage.FBytes.Clear();
    stage.FSide.clear();
    stage.FCount = 0;
    FCurrent = -1;
    FEof = FBof = true;
    Notify([](TDataSetObserver& o) { o.RowsReset(); });
}

TRowStage::TRowStage(const TFDMemTable& table)
    : FLayout(table.FLayout), FFieldsVersion(table.FFieldsVersion) {
    table.CheckActive();
}

void TRowStage::Reserve(int rows) {
    if (rows <= 0) return;
    FBytes.Reserve(static_cast<std::size_t>(rows) * FLayout.Bytes());
    FSide.reserve(static_cast<std::size_t>(rows) * FLayout.SideTexts());
}

TRow TRowStage::Append() {
    std::byte* bytes = FBytes.Grow(FLayout.Bytes());
    std::memset(bytes, 0, FLayout.Bytes());  // all flags clear: every field null
    // The side pointer is taken after this resize, which may move the strings. With 2 side texts a
    // row, the third row brings the size to 6 and starts at 4.
    FSide.resize(FSide.size() + FLayout.SideTexts());
    ++FCount;
    return TRow(FLayout, bytes, FSide.data() + FSide.size() - FLayout.SideTexts());
}

void TRowStage::DropLast() noexcept {
    if (FCount == 0) return;
    --FCount;
    FBytes.Erase(FBytes.Size() - FLayout.Bytes(), FLayout.Bytes());
    FSide.resize(FSide.size() - FLayout.SideTexts());
}

void TFDMemTable::NotifyCurrent() {
    Notify([this](TDataSetObserver& o) { o.CurrentRowChanged(FCurrent); });
}

// Clears both end flags even when the index stays the same, so First and Last must set theirs
// after calling it.
void TFDMemTable::MoveTo(int index) {
    bool moved = index != FCurrent;
    FCurrent = index;
    FEof = FBof = false;
    if (moved) NotifyCurrent();
}

void TFDMemTable::First() {
    CheckBrowse();
    MoveTo(FRowCount == 0 ? -1 : 0);
    FBof = true;
    FEof = FRowCount == 0;
}

void TFDMemTable::Last() {
    CheckBrowse();
    MoveTo(RecordCount() - 1);
    FEof = true;
    FBof = FRowCount == 0;
}

void TFDMemTable::Next() {
    CheckBrowse();
    // On the last row the cursor stays and only FEof is raised: with 3 rows and FCurrent 2, 3 < 3
    // fails. A loop that runs until Eof therefore still handles the last row.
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
    // Tested after CheckBrowse, so a row posted there counts: with 3 rows and a new one that has a
    // field set, n = 4 is in range.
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

// Reads the committed rows, so a pending edit does not show here until Post.
std::string TFDMemTable::CellText(int row, int field) const {
    if (row < 0 || row >= RecordCount() || field < 0 || field >= FieldCount()) return {};
    return TField::TextOf(RowAt(row), field);
}

// Does not check the index; callers must keep it within the committed rows. The result points into
// the row storage, so don't hold it across a change that adds, removes or swaps rows.
TRow TFDMemTable::RowAt(int index) const noexcept {
    const auto i = static_cast<std::size_t>(index);
    return TRow(FLayout, FRowBytes.Data() + i * FLayout.Bytes(),
                FRowSide.data() + i * FLayout.SideTexts());
}

TRow TFDMemTable::Buffer() const noexcept {
    return TRow(FLayout, FBufferBytes.data(), FBufferSide.data());
}

void TFDMemTable::ClearBuffer() {
    FBufferBytes.clear();
    FBufferSide.clear();
}

bool TFDMemTable::HasReadRow() const noexcept {
    return FState == TDataSetState::Insert || FState == TDataSetState::Edit ||
           (FCurrent >= 0 && FCurrent < FRowCount);
}

TRow TFDMemTable::ReadRow() const noexcept {
    if (FState == TDataSetState::Insert || FState == TDataSetState::Edit) return Buffer();
    return RowAt(FCurrent);
}

TRow TFDMemTable::WriteRow() {
    if (FState != TDataSetState::Insert && FState != TDataSetState::Edit)
        throw EDatabaseError("Dataset not in edit or insert mode");
    // Set when the row is handed out, whatever value is then stored. CheckBrowse relies on it to
    // keep a new row, and Post to report an edit.
    FModified = true;
    return Buffer();
}

void TFDMemTable::DisableControls() { ++FDisableCount; }

void TFDMemTable::EnableControls() {
    // An unmatched call is ignored, so the count cannot go below 0.
    if (FDisableCount == 0) return;
    if (--FDisableCount == 0 && FPendingReset) {
        // Cleared before sending, so a callback that disables and re-enables controls does not
        // trigger the same reset again.
        FPendingReset = false;
        Notify([](TDataSetObserver& o) { o.RowsReset(); });
    }
}

void TFDMemTable::AddObserver(TDataSetObserver* observer) {
    // A second entry would be called twice a round, and RemoveObserver would take out only one of
    // them.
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
