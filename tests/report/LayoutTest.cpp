// Reading stored layouts: the two label layouts, and clear errors for bad files.
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Platform.h"

namespace {

using Report::TLayout;

// Reads the layout from memory, so there is no file path for a message to name. The buffer works
// on bytes without copying it, so both have to live until LoadLayout returns.
TLayout FromText(const char* json) {
    QByteArray bytes(json);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return Report::LoadLayout(buffer);
}

// Pins the figures and the object order of the two stored layouts. PdfTest.cpp relies on them: it
// computes where each memo lands on paper from the same bands, columns and geometries.
TEST(StoredLayouts, PrintableAreaBandsAndObjectsMatchTheirFigures) {
    struct TCase {
        const char* name;
        double printableWidthPx, printableHeightPx;  // as the layouts state them
        int columns;
    };
    // The pixel figures are 96 to the inch: 718.11 px are 190 mm, the 210 mm width of the paper
    // less 20 mm of margins. The landscape layout's 1046.93 px are 277 mm, or 297 mm less 20 mm.
    for (const TCase& c :
         {TCase{"frGrande", 718.11, 1046.93, 1}, TCase{"frPequeno", 1046.93, 737.01, 3}}) {
        SCOPED_TRACE(c.name);
        const TLayout l = Fixture::Layout(c.name);
        EXPECT_EQ(l.name, c.name);
        EXPECT_EQ(l.printer, "Padrão");
        EXPECT_EQ(l.previewZoomPercent, 100);
        EXPECT_EQ(l.page.name, "Page1");
        EXPECT_EQ(l.page.paperSize, 9);
        // The margins and paper in mm must give the printable area the px figures describe.
        EXPECT_NEAR(l.page.PrintableWidthPx(), c.printableWidthPx, 0.01);
        EXPECT_NEAR(l.page.PrintableHeightPx(), c.printableHeightPx, 0.01);
        // Has to be an ASSERT, as the next lines dereference the optional.
        ASSERT_TRUE(l.master.has_value());
        EXPECT_EQ(l.master->name, "MasterData1");
        // The master band draws nothing, yet its height counts: it pushes the labels down on the
        // first page, as ExpectedBox in PdfTest.cpp reckons.
        EXPECT_TRUE(l.master->objects.empty());
        EXPECT_EQ(l.detail.name, "DetailData1");
        EXPECT_EQ(l.detail.dataSet, "frxDBDataset1");
        EXPECT_NEAR(l.detail.widthPx, c.printableWidthPx, 0.01);
        EXPECT_EQ(l.detail.columns, c.columns);
        // Columns stand columnWidthPx apart, so together they must not exceed the band's width;
        // 0.01 px is left for rounding in the stored figures.
        EXPECT_LE(l.detail.columns * l.detail.columnWidthPx, l.detail.widthPx + 0.01);

        // Names and expressions are compared by position, so the order matters. PdfTest.cpp also
        // picks objects by index: 0 is the frame, 1 the code and 2 the name.
        const std::vector<std::pair<const char*, const char*>> objects{
            {"Shape1", ""},
            {"Memo1", "[frxDBDataset1.\"codigo\"]"},
            {"Memo2", "[frxDBDataset1.\"nome\"]"},
            {"Memo3", "[frxDBDataset1.\"fabricante\"]"},
            {"Memo4", "[frxDBDataset1.\"tipo\"]"},
            {"Memo5", "[frxDBDataset1.\"cor\"]"}};
        // The loop indexes both lists with one counter, so a difference in length has to stop the
        // test here.
        ASSERT_EQ(l.detail.objects.size(), objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Report::TLayoutObject& o = l.detail.objects[i];
            EXPECT_EQ(o.name, objects[i].first);
            EXPECT_EQ(o.expression.toStdString(), objects[i].second);
            // Font, wrapping and alignment are checked on memos alone; whatever else the band
            // holds, here the frame Shape1, is checked for its line width.
            if (o.kind == Report::TObjectKind::Memo) {
                EXPECT_TRUE(o.font.bold && o.wordWrap && o.hAlign == Report::THAlign::Center)
                    << o.name;
            } else {
                EXPECT_EQ(o.lineWidthPx, 2);
            }
        }
    }
}

// Feeds the loader one broken layout after another from memory and looks for the part of the
// message that names the member, written as a path such as bands[0].objects[0].font, with indexes
// from 0.
TEST(LayoutErrors, NameTheMemberAtFault) {
    // A minimal valid layout, spliced into the bad variants below.
    const std::string page =
        R"("page":{"name":"P","width":100,"height":100,"margins":{"left":10}})";
    // The closing brace is left off on purpose, so that a case can append members to the band:
    // adding ,"columns":0} completes it with a bad column count. A case that adds nothing must
    // still supply the brace.
    const std::string detail = R"({"name":"D","kind":"detailData","dataSet":"ds","height":10)";
    struct TCase {
        std::string json;
        const char* expected;  // a part of the message
    };
    const std::vector<TCase> cases{
        // Not JSON, or not an object.
        {"{\"name\":", "not valid JSON"},
        {"[1,2]", "not a JSON object"},
        // Missing or wrongly typed members.
        {R"({"name":"r","bands":[)" + detail + "}]}", "'page' is missing"},
        {R"({"name":"r",)" + page +
             R"(,"bands":[{"name":"D","kind":"detailData","dataSet":"ds","height":"10"}]})",
         "'bands[0].height' is not a number"},
        {R"({"name":"r",)" + page + R"(,"bands":[)" + detail + R"(,"columns":0}]})",
         "'bands[0].columns' must be at least 1"},
        // Objects: an unknown alignment, a negative size, a memo without a font.
        {R"({"name":"r",)" + page + R"(,"bands":[)" + detail +
             R"(,"objects":[{"name":"M","type":"memo","text":"x","left":0,"top":0,"width":5,"height":5,"font":{"family":"A","size":9},"vAlign":"middle"}]}]})",
         "'bands[0].objects[0].vAlign' has an unknown value"},
        {R"({"name":"r",)" + page + R"(,"bands":[)" + detail +
             R"(,"objects":[{"name":"S","type":"shape","left":0,"top":0,"width":-5,"height":5}]}]})",
         "'bands[0].objects[0].width' must not be negative"},
        {R"({"name":"r",)" + page + R"(,"bands":[)" + detail +
             R"(,"objects":[{"name":"M","type":"memo","text":"x","left":0,"top":0,"width":5,"height":5}]}]})",
         "'bands[0].objects[0].font' is missing"},
        // Structure: no detail band; margins that leave no room.
        {R"({"name":"r",)" + page + R"(,"bands":[]})", "no detail-data band"},
        {R"({"name":"r","page":{"name":"P","width":100,"height":100,"margins":{"left":60,"right":60}},"bands":[)" +
             detail + "}]}",
         "leaves no printable area"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            FromText(c.json.c_str());
            // Reached when the load did not throw. It records a failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
            EXPECT_EQ(e.ClassName(), "EReportError");
        }
    }
    // The minimal layout itself loads, its band spanning the printable width.
    const TLayout ok =
        FromText((R"({"name":"r",)" + page + R"(,"bands":[)" + detail + "}]}").c_str());
    // The page is 100 mm wide with a left margin of 10 mm, and the right margin it leaves out
    // counts as 0. That leaves 90 mm, about 340.16 px, which the band takes as its width because
    // it states none.
    EXPECT_NEAR(ok.detail.widthPx, 90 * Report::PxPerMm, 1e-9);
}

// A one-band layout on a 100 x 100 mm page with the given objects, band members and top members.
std::string OneBand(const std::string& objects, const std::string& band = "",
                    const std::string& top = "", const std::string& height = "100") {
    // The pieces are pasted in as they are: top must end with a comma and band must start with
    // one. Margins of 10 mm at the left and top leave 90 mm, or 340.16 px, both ways. A band of
    // 400 px is therefore too high, and three columns 150 px apart with a 50 px memo are too wide:
    // 2 * 150 + 50 = 350 px.
    return R"({"format":1,"name":"r",)" + top +
           R"("page":{"name":"P","width":100,"height":100,"margins":{"left":10,"top":10}},)"
           R"("bands":[{"name":"D","kind":"detailData","dataSet":"frxDBDataset1","height":)" +
           height + band + R"(,"objects":[)" + objects + "]}]}";
}

// The text goes inside a JSON string, so quotes in it must arrive already escaped, while font is
// the inside of the font object. extra starts with a comma and comes after the fixed members;
// naming one of those again, such as left, makes a duplicate member instead of changing its value.
std::string Memo(const std::string& extra, const std::string& text = "x",
                 const std::string& font = R"("family":"Arial","size":12)") {
    return R"({"name":"M","type":"memo","text":")" + text +
           R"(","left":0,"top":0,"width":50,"height":20,"font":{)" + font + "}" + extra + "}";
}

