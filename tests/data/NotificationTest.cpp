// What the table tells the views that observe it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrintList.h"
#include "data/MemTable.h"

using DataTest::AddCodes;
using DataTest::MakePrintList;

namespace {

// Records each callback of the table as a short text, so a test can compare the whole sequence,
// order included, with what it expects. Row numbers in callbacks count from 0, while RecNo counts
// from 1. The tests cover row-by-row callbacks, their replacement by one reset after
// DisableControls, and observers that remove themselves while being called. An observer must still
// exist when the table is destroyed unless it was removed before, since the table calls it then.
class Recorder : public Data::TDataSetObserver {
public:
    std::vector<std::string> events;
    void RowInserted(int i) override { events.push_back("inserted " + std::to_string(i)); }
    void RowDeleted(int i) override { events.push_back("deleted " + std::to_string(i)); }
    void RowsReset() override { events.push_back("reset"); }
    void CurrentRowChanged(int i) override { events.push_back("current " + std::to_string(i)); }
    void FieldValueChanged(int i) override { events.push_back("changed " + std::to_string(i)); }
    void DataSetDestroying() override { events.push_back("destroying"); }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(Notification, PerRowCallbacksWhileEnabled) {
    auto t = MakePrintList();
    AddCodes(*t, 1, 2);
    Recorder r;
    t->AddObserver(&r);
    t->AddObserver(&r);  // registered once

    AddCodes(*t, 3, 3);
    t->First();
    t->Next();
    t->Delete();
    t->Last();
    t->Delete();
    t->Edit();
    t->FieldByName("codigo").SetAsInteger(9);
    t->Post();
    t->Append();
    t->Cancel();  // a dropped pending row was never shown
    t->EmptyDataSet();
    // The table holds two rows when the observer joins, so the third is row 2. Deleting the middle
    // row and then calling Last give a single "current 1" between them, as the cursor is already
    // on the last row. The appended and cancelled row leaves no trace.
    EXPECT_EQ(r.events, (Events{"inserted 2", "current 2", "current 0", "current 1", "deleted 1",
                                "current 1", "deleted 1", "current 0", "changed 0", "reset"}));

    t->RemoveObserver(&r);
    AddCodes(*t, 1, 1);
    EXPECT_EQ(r.events.size(), 10u) << "a removed observer hears nothing";
}

TEST(Notification, OneResetAfterEnableAndNothingWhileDisabled) {
    Recorder r;  // outlives the table, which announces its destruction to it
    auto t = MakePrintList();
    AddCodes(*t, 1, 2);
    t->AddObserver(&r);

    t->DisableControls();
    t->DisableControls();  // nested
    t->EmptyDataSet();
    AddCodes(*t, 1, 50);
    t->First();
    t->Delete();
    t->EnableControls();
    EXPECT_TRUE(r.events.empty()) << "still disabled once";
    t->EnableControls();
    EXPECT_EQ(r.events, Events{"reset"});
    // The two old rows were removed, 50 were added and one was deleted.
    EXPECT_EQ(t->RecordCount(), 49);

    r.events.clear();
    t->DisableControls();
    t->EnableControls();
    t->EnableControls();  // one too many is ignored
    EXPECT_TRUE(r.events.empty()) << "no change, no reset";
    AddCodes(*t, 1, 1);
    // The surplus EnableControls left no debt behind, so this append is reported at once.
    EXPECT_EQ(r.events, (Events{"inserted 49", "current 49"}));
}

TEST(Notification, ObserversMayLeaveDuringCallbacksAndDestruction) {
    // An observer that stops listening the first time it hears anything.
    struct Once : Recorder {
        Data::TFDMemTable* table = nullptr;
        void CurrentRowChanged(int i) override {
            Recorder::CurrentRowChanged(i);
            // Removes itself while the table is still calling its observers. Those registered
            // after it must still get the same event, which the list in stays shows.
            table->RemoveObserver(this);
        }
        void DataSetDestroying() override {
            Recorder::DataSetDestroying();
            table->RemoveObserver(this);
            table = nullptr;
        }
    };
    // Declared outside the block so that all three outlive the table and can hear it being
    // destroyed.
    Recorder stays;
    Once once;
    Once late;
    {
        auto t = MakePrintList();
        once.table = late.table = t.get();
        t->AddObserver(&once);
        t->AddObserver(&stays);
        AddCodes(*t, 1, 2);
        t->AddObserver(&late);
        t->DisableControls();  // destruction is announced even while disabled
    }
    EXPECT_EQ(once.events, (Events{"inserted 0", "current 0"}));
    EXPECT_EQ(stays.events,
              (Events{"inserted 0", "current 0", "inserted 1", "current 1", "destroying"}));
    EXPECT_EQ(late.events, Events{"destroying"});
    EXPECT_EQ(late.table, nullptr);
}
