#pragma once
// The cursor through which a report reads its rows.
#include <string>
#include <string_view>
#include <vector>

#include "report/ReportError.h"

namespace Report {

// A data set as the engine sees it: a forward cursor over rows whose fields are read as text.
// Texts are UTF-8. The engine moves the cursor but never opens or closes the data set.
class TReportDataSet {
public:
    virtual ~TReportDataSet() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // The current row's field as it prints; an unknown field raises EReportError.
    virtual std::string FieldText(std::string_view field) const = 0;
    // The name by which layouts refer to this data set ("frxDBDataset1").
    virtual std::string UserName() const = 0;
    // Whether rows have this field; layouts are checked against it before anything is printed.
    // A data set that cannot tell answers yes, and its FieldText raises for a field it lacks.
    virtual bool HasField(const std::string& field) const {
        static_cast<void>(field);
        return true;
    }
    // A blank row keeps its place in its band but prints nothing, neither shapes nor text: a
    // label place left empty on a sheet that is already partly used.
    virtual bool Blank() const { return false; }
    // The current row as warnings name it ("product 42"); empty: by its label's number only.
    virtual std::string RowName() const { return {}; }
};

// A data set over rows held in memory, one text per column.
class TMemoryDataSet : public TReportDataSet {
public:
    TMemoryDataSet(std::string userName, std::vector<std::string> columns);

    void AddRow(std::vector<std::string> values);
    std::size_t RowCount() const { return FRows.size(); }

    void First() override { FCurrent = 0; }
    void Next() override;
    bool Eof() const override { return FCurrent >= FRows.size(); }
    std::string FieldText(std::string_view field) const override;
    std::string UserName() const override { return FUserName; }
    bool HasField(const std::string& field) const override;

private:
    std::string FUserName;
    std::vector<std::string> FColumns;
    std::vector<std::vector<std::string>> FRows;
    std::size_t FCurrent = 0;
};

}  // namespace Report
