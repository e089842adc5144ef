/*
 * Holds rows of text in memory and reads them through one forward index, FCurrent. Each row is as
 * wide as the column list, so a column's position there also finds its value in the row.
 */
#include "report/DataSet.h"

#include "report/Layout.h"

#include <algorithm>

namespace Report {

TMemoryDataSet::TMemoryDataSet(std::string userName, std::vector<std::string> columns)
    : FUserName(std::move(userName)), FColumns(std::move(columns)) {}

void TMemoryDataSet::AddRow(std::vector<std::string> values) {
    if (values.size() != FColumns.size())
        throw EReportError("row has " + std::to_string(values.size()) + " values for " +
                           std::to_string(FColumns.size()) + " columns");
    FRows.push_back(std::move(values));
}

void TMemoryDataSet::Next() {
    // The index stops at the row count, the end position; a row added then becomes current.
    if (FCurrent < FRows.size()) ++FCurrent;
}

bool TMemoryDataSet::HasField(const std::string& field) const {
    return std::find(FColumns.begin(), FColumns.end(), field) != FColumns.end();
}

std::string TMemoryDataSet::FieldText(std::string_view field) const {
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i] == field) {
            // Tested only once the name has matched, so an unknown field is reported as such even
            // at the end.
            if (Eof()) throw EReportError("data set '" + FUserName + "' has no current row");
            return FRows[FCurrent][i];
        }
    }
    throw EReportError("data set '" + FUserName + "' has no field '" + std::string(field) + "'");
}

}  // namespace Report
