// Rows, states and the cursor of the memory table.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "PrintList.h"
#include "data/MemTable.h"

using Data::EDatabaseError;
using Data::TDataSetState;
using DataTest::AddCodes;
using DataTest::MakePrintList;

namespace {

// Reads 0 both for a null code and when there is no current row, so the tests use codes from 1 up.
int CurrentCode(const Data::TFDMemTable& t) { return t.FieldByName("codigo").AsInteger(); }

}  // namespace

TEST(MemTable, AppendPostCancel) {
    auto t = MakePrintList();
    EXPECT_TRUE(t->Active());
    // RecNo counts from 1, and 0 means there is no current row. Eof holds at once on an empty
    // table, so a First/Next loop does not enter its body.
    EXPECT_EQ(t->RecNo(), 0);
    EXPECT_TRUE(t->Eof());
    // No current row: fields read as null.
    EXPECT_TRUE(t->FieldByName("nome").IsNull());
    EXPECT_EQ(t->FieldByName("nome").AsString(), "");
    EXPECT_EQ(CurrentCode(*t), 0);

    t->Append();
    EXPECT_EQ(t->State(), TDataSetState::Insert);
    t->FieldByName("codigo").SetAsInteger(3030018);
    t->FieldByName("nome").SetAsString("BOLA");
    EXPECT_EQ(t->RecordCount(), 0) << "a pending row is not counted";
    t->Post();
    EXPECT_EQ(t->State(), TDataSetState::Browse);
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->RecNo(), 1);
    EXPECT_EQ(t->FieldByName("nome").AsString(), "BOLA");
    EXPECT_TRUE(t->FieldByName("cor").IsNull()) << "fields never set stay null";

    t->Append();
    t->FieldByName("codigo").SetAsInteger(7);
    t->Cancel();
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(CurrentCode(*t), 3030018) << "cancel returns to the row current before";

    // An explicit post commits a row even when nothing was set in it.
    t->Append();
    // Unlike a cursor move, which drops a pending row in which nothing was set, Post keeps it with
    // its fields null.
    t->Post();
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->RecNo(), 2);
    EXPECT_TRUE(t->FieldByName("codigo").IsNull());
}

TEST(MemTable, CursorMoveEndsPendingRow) {
    // Each move posts a pending row with a field set and drops one with none set.
    const std::pair<const char*, std::function<void(Data::TFDMemTable&)>> moves[] = {
        {"First", [](Data::TFDMemTable& t) { t.First(); }},
        {"Next", [](Data::TFDMemTable& t) { t.Next(); }},
        {"Prior", [](Data::TFDMemTable& t) { t.Prior(); }},
        {"Last", [](Data::TFDMemTable& t) { t.Last(); }},
        {"SetRecNo", [](Data::TFDMemTable& t) { t.SetRecNo(1); }},
        {"Append",
         [](Data::TFDMemTable& t) {
             // Append first ends the row already pending, by the same rule as the other moves, and
             // then opens a new one. Cancel removes that new row so the count shows just what
             // happened to the earlier one.
             t.Append();
             t.Cancel();
         }},
    };
    for (const auto& [name, move] : moves) {
        for (bool setOne : {true, false}) {
            SCOPED_TRACE(std::string(name) + (setOne ? " after one field set" : " after none set"));
            auto t = MakePrintList();
            AddCodes(*t, 1, 1);
            t->Append();
            if (setOne) t->FieldByName("cor").SetAsString("AZ");
            move(*t);
            EXPECT_EQ(t->State(), TDataSetState::Browse);
            // One row comes from AddCodes; the pending row makes it two if "cor" was set and
            // leaves it at one otherwise.
            ASSERT_EQ(t->RecordCount(), setOne ? 2 : 1);
            if (setOne) {
                // CellText counts rows from 0 where RecNo counts from 1, so row 1 is the second
                // row.
                EXPECT_EQ(t->CellText(1, t->FieldByName("cor").Index()), "AZ");
            }
        }
    }
}

