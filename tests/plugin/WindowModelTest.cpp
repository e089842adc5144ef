// The grid's model over a print list: Qt's model checks after every kind of change, and the
// texts it shows.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "PrintListModel.h"
#include "ULabelList.h"
#include "data/MemTable.h"

namespace {

std::unique_ptr<Data::TFDMemTable> MakeList() {
    auto table = std::make_unique<Data::TFDMemTable>();
    Quorvel::DefinePrintList(*table);
    return table;
}

void Add(Data::TFDMemTable& table, int code, const std::string& nome) {
    table.Append();
    table.FieldByName("codigo").SetAsInteger(code);
    table.FieldByName("nome").SetAsString(nome);
    table.Post();
}

std::vector<int> Shown(const QAbstractItemModel& model) {
    std::vector<int> codes;
    for (int row = 0; row < model.rowCount(); ++row)
        codes.push_back(model.index(row, 0).data().toInt());
    return codes;
}

TEST(PrintListModel, FollowsEveryChangeOfTheTable) {
    auto table = MakeList();
    Add(*table, 1, "antes");  // rows that were there before the model
    Quorvel::TPrintListModel model(*table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy current(&model, &Quorvel::TPrintListModel::currentRowChanged);

    Add(*table, 2, "Ação");
    Add(*table, 3, "c");
    EXPECT_EQ(Shown(model), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("Ação"));
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(current.last().at(0).toInt(), 2) << "the appended row is current";

    // RecNo counts from 1 and model rows from 0, so record 2 is row 1. After the delete the
    // following record moves up, and the current row is again 1, now with code 3.
    table->SetRecNo(2);
    table->Delete();  // a row in the middle
    EXPECT_EQ(Shown(model), (std::vector<int>{1, 3}));
    EXPECT_EQ(current.last().at(0).toInt(), 1);

    table->Edit();
    table->FieldByName("codigo").SetAsInteger(30);
    table->Post();
    EXPECT_EQ(Shown(model), (std::vector<int>{1, 30}));

    // Changes made while notification is held back arrive as one refresh.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    table->DisableControls();
    for (int code = 4; code <= 6; ++code) Add(*table, code, "x");
    // The table already holds five records here. The model must keep answering 2 until the reset,
    // or a view would meet rows that were not announced to it.
    EXPECT_EQ(model.rowCount(), 2);
    table->EnableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(Shown(model), (std::vector<int>{1, 30, 4, 5, 6}));

    table->EmptyDataSet();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(current.last().at(0).toInt(), -1);
}

// The selection and the table's cursor follow each other through the model alone, and a move
// the model makes while following the table is never handed back to it.
TEST(PrintListModel, SelectionAndCursorFollowEachOther) {
    auto table = MakeList();
    for (int code : {1, 2, 3}) Add(*table, code, "x");
    Quorvel::TPrintListModel model(*table);
    QItemSelectionModel selection(&model);
    model.FollowSelection(&selection);
    EXPECT_EQ(selection.currentIndex().row(), 2) << "the table's current row, at once";

    const auto rows = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // Column 1 rather than 0, so that the later check can tell a kept column from a fall back to
    // the first one.
    selection.setCurrentIndex(model.index(0, 1), rows);
    EXPECT_EQ(table->RecNo(), 1);
    table->SetRecNo(2);
    EXPECT_EQ(selection.currentIndex(), model.index(1, 1)) << "the column stays";
    EXPECT_TRUE(selection.isRowSelected(1));

    // The row is 1 before and after the delete, so the end state alone proves little. The spy
    // shows that the selection did move on the way, while RecNo stays 2 because that move was not
    // passed back to the table.
    QSignalSpy moves(&selection, &QItemSelectionModel::currentRowChanged);
    table->Delete();
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(selection.currentIndex().row(), 1);
    EXPECT_FALSE(moves.isEmpty());

    // A table being edited is not moved from the grid.
    table->Edit();
    selection.setCurrentIndex(model.index(0, 0), rows);
    EXPECT_EQ(table->RecNo(), 2);
    table->Cancel();

    table->EmptyDataSet();
    EXPECT_FALSE(selection.hasSelection());
}

TEST(PrintListModel, BadIndexesAndRolesGiveNothing) {
    auto table = MakeList();
    Add(*table, 7, "sete");
    Quorvel::TPrintListModel model(*table);
    EXPECT_FALSE(model.index(0, 0).data(Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    // The six columns are 0 to 5, so 6 is the first one outside.
    EXPECT_FALSE(model.headerData(6, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.index(0, 2).data().toString(), QString()) << "an empty field shows empty";
}

TEST(PrintListModel, OutlivesItsTable) {
    auto table = MakeList();
    Add(*table, 1, "a");
    Quorvel::TPrintListModel model(*table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The tester is still attached, so losing the rows must be announced properly too.
    table.reset();
    EXPECT_EQ(model.rowCount(), 0);
    model.SetCurrentRow(0);  // nothing to move
}

}  // namespace
