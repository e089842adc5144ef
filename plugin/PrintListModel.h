#pragma once
// The grid's view of the print list: a read-only table model that follows the table's change
// notifications. It keeps the shown texts itself, so the model Qt sees changes only inside the
// begin/end brackets even though the table has already changed when it notifies.
#include <vector>

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "data/DataSetObserver.h"
#include "data/MemTable.h"

namespace Quorvel {

class TPrintListModel : public QAbstractTableModel, private Data::TDataSetObserver {
    Q_OBJECT

public:
    struct TColumn {
        const char* Field;
        const char* Title;  // UTF-8
        int Width;          // px; 0: the field's standard width
    };
    static const std::vector<TColumn>& Columns();

    explicit TPrintListModel(Data::TFDMemTable& table, QObject* parent = nullptr);
    ~TPrintListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table's current row (0-based, -1 for none).
    int CurrentRow() const;
    // Moves the table's cursor to a row the grid selected. Nothing moves while the model is
    // following a change of the table, or while the table is not browsing.
    void SetCurrentRow(int row);

    // Keeps a view's selection and the table's cursor in step, both ways: the table's current
    // row becomes the selected row (in the view's current column), and a row the view makes
    // current becomes the table's. A change the model is following is not handed back.
    void FollowSelection(QItemSelectionModel* selection);

signals:
    // The table's cursor moved (also after a reset); -1 when there is no current row.
    void currentRowChanged(int row);

private:
    void RowInserted(int index) override;
    void RowDeleted(int index) override;
    void RowsReset() override;
    void CurrentRowChanged(int index) override;
    void FieldValueChanged(int index) override;
    void DataSetDestroying() override;

    QStringList ReadRow(int row) const;
    void ReadAll();
    void SelectCurrentRow(int row);

    Data::TFDMemTable* FTable;
    std::vector<int> FFieldIndex;  // column -> field index in the table, -1 when missing
    std::vector<QStringList> FRows;
    QPointer<QItemSelectionModel> FSelection;
    // The one re-entrancy guard: set while the model follows a change of the table (rows or
    // cursor); the view's own current-row moves then are not handed back to the table.
    bool FFollowing = false;
};

}  // namespace Quorvel
