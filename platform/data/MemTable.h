#pragma once
// An in-memory table: field definitions, rows in insertion order, a cursor, the append and
// edit states, and notification of the views that show it.
#include <memory>
#include <string>
#include <vector>

#include "data/DataSetObserver.h"
#include "data/DatabaseError.h"
#include "data/Field.h"
#include "data/FieldDefs.h"
#include "data/FieldType.h"
#include "data/RowBuffer.h"
#include "data/RowLayout.h"
#include "text/ListIndex.h"

namespace Data {

enum class TDataSetState { Inactive, Browse, Edit, Insert };

class TFDMemTable;

// Rows filled apart from an open table, in its layout, that then replace the table's rows at
// once (TFDMemTable::ReplaceRows): until then the table keeps its rows as they are.
class TRowStage {
public:
    explicit TRowStage(const TFDMemTable& table);
    TRowStage(const TRowStage&) = delete;
    TRowStage& operator=(const TRowStage&) = delete;

    // Room for this many rows (a hint; rows may exceed it).
    void Reserve(int rows);
    // A new last row, every field null, for TField::SetText; valid until the next Append.
    TRow Append();
    void DropLast() noexcept;
    int Count() const noexcept { return FCount; }

private:
    friend class TFDMemTable;
    TRowLayout FLayout;
    unsigned FFieldsVersion;
    TRowBuffer FBytes;
    std::vector<std::string> FSide;
    int FCount = 0;
};

class TFDMemTable {
public:
    TFDMemTable() = default;
    TFDMemTable(const TFDMemTable&) = delete;
    TFDMemTable& operator=(const TFDMemTable&) = delete;
    virtual ~TFDMemTable();

    // Definitions can change only while the table is closed.
    TFieldDefs& FieldDefs();
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }

    // Opening builds the fields from the definitions (kept while they stay unchanged, so
    // field pointers survive a close and reopen) and starts empty. Closing drops the rows.
    void Open();
    void Close();
    bool Active() const { return FState != TDataSetState::Inactive; }
    TDataSetState State() const { return FState; }

    // Starts a new row at the end. A pending row is ended first as a cursor move ends it.
    void Append();
    // Starts changing the current row; raises EDatabaseError on an empty table.
    void Edit();
    // Commits the pending row (even with no field set) and makes it current; no-op in browse.
    void Post();
    // Drops the pending row or edit; no-op in browse.
    void Cancel();
    // Removes the current row; the next row, or the new last one, becomes current. While
    // appending it drops the pending row instead.
    void Delete();
    // Removes every row (a pending row too).
    void EmptyDataSet();
    // Removes every row as EmptyDataSet does and takes the stage's rows in their place (the
    // stage is left empty). EDatabaseError when the stage was made for other fields.
    void ReplaceRows(TRowStage& stage);

    // Cursor moves. A pending appended row is posted first when a field of it was set and
    // dropped when none was; a pending edit is posted.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    int RecordCount() const { return FRowCount; }
    // 1-based number of the current committed row; 0 with none (or while appending).
    int RecNo() const;
    // Moves to row n (1..RecordCount), else EDatabaseError.
    void SetRecNo(int n);

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField& Fields(int index) const {
        return *FFields[Sys::CheckedIndex("Field", index, FFields.size())];
    }
    // Field lookup ignores A..Z case. FieldByName raises "Field '<name>' not found".
    TField* FindField(const std::string& name) const;
    TField& FieldByName(const std::string& name) const;

    // A committed cell as AsString reads it, without moving the cursor (for grid models).
    // Out of range gives "".
    std::string CellText(int row, int field) const;

    // Control notification. Disabling nests; while disabled nothing is sent, and when the
    // count returns to 0 one RowsReset is sent if anything changed meanwhile.
    void DisableControls();
    void EnableControls();
    // Observers are not owned. Adding twice registers once. Removing is safe at any time,
    // including from inside a callback.
    void AddObserver(TDataSetObserver* observer);
    void RemoveObserver(TDataSetObserver* observer);

private:
    friend class TField;
    friend class TRowStage;

    void CheckActive() const;
    void CheckBrowse();  // ends a pending row or edit as a cursor move does
    void RebuildFields();
    void MoveTo(int index);
    // The row fields read: the pending one while appending or editing, else the current one.
    bool HasReadRow() const noexcept;
    TRow ReadRow() const noexcept;
    // The pending row, for a field being set; EDatabaseError in browse state.
    TRow WriteRow();
    TRow RowAt(int index) const noexcept;
    TRow Buffer() const noexcept;
    void ClearBuffer();

    template <typename Call>
    void Dispatch(Call call);  // to every observer, disabled or not
    template <typename Call>
    void Notify(Call call);  // held back while controls are disabled
    void NotifyCurrent();

    TFieldDefs FFieldDefs;
    unsigned FFieldsVersion = ~0u;
    std::vector<std::unique_ptr<TField>> FFields;
    TRowLayout FLayout;
    // Committed rows back to back, each FLayout.Bytes() long, and their side texts.
    TRowBuffer FRowBytes;
    mutable std::vector<std::string> FRowSide;
    int FRowCount = 0;
    // The pending row while appending or editing.
    mutable std::vector<std::byte> FBufferBytes;
    mutable std::vector<std::string> FBufferSide;
    bool FModified = false;  // a field of the pending row was set
    TDataSetState FState = TDataSetState::Inactive;
    int FCurrent = -1;  // 0-based index of the current committed row
    bool FEof = true;
    bool FBof = true;

    std::vector<TDataSetObserver*> FObservers;
    int FNotifyDepth = 0;
    bool FObserversRemoved = false;
    int FDisableCount = 0;
    bool FPendingReset = false;
};

}  // namespace Data
