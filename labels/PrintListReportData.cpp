/*
 * Presents the print list to the report engine with a run of blank places in front. FPlace counts
 * through the blanks while the list's cursor waits; after that the cursor alone moves. A walk
 * starts with First, which sets both back.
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
    // With two blanks FPlace goes 0, 1, 2 and stays at 2, since Blank is false from then on.
    if (Blank())
        ++FPlace;
    else
        FPrintList.Next();
}

bool TPrintListReportData::Eof() const { return !Blank() && FPrintList.Eof(); }

bool TPrintListReportData::HasField(const std::string& field) const {
    return FPrintList.FindField(field) != nullptr;
}

std::vector<std::string> PrintListFields(const Data::TFDMemTable& printList) {
    std::vector<std::string> names;
    for (int i = 0; i < printList.FieldCount(); ++i)
        names.push_back(printList.Fields(i).FieldName());
    return names;
}

std::string TPrintListReportData::FieldText(std::string_view field) const {
    const Data::TField* found = FPrintList.FindField(std::string(field));
    // The name is checked before Blank, so an unknown field raises on a blank place too.
    if (found == nullptr)
        throw Report::EReportError("Field '" + std::string(field) + "' not found in " +
                                   ReportDataSetName);
    return Blank() ? std::string() : found->AsString();
}

std::string TPrintListReportData::RowName() const {
    const Data::TField* codigo = FPrintList.FindField("codigo");
    return codigo == nullptr || Blank() ? std::string() : "product " + codigo->AsString();
}

}  // namespace Quorvel
