// Reading stored layouts: the two label layouts, and clear errors for bad files.
#include <QBuffer>

#include <gtest/gtest.h>

#include "Fixtures.h"

namespace {

using Report::TLayout;

TLayout FromText(const char* json) {
    QByteArray bytes(json);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return Report::LoadLayout(buffer);
}

TEST(StoredLayouts, PrintableAreaBandsAndObjectsMatchTheirFigures) {
    struct TCase {
        const char* name;
        double printableWidthPx, printableHeightPx;  // as the layouts state them
        int columns;
    };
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
        ASSERT_TRUE(l.master.has_value());
        EXPECT_EQ(l.master->name, "MasterData1");
        EXPECT_TRUE(l.master->objects.empty());
        EXPECT_EQ(l.detail.name, "DetailData1");
        EXPECT_EQ(l.detail.dataSet, "frxDBDataset1");
        EXPECT_NEAR(l.detail.widthPx, c.printableWidthPx, 0.01);
        EXPECT_EQ(l.detail.columns, c.columns);
        EXPECT_LE(l.detail.columns * l.detail.columnWidthPx, l.detail.widthPx + 0.01);

        const std::vector<std::pair<const char*, const char*>> objects{
            {"Shape1", ""},
            {"Memo1", "[frxDBDataset1.\"codigo\"]"},
            {"Memo2", "[frxDBDataset1.\"nome\"]"},
            {"Memo3", "[frxDBDataset1.\"fabricante\"]"},
            {"Memo4", "[frxDBDataset1.\"tipo\"]"},
            {"Memo5", "[frxDBDataset1.\"cor\"]"}};
        ASSERT_EQ(l.detail.objects.size(), objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Report::TLayoutObject& o = l.detail.objects[i];
            EXPECT_EQ(o.name, objects[i].first);
            EXPECT_EQ(o.expression.toStdString(), objects[i].second);
            if (o.kind == Report::TObjectKind::Memo) {
                EXPECT_TRUE(o.font.bold && o.wordWrap && o.hAlign == Report::THAlign::Center)
                    << o.name;
            } else {
                EXPECT_EQ(o.lineWidthPx, 2);
            }
        }
    }
}

TEST(LayoutErrors, NameTheMemberAtFault) {
    // A minimal valid layout, spliced into the bad variants below.
    const std::string page =
        R"("page":{"name":"P","width":100,"height":100,"margins":{"left":10}})";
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
            ADD_FAILURE() << "no error";
        } catch (const Report::EReportError& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
            EXPECT_EQ(e.ClassName(), "EReportError");
        }
    }
    // The minimal layout itself loads, its band spanning the printable width.
    const TLayout ok =
        FromText((R"({"name":"r",)" + page + R"(,"bands":[)" + detail + "}]}").c_str());
    EXPECT_NEAR(ok.detail.widthPx, 90 * Report::PxPerMm, 1e-9);
}

TEST(LayoutErrors, MissingFileNamesThePath) {
    try {
        Report::LoadLayoutFile(QStringLiteral("/nonexistent/frGrande.json"));
        ADD_FAILURE() << "no error";
    } catch (const Report::EReportError& e) {
        EXPECT_NE(e.Message().find("/nonexistent/frGrande.json"), std::string::npos) << e.Message();
    }
}

}  // namespace
