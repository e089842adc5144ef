/*
 * Feeds a report the blank records first and then the print list's rows, moving the list's own
 * cursor as it goes.
 */
#include "PrintListReportData.h"

namespace Quorvel {

TPrintListReportData::TPrintListReportData(Data::TFDMemTable& printList, int blanks)
    : FPrintList(printList), FBlanks(blanks) {}

void TPrintListReportData::First() {
    FPlace = 0;
    FPrintList.First();
}

void TPrintListReportData::Next() {
    if (Blank())
        ++FPlace;
    else
        FPrintList.Next();
}

bool TPrintListReportData::Eof() const { return !Blank() && FPrintList.Eof(); }

std::string TPrintListReportData::FieldText(std::string_view field) const {
    // Looked up before the blank test, so an unknown field raises even on a blank record.
    const Data::TField* found = FPrintList.FindField(std::string(field));
    if (found == nullptr)
        throw Report::EReportError("Field '" + std::string(field) + "' not found in " +
                                   ReportDataSetName);
    return Blank() ? std::string() : found->AsString();
}

}  // namespace Quorvel
