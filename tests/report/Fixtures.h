#pragma once
// Shared fixtures: the two stored layouts, print lists of labels, and PDFs read back with poppler.
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "report/Report.h"

namespace Fixture {

// A stored layout by name ("frGrande", "frPequeno"), read from the embedded resources.
Report::TLayout Layout(const char* name);

// One print-list row as the window stores it.
struct TLabel {
    std::string codigo, nome, tipo, cor, fabricante;
};
TLabel NumberedLabel(int i);  // distinct texts per row: codigo 3030000+i, "NOME-i", ...
std::unique_ptr<Report::TMemoryDataSet> PrintList(const std::vector<TLabel>& labels);
std::unique_ptr<Report::TMemoryDataSet> PrintList(int count);  // NumberedLabel(1..count)

// Labels on each page of a prepared report, counted by their frames.
std::vector<int> LabelsPerPage(const Report::TPreparedReport& report);

// PDF text read back with `pdftotext -bbox-layout`, in millimetres from the page's top-left.
struct TPdfLine {
    QString text;  // the line's words joined by blanks
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
struct TPdfPage {
    double widthMm = 0, heightMm = 0;
    std::vector<TPdfLine> lines;
    std::vector<TPdfLine> words;  // each word on its own, in the same order
};
std::vector<TPdfPage> ReadPdf(const QString& path);
int PdfPageCount(const QString& path);      // pdfinfo's "Pages:"
QStringList PdfFonts(const QString& path);  // pdffonts' rows, headings dropped

// The barcodes on each page of a PDF, rendered at 300 dpi with pdftoppm and read with zbarimg,
// as "EAN-13:7891234567895", "CODE-128:...", "QR-Code:..."; sorted, since a reader finds them in
// no set order.
std::vector<std::vector<std::string>> PdfBarcodes(const QString& path);

// Writes `text` to a file in `dir` and returns its path.
QString WriteFile(const QString& dir, const QString& name, const std::string& text);

// Runs a tool and returns its standard output; a failure to run or a non-zero exit throws.
QString RunTool(const QString& program, const QStringList& args);

}  // namespace Fixture
