/*
 * Puts blank rows in front of the print list so that the report engine walks both as one data set.
 * First restarts both parts; Next uses up the blanks before it moves the list's cursor, and Eof
 * and FieldText answer for whichever part is current.
 */
#include "LabelReportData.h"

#include <algorithm>
#include <cmath>

namespace Labels {

namespace {

constexpr const char* DataSetName = "frxDBDataset1";
// The stored figures are rounded to hundredths; a band that fits exactly must still count.
constexpr double FitTolerancePx = 1e-6;

}  // namespace

TLabelReportData::TLabelReportData(Data::TFDMemTable& printList, int blanks)
    : FPrintList(printList), FBlanks(blanks) {}

void TLabelReportData::First() {
    FPlace = 0;
    FPrintList.First();
}

// With 2 blanks, two calls leave the list on its first row and the third moves it. FPlace stays at
// FBlanks from then on.
void TLabelReportData::Next() {
    if (Blank())
        ++FPlace;
    else
        FPrintList.Next();
}

// Blanks still to come keep the walk going even when the list is empty.
bool TLabelReportData::Eof() const { return !Blank() && FPrintList.Eof(); }

// The field is looked up on blank places too, so an unknown name raises from the first row.
std::string TLabelReportData::FieldText(std::string_view field) const {
    const Data::TField* found = FPrintList.FindField(std::string(field));
    if (found == nullptr)
        throw Report::EReportError("Field '" + std::string(field) + "' not found in " +
                                   DataSetName);
    return Blank() ? std::string() : found->AsString();
}

std::string TLabelReportData::UserName() const { return DataSetName; }

int FirstPagePlaces(const Report::TLayout& layout) {
    const double master = layout.master ? layout.master->heightPx : 0;
    const double free = layout.page.PrintableHeightPx() - master + FitTolerancePx;
    const int rows = layout.detail.heightPx > 0
                         ? static_cast<int>(std::floor(free / layout.detail.heightPx))
                         : 0;
    return std::max(rows, 1) * std::max(layout.detail.columns, 1);
}

}  // namespace Labels