// Unless extra gives a moduleWidth, an ean13 module is 0.33 mm wide: 113 of them make 37.29 mm, or
// 140.94 px, so a box of 140 px is too narrow and one of 200 px is wide enough. The text refers to
// field ean, which the caller's field list must contain or the load fails for that reason instead.
std::string Barcode(const std::string& symbology, double width, double height,
                    const std::string& extra = "") {
    return R"({"name":"B","type":"barcode","symbology":")" + symbology +
           R"(","text":"[frxDBDataset1.\"ean\"]","left":0,"top":0,"width":)" +
           std::to_string(width) + R"(,"height":)" + std::to_string(height) + extra + "}";
}

// Writes each layout to a file of its own and loads it together with the data set and fields it
// may refer to. The message has to start with the path and the expected text, so wording and order
// both count; an expected text may stop early where the rest is of no interest.
TEST(LayoutFiles, EveryProblemNamesTheFileTheObjectAndWhatIsWrong) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        std::string json;
        const char* expected;  // what follows "FILE: " in the message
    };
    // Some figures worked out. Syntax: the first line takes 14 characters with its newline, and
    // the brace is the eleventh of the second, so its offset from 0 is 14 + 10 = 24. QR code: 21
    // modules and a quiet zone of 4 on either side make 29, and at 3 px each they need 87 px.
    // Limits: 5080 mm and 19200 px are the same length, 200 inches. Columns 40 px apart overlap
    // because the memo in them is 50 px wide.
    const std::vector<TCase> cases{
        // Syntax: where the text stops being JSON.
        {"{\"format\": 1,\n  \"name\": }",
         "layout is not valid JSON at line 2, column 11 (offset 24): a value is expected"},
        // The format version.
        {OneBand("", "", R"("format":2,)"),
         "layout member 'format' is 2: this version reads format 1"},
        // Objects of no known type, members that are not part of the format.
        {OneBand(R"({"name":"C","type":"circle","left":0,"top":0,"width":5,"height":5})"),
         "object 'C' in band 'D': layout member 'bands[0].objects[0].type' has an unknown value "
         "'circle' (known: shape, memo, barcode)"},
        {OneBand(Memo(R"(,"heigth":30)")),
         "object 'M' in band 'D': layout member 'bands[0].objects[0].heigth' is unknown"},
        {OneBand(Memo("", "x", R"("family":"Arial","size":12,"weight":700)")),
         "object 'M' in band 'D': layout member 'bands[0].objects[0].font.weight' is unknown"},
        {OneBand(Memo(""), R"(,"colums":3)"),
         "band 'D': layout member 'bands[0].colums' is unknown"},
        {OneBand(Memo(R"(,"numberFormat":{"decimals":9})")),
         "object 'M' in band 'D': layout member 'bands[0].objects[0].numberFormat.decimals' must "
         "be from 0 to 6"},
        {OneBand(Memo(R"(,"shrinkToFit":"yes")")),
         "object 'M' in band 'D': layout member 'bands[0].objects[0].shrinkToFit' is not true or "
         "false"},
        // Fields: a reference to a field or data set the print list does not have.
        {OneBand(Memo("", R"([frxDBDataset1.\"precio\"])")),
         "object 'M' in band 'D': [frxDBDataset1.\"precio\"] refers to unknown field 'precio' of "
         "data set 'frxDBDataset1'"},
        {OneBand(Memo("", R"(R$ [outro.\"preco\"])")),
         "object 'M' in band 'D': [outro.\"preco\"] refers to unknown data set 'outro'"},
        {R"({"format":1,"name":"r","page":{"name":"P","width":100,"height":100,"margins":{}},)"
         R"("bands":[)"
         R"({"name":"D","kind":"detailData","dataSet":"ds2","height":10}]})",
         "band 'D' follows data set 'ds2', not 'frxDBDataset1'"},
        // Barcodes: symbologies, and boxes too small for their symbols.
        {OneBand(Barcode("ean8", 200, 80)),
         "object 'B' in band 'D': layout member 'bands[0].objects[0].symbology' has an unknown "
         "value 'ean8' (known: ean13, code128, qr)"},
        {OneBand(
             R"({"name":"B","type":"barcode","text":"1","left":0,"top":0,"width":5,"height":5})"),
         "object 'B' in band 'D': layout member 'bands[0].objects[0].symbology' is missing"},
        {OneBand(Barcode("qr", 100, 100, R"(,"humanReadable":true)")),
         "object 'B' in band 'D': layout member 'bands[0].objects[0].humanReadable' must be false"},
        {OneBand(Barcode("ean13", 140, 80)),  // 113 modules of 0.33 mm need 140.94 px
         "object 'B' in band 'D': the barcode does not fit its box: ean13 at a module width of "
         "1.25 px needs 140.94 px x "},
        {OneBand(Barcode("ean13", 200, 25)),  // room for the digits, but bars too low
         "object 'B' in band 'D': the barcode does not fit its box: ean13 at a module width of "
         "1.25 px needs 140.94 px x 28.94 px, the box is 200.00 px x 25.00 px"},
        {OneBand(Barcode("qr", 80, 200, R"(,"moduleWidth":3)")),  // 21 modules and the quiet zone
         "object 'B' in band 'D': the barcode does not fit its box: qr at a module width of "
         "3.00 px needs at least 87.00 px x 87.00 px, the box is 80.00 px x 200.00 px"},
        {OneBand(Barcode("code128", 60, 40)),
         "object 'B' in band 'D': the barcode does not fit its box: code128 at a module width of "
         "1.25 px needs at least "},
        // A page wider than high must say it is landscape: the paper is set up from both.
        {R"({"name":"r","page":{"name":"P","width":100,"height":40,"margins":{}},"bands":[]})",
         "layout member 'page.orientation' is portrait (the default), but the page is wider than "
         "it is high"},
        // Figures a page cannot hold, printed with their unit and at most two decimals.
        {OneBand(R"({"name":"S","type":"shape","left":0,"top":0,"width":1e300,"height":5})"),
         "object 'S' in band 'D': layout member 'bands[0].objects[0].width' is 1e+300 px, outside "
         "0.00 px to 19200.00 px"},
        {R"({"name":"r","page":{"name":"P","width":1e9,"height":1e9},"bands":[]})",
         "layout member 'page.width' is 1e+09 mm, outside 0.00 mm to 5080.00 mm"},
        {OneBand(Memo(""), "", "", "0.5"),
         "band 'D': layout member 'bands[0].height' is 0.50 px, outside 1.00 px to 19200.00 px"},
        {OneBand(Barcode("qr", 100, 100, R"(,"moduleWidth":1e-6)")),
         "object 'B' in band 'D': layout member 'bands[0].objects[0].moduleWidth' is 0.00 px, "
         "outside 0.47 px to 19200.00 px"},
        // Labels that leave the printable width, or lie over one another.
        {OneBand(Memo(""), R"(,"columns":3,"columnWidth":150)"),
         "band 'D': its labels span 0.00 px to 350.00 px across, beyond the page's printable "
         "width of 0.00 px to 340.16 px"},
        {OneBand(Memo(""), R"(,"columns":3,"columnWidth":40)"),
         "band 'D': its labels overlap: each is 50.00 px wide, its columns 40.00 px apart"},
        {OneBand(Memo(R"(,"left":-20)")),
         "object 'M' in band 'D': layout member 'bands[0].objects[0].left' is given twice"},
        // Bands: one that could never fit the page would leave every label half printed.
        {OneBand(Memo(""), "", "", "400"),
         "band 'D': layout member 'bands[0].height' is 400.00 px, taller than the page's printable "
         "height of 340.16 px"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.json);
        // The index keeps the files apart, so the path in a message belongs to this case and not
        // to an earlier one.
        const QString path = dir.filePath(QStringLiteral("case%1.json").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.json.data(), static_cast<qint64>(c.json.size()));
        // Closing flushes what QFile still buffers; without it the loader could find an empty or
        // partial file.
        file.close();
        try {
            // The cases about unknown names depend on this list: preco is in it and precio is not,
            // and outro is not the data set given.
            Report::LoadLayoutFile(path, "frxDBDataset1", {"codigo", "nome", "ean", "preco"});
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            const std::string expected = path.toStdString() + ": " + c.expected;
            // Compares the start of the message rather than searching it, so that nothing may come
            // before the path. A message shorter than the expected text fails as well, since
            // substr then returns all of it.
            EXPECT_EQ(e.Message().substr(0, expected.size()), expected) << e.Message();
        }
    }
}

