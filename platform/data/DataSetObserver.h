#pragma once
// What a view over a table (a grid model) hears about changes. Row indexes are 0-based and
// count committed rows only: a row being appended becomes visible when it is posted.

namespace Data {

class TDataSetObserver {
public:
    virtual ~TDataSetObserver() = default;
    virtual void RowInserted(int /*index*/) {}
    virtual void RowDeleted(int /*index*/) {}
    // Everything may have changed (opened, closed, emptied, or changes made while controls
    // were disabled): read the table again.
    virtual void RowsReset() {}
    // The cursor moved; -1 when there is no current row.
    virtual void CurrentRowChanged(int /*index*/) {}
    virtual void FieldValueChanged(int /*index*/) {}
    // The table is being destroyed; the observer is removed right after this call.
    virtual void DataSetDestroying() {}
};

}  // namespace Data
