/*
 * Mirrors the table's rows as text for a Qt view and keeps the view's current row and the table's
 * cursor together. The table reports a change after making it; the handler then updates the copied
 * rows between Qt's begin and end calls, rereading from the table. In the other direction, a row
 * made current in the view goes through SetCurrentRow to the table. FFollowing blocks that second
 * path while the first one runs, so a change does not echo back.
 */
#include "PrintListModel.h"

#include <algorithm>

#include <QScopedValueRollback>

#include "data/Field.h"

namespace Quorvel {

namespace {

constexpr int NomeWidth = 250;
constexpr int CorWidth = 40;
constexpr int NomeFabricanteWidth = 300;

}  // namespace

// This order is also the order of FFieldIndex and of the texts in each row of FRows, so a column
// number indexes all three.
const std::vector<TPrintListModel::TColumn>& TPrintListModel::Columns() {
    static const std::vector<TColumn> columns = {
        {"codigo", "Código", 0},
        {"nome", "Nome", NomeWidth},
        {"tipo", "Tipo", 0},
        {"cor", "Cor", CorWidth},
        {"fabricante", "Fabricante", 0},
        {"nomeFabricante", "Nome + Fabricante", NomeFabricanteWidth},
    };
    return columns;
}

TPrintListModel::TPrintListModel(Data::TFDMemTable& table, QObject* parent)
    : QAbstractTableModel(parent), FTable(&table) {
    ReadAll();
    FTable->AddObserver(this);
}

TPrintListModel::~TPrintListModel() {
    // A table destroyed first has already set FTable to null through DataSetDestroying, and there
    // is nothing left to deregister from.
    if (FTable != nullptr) FTable->RemoveObserver(this);
}

int TPrintListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TPrintListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant TPrintListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()) ||
        index.column() >= columnCount()) {
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    return FRows[static_cast<size_t>(index.row())].at(index.column());
}

QVariant TPrintListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        return {};
    }
    return QString::fromUtf8(Columns()[static_cast<size_t>(section)].Title);
}

Qt::ItemFlags TPrintListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// RecNo counts from 1, so record 3 is row 2, and a RecNo of 0 gives -1, no current row.
int TPrintListModel::CurrentRow() const { return FTable != nullptr ? FTable->RecNo() - 1 : -1; }

void TPrintListModel::SetCurrentRow(int row) {
    if (FFollowing || FTable == nullptr || FTable->State() != Data::TDataSetState::Browse) return;
    if (row < 0 || row >= FTable->RecordCount()) return;
    if (FTable->RecNo() != row + 1) FTable->SetRecNo(row + 1);
}

void TPrintListModel::FollowSelection(QItemSelectionModel* selection) {
    // Without this, the previous view's moves would go on driving the table's cursor.
    if (FSelection != nullptr) disconnect(FSelection, nullptr, this, nullptr);
    FSelection = selection;
    if (selection == nullptr) return;
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // An invalid index means the view has no current row; the table's cursor then
                // stays where it is.
                if (current.isValid()) SetCurrentRow(current.row());
            });
    // At the start the table decides: the view takes over its row, not the reverse.
    SelectCurrentRow(CurrentRow());
}

void TPrintListModel::SelectCurrentRow(int row) {
    // A selection model can be given another model, for which this model's indexes would be
    // invalid.
    if (FSelection == nullptr || FSelection->model() != this) return;
    // setCurrentIndex emits currentRowChanged before it returns, which leads straight to
    // SetCurrentRow; the guard makes that call do nothing. The rollback restores the former value,
    // so nested use does not lift an outer guard early.
    const QScopedValueRollback following(FFollowing, true);
    if (row >= 0 && row < rowCount()) {
        // Without a current index the column is -1, and the first column is used.
        const int column = std::max(FSelection->currentIndex().column(), 0);
        FSelection->setCurrentIndex(
            index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        FSelection->clearSelection();
    }
}

QStringList TPrintListModel::ReadRow(int row) const {
    QStringList texts;
    for (int field : FFieldIndex) {
        texts.append(field >= 0 ? QString::fromStdString(FTable->CellText(row, field)) : QString());
    }
    return texts;
}

// A column whose field the table lacks gets index -1 and shows empty text. Without a table both
// lists simply end up empty.
void TPrintListModel::ReadAll() {
    FFieldIndex.clear();
    FRows.clear();
    if (FTable == nullptr) return;
    for (const TColumn& column : Columns()) {
        Data::TField* field = FTable->FindField(column.Field);
        FFieldIndex.push_back(field != nullptr ? field->Index() : -1);
    }
    for (int row = 0; row < FTable->RecordCount(); ++row) FRows.push_back(ReadRow(row));
}

void TPrintListModel::RowInserted(int index) {
    // An index equal to the size is an append: with 3 rows, 3 is accepted and 4 is not. Beyond
    // that the copy is out of step with the table, and everything is read again.
    if (index < 0 || index > static_cast<int>(FRows.size())) return RowsReset();
    const QScopedValueRollback following(FFollowing, true);
    beginInsertRows(QModelIndex(), index, index);
    FRows.insert(FRows.begin() + index, ReadRow(index));
    endInsertRows();
}

void TPrintListModel::RowDeleted(int index) {
    if (index < 0 || index >= static_cast<int>(FRows.size())) return RowsReset();
    // Removing the current row makes the selection pick a neighbour by itself; the guard keeps
    // that choice from moving the table's cursor.
    const QScopedValueRollback following(FFollowing, true);
    beginRemoveRows(QModelIndex(), index, index);
    FRows.erase(FRows.begin() + index);
    endRemoveRows();
}

void TPrintListModel::RowsReset() {
    {
        const QScopedValueRollback following(FFollowing, true);
        beginResetModel();
        ReadAll();
        endResetModel();
    }
    // The reset has dropped the view's current index, so it is set again from the table's cursor.
    SelectCurrentRow(CurrentRow());
    emit currentRowChanged(CurrentRow());
}

void TPrintListModel::CurrentRowChanged(int index) {
    SelectCurrentRow(index);
    emit currentRowChanged(index);
}

void TPrintListModel::FieldValueChanged(int index) {
    if (index < 0 || index >= static_cast<int>(FRows.size())) return RowsReset();
    // The notification names the row but not the field, so the whole row is read again.
    FRows[static_cast<size_t>(index)] = ReadRow(index);
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

void TPrintListModel::DataSetDestroying() {
    const QScopedValueRollback following(FFollowing, true);
    beginResetModel();
    // Cleared before ReadAll, which then only empties the copies instead of reading from a table
    // that is being destroyed.
    FTable = nullptr;
    ReadAll();
    endResetModel();
}

}  // namespace Quorvel