TEST(MemTable, ClearCountsAsSettingAField) {
    auto t = MakePrintList();
    t->Append();
    // The field is null before and after, yet the call marks the row as changed, so First posts it
    // instead of dropping it.
    t->FieldByName("nome").Clear();
    t->First();
    EXPECT_EQ(t->RecordCount(), 1);
}

TEST(MemTable, FirstNextWalkAndEnds) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 3);
    std::string seen;
    // Next on the last row sets Eof and leaves the cursor where it is. The loop depends on that
    // flag: RecNo stays at 3 and would not show that the walk is over.
    for (t->First(); !t->Eof(); t->Next()) seen += std::to_string(CurrentCode(*t));
    EXPECT_EQ(seen, "123");
    EXPECT_EQ(t->RecNo(), 3) << "Next past the end stays on the last row";
    t->First();
    EXPECT_TRUE(t->Bof());
    t->Prior();
    EXPECT_TRUE(t->Bof());
    EXPECT_EQ(t->RecNo(), 1);
    t->SetRecNo(2);
    EXPECT_FALSE(t->Eof());
    EXPECT_FALSE(t->Bof());
    EXPECT_EQ(CurrentCode(*t), 2);
    // Valid positions run from 1 to RecordCount, so with three rows both 4 and 0 are refused.
    EXPECT_THROW(t->SetRecNo(4), EDatabaseError);
    EXPECT_THROW(t->SetRecNo(0), EDatabaseError);
}

TEST(MemTable, DeleteMakesNextOrNewLastCurrent) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 4);

    // Codes 1, 2, 3, 4 become 1, 3, 4 with the cursor still at position 2, now code 3. Deleting
    // the last row then leaves 1, 3 and the cursor on 3. A loop that deletes must therefore not
    // call Next after a Delete, or it skips a row.
    t->SetRecNo(2);
    t->Delete();  // middle: the next row moves up under the cursor
    EXPECT_EQ(t->RecordCount(), 3);
    EXPECT_EQ(t->RecNo(), 2);
    EXPECT_EQ(CurrentCode(*t), 3);

    t->Last();
    t->Delete();  // end: the new last row becomes current
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->RecNo(), 2);
    EXPECT_EQ(CurrentCode(*t), 3);
    EXPECT_FALSE(t->Eof());

    t->Delete();
    t->Delete();
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_EQ(t->RecNo(), 0);
    EXPECT_TRUE(t->Eof() && t->Bof());
    EXPECT_TRUE(t->FieldByName("codigo").IsNull());
    EXPECT_THROW(t->Delete(), EDatabaseError);
}

TEST(MemTable, DeleteWhileAppendingDropsOnlyThePendingRow) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 2);
    t->Append();
    t->FieldByName("codigo").SetAsInteger(9);
    // With a row being appended, Delete acts like Cancel: code 9 is dropped, and the cursor
    // returns to code 2, which was current before the Append.
    t->Delete();
    EXPECT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(CurrentCode(*t), 2);
}

TEST(MemTable, EmptyDataSetRemovesAllRowsAndPendingRow) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 3);
    t->Append();
    t->FieldByName("codigo").SetAsInteger(9);
    t->EmptyDataSet();
    EXPECT_EQ(t->State(), TDataSetState::Browse);
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_EQ(t->RecNo(), 0);
    EXPECT_TRUE(t->Eof());
    // Positions start again at 1 after the table has been emptied.
    AddCodes(*t, 5, 5);
    EXPECT_EQ(t->RecNo(), 1);
}

TEST(MemTable, EditChangesTheCurrentRowOnPost) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 2);
    t->First();
    t->Edit();
    t->FieldByName("codigo").SetAsInteger(10);
    t->Cancel();
    EXPECT_EQ(CurrentCode(*t), 1);
    t->Edit();
    t->FieldByName("codigo").SetAsInteger(10);
    // The edit is posted before the cursor leaves the row, so the change is read through CellText
    // at row 0; the current row is now the second one.
    t->Next();  // a move posts the edit
    EXPECT_EQ(t->CellText(0, 0), "10");
    EXPECT_EQ(t->RecordCount(), 2);
}

