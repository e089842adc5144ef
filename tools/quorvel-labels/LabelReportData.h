#pragma once
// The print list as the report engine reads it, after a number of blank label places.
#include <string>
#include <string_view>

#include "data/MemTable.h"
#include "report/Report.h"

namespace Labels {

// Known to the layouts as "frxDBDataset1". The first `blanks` rows are blank places (the part
// of a sheet already used); then come the print list's rows, its text fields read back as UTF-8
// and codigo as plain digits. The engine moves the list's cursor but never closes the list.
class TLabelReportData : public Report::TReportDataSet {
public:
    TLabelReportData(Data::TFDMemTable& printList, int blanks);

    void First() override;
    void Next() override;
    bool Eof() const override;
    std::string FieldText(std::string_view field) const override;
    std::string UserName() const override;
    bool Blank() const override { return FPlace < FBlanks; }

private:
    Data::TFDMemTable& FPrintList;
    int FBlanks;
    int FPlace = 0;  // rows walked so far, blank ones included
};

// How many label places the first page of a layout holds: the detail band's rows of columns
// that fit below the master band in the printable height.
int FirstPagePlaces(const Report::TLayout& layout);

}  // namespace Labels