// Loads a layout without saying which fields exist, so the bad reference goes unnoticed until
// ExportPdf meets the data. Checks that the export then fails before it leaves a PDF behind.
TEST(LayoutFiles, AFileThatFailsItsBindingsPrintsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OneBand(Memo("", R"([frxDBDataset1.\"precio\"])")).c_str());
    file.close();
    // Stands outside the try block because this load has to succeed: the path alone gives the
    // loader no fields to compare with.
    const Report::TLayout layout = Report::LoadLayoutFile(path);
    // The data set has the right name but lacks precio, so the field is the one thing that cannot
    // be resolved.
    Report::TMemoryDataSet data("frxDBDataset1", {"nome"});
    data.AddRow({"A"});
    const QString pdf = dir.filePath("out.pdf");
    try {
        Report::ExportPdf(layout, data, pdf);
        ADD_FAILURE() << "no error";
    } catch (const Report::EReportError& e) {
        // The layout file's path must turn up in an error raised during export, so the layout has
        // to carry it along from the load.
        EXPECT_NE(e.Message().find(path.toStdString() + ": object 'M' in band 'D': "),
                  std::string::npos)
            << e.Message();
    }
    // Holds whether the output was never begun or was removed again; what counts is that no file
    // remains under the target name.
    EXPECT_FALSE(QFile::exists(pdf));
}

// Checks that the loader turns down paths that cannot supply a layout, and that it quotes the path
// and then gives the reason.
TEST(LayoutErrors, AFileThatIsMissingOrNoRegularFileIsRefusedNamingThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A FIFO with no writer would hold a plain open for ever; a folder opens but reads nothing.
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    struct TCase {
        QString path;
        const char* reason;
    };
    std::vector<TCase> cases{TCase{QStringLiteral("/nonexistent/frGrande.json"), "No such file"},
                             TCase{dir.path(), "not a regular file"}};
    // The FIFO case joins in where one can be made; elsewhere the missing file and the folder are
    // still tested.
    if (TestSupport::MakeFifo(fifo.toStdString())) cases.push_back({fifo, "not a regular file"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            Report::LoadLayoutFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            // For the first case this looks for '/nonexistent/frGrande.json': No such file, quotes
            // included. The text around it is left open.
            EXPECT_NE(e.Message().find("'" + c.path.toStdString() + "': " + c.reason),
                      std::string::npos)
                << e.Message();
        }
    }
}

}  // namespace