TEST(MemTable, MisuseErrors) {
    Data::TFDMemTable t;
    t.FieldDefs().Add("codigo", Data::TFieldType::Integer);
    // Field names that differ only in ASCII case count as duplicates, in line with how lookup
    // works.
    EXPECT_THROW(t.FieldDefs().Add("CODIGO", Data::TFieldType::String, 3), EDatabaseError);
    EXPECT_THROW(t.FieldDefs().Items(1), Sys::EListError);
    try {
        t.Append();
        FAIL() << "append on a closed table";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        EXPECT_EQ(e.ClassName(), "EDatabaseError");
    }
    t.Open();
    EXPECT_THROW(t.FieldDefs(), EDatabaseError) << "definitions are fixed while open";
    AddCodes(t, 1, 1);
    try {
        // Needs Edit or Append first. The refused write leaves the stored value as it was, which
        // is checked below.
        t.FieldByName("codigo").SetAsInteger(2);  // browse state
        FAIL() << "write in browse state";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
    }
    EXPECT_EQ(CurrentCode(t), 1);
    // positions outside the fields, on both sides
    EXPECT_THROW(t.Fields(-1), Sys::EListError);
    EXPECT_THROW(t.Fields(t.FieldCount()), Sys::EListError);
}

TEST(MemTable, FieldsSurviveCloseAndReopen) {
    auto t = MakePrintList();
    // Fields belong to the table and not to its rows, so a pointer taken now stays valid through
    // Close and Open. The rows are lost on Close, and the pointer then reads null.
    Data::TField* nome = &t->FieldByName("nome");
    t->Append();
    nome->SetAsString("X");
    t->Post();
    t->Close();
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_TRUE(nome->IsNull());
    t->Open();
    EXPECT_EQ(&t->FieldByName("nome"), nome);
    EXPECT_EQ(t->RecordCount(), 0);
}

TEST(MemTable, StagedRowsReplaceTheRowsOnlyWhenPutInPlace) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 2);
    Data::TRowStage stage(*t);
    for (const char* text : {"7", "8", "9"}) {
        // SetText writes into the staged row and not into the current one, so the table can stay
        // in browse state with its cursor unmoved.
        Data::TRow row = stage.Append();
        t->FieldByName("codigo").SetText(row, text);
        t->FieldByName("nome").SetText(row,
                                       "A\xC3\x87\xC3\x83O TAMANHO GRANDE DEMAIS PARA O CAMPO");
    }
    // Removes the row with code 9, leaving 7 and 8 to be put in place.
    stage.DropLast();
    // A text that does not convert raises and leaves the staged row as it was.
    EXPECT_THROW(t->FieldByName("preco").SetText(stage.Append(), "x"), Sys::Exception);
    // The failed conversion does not take back the row that Append had added, so it must be
    // dropped or ReplaceRows would bring in a third, empty row.
    stage.DropLast();
    EXPECT_EQ(t->RecordCount(), 2) << "staging leaves the table's rows alone";

    // Takes the rows out of the stage, which is empty afterwards, and replaces codes 1 and 2
    // instead of adding to them.
    t->ReplaceRows(stage);
    EXPECT_EQ(stage.Count(), 0);
    ASSERT_EQ(t->RecordCount(), 2);
    t->First();
    EXPECT_EQ(CurrentCode(*t), 7);
    // cut to the field's 30 characters, the accents kept through Windows-1252
    EXPECT_EQ(t->FieldByName("nome").AsString(), "A\xC3\x87\xC3\x83O TAMANHO GRANDE DEMAIS PAR");
    EXPECT_TRUE(t->FieldByName("preco").IsNull());
    t->Next();
    EXPECT_EQ(CurrentCode(*t), 8);

    // Rows staged for fields the table no longer has are refused.
    Data::TRowStage old(*t);
    t->Close();
    t->FieldDefs().Add("extra", Data::TFieldType::Integer);
    t->Open();
    // The stage was made for the fields before "extra" was added. It is refused even though it
    // holds no rows, so the check is on the fields and not on the data.
    EXPECT_THROW(t->ReplaceRows(old), EDatabaseError);
}
