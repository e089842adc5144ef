#pragma once
// The print list as the report engine reads it: the window's previews and the batch tool's
// output read the same rows through this one data set.
#include <string>
#include <string_view>
#include <vector>

#include "data/MemTable.h"
#include "report/DataSet.h"

namespace Quorvel {

// The name by which the label layouts refer to the print list.
inline constexpr const char* ReportDataSetName = "frxDBDataset1";

// The print list's field names, as layouts may refer to them.
std::vector<std::string> PrintListFields(const Data::TFDMemTable& printList);

// Known to the layouts as ReportDataSetName. The first `blanks` rows are blank places (the part
// of a sheet already used); then come the print list's rows, its text fields read back as UTF-8
// and codigo as plain decimal digits. A field the list lacks raises Report::EReportError. The
// engine moves the list's cursor but never closes the list, so it stays usable after a run.
class TPrintListReportData : public Report::TReportDataSet {
public:
    explicit TPrintListReportData(Data::TFDMemTable& printList, int blanks = 0);

    void First() override;
    void Next() override;
    bool Eof() const override;
    std::string FieldText(std::string_view field) const override;
    std::string UserName() const override { return ReportDataSetName; }
    bool HasField(const std::string& field) const override;
    bool Blank() const override { return FPlace < FBlanks; }
    // "product 42": the row's codigo.
    std::string RowName() const override;

private:
    Data::TFDMemTable& FPrintList;
    int FBlanks;
    int FPlace = 0;  // rows walked so far, blank ones included
};

}  // namespace Quorvel
