// Printing on real print queues of a spooler started for the test: a queue that takes the job
// prints the pages the PDF has; a queue that refuses it is an error naming it, also from the
// preview, in an error box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <memory>

#include "CupsServer.h"
#include "Fixtures.h"
#include "PrintFromPreview.h"

namespace {

using namespace std::chrono_literals;

class Print : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Spooler = new CupsTest::TServer;
        if (!Spooler->Available()) return;
        Spooler->AddQueue("etiquetas");  // the default destination
        Spooler->AddQueue("fechada");
        Spooler->Reject("fechada");
        Spooler->AddQueue("parada");
        Spooler->Stop("parada");
    }
    static void TearDownTestSuite() {
        delete Spooler;
        Spooler = nullptr;
    }
    void SetUp() override {
        if (!Spooler->Available()) GTEST_SKIP() << "no print spooler: " << Spooler->Reason();
    }

    static CupsTest::TServer* Spooler;
};
CupsTest::TServer* Print::Spooler = nullptr;

QString SavedJob(const std::string& bytes, const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("job.pdf"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

TEST_F(Print, QueueThatTakesTheJobPrintsThePagesOfThePdf) {
    EXPECT_TRUE(QPrinterInfo::availablePrinterNames().contains(QStringLiteral("etiquetas")));
    EXPECT_EQ(QPrinterInfo::defaultPrinterName(), QStringLiteral("etiquetas"));

    auto data = Fixture::PrintList(4);
    const Report::TPreparedReport report = Report::Prepare(Fixture::Layout("frGrande"), *data);
    QPrinter printer(QPrinterInfo::printerInfo(QStringLiteral("etiquetas")),
                     QPrinter::HighResolution);
    int pagesSeen = 0;
    ASSERT_NO_THROW(Report::Print(report, printer, [&](int pages) { pagesSeen = pages; }));
    EXPECT_EQ(pagesSeen, 2);

    const std::string job = Spooler->WaitForJob(1, 20s);
    ASSERT_FALSE(job.empty()) << "the queue wrote no document";
    QTemporaryDir dir;
    const QString printed = SavedJob(job, dir);
    EXPECT_EQ(Fixture::PdfPageCount(printed), 2);
    const auto pages = Fixture::ReadPdf(printed);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(pages[0].widthMm, 210, 0.5);
    EXPECT_NEAR(pages[0].heightMm, 297, 0.5);
    const QString exported = dir.filePath(QStringLiteral("exported.pdf"));
    Report::ExportPdf(report, exported);
    const auto expected = Fixture::ReadPdf(exported);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        QStringList got, want;
        for (const auto& l : pages[p].lines) got << l.text;
        for (const auto& l : expected[p].lines) want << l.text;
        EXPECT_EQ(got, want) << "page " << p + 1;
    }
}

TEST_F(Print, QueueThatRefusesTheJobIsAnErrorNamingIt) {
    auto data = Fixture::PrintList(1);
    const Report::TPreparedReport report = Report::Prepare(Fixture::Layout("frPequeno"), *data);
    QPrinter printer(QPrinterInfo::printerInfo(QStringLiteral("fechada")),
                     QPrinter::HighResolution);
    try {
        Report::Print(report, printer);
        ADD_FAILURE() << "no error";
    } catch (const Report::EReportError& e) {
        EXPECT_NE(e.Message().find("'fechada'"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("not accepting"), std::string::npos) << e.Message();
    }
}

// This user's newest job on a queue and its state.
std::pair<int, ipp_jstate_t> NewestJob(const char* queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 1, CUPS_WHICHJOBS_ALL);
    std::pair<int, ipp_jstate_t> newest{0, IPP_JSTATE_PENDING};
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest.first) newest = {jobs[i].id, jobs[i].state};
    cupsFreeJobs(count, jobs);
    return newest;
}

// A queue that holds its jobs: printing on it is an error saying so; a run stopped half way
// withdraws the job it had started.
TEST_F(Print, StoppedQueueAndStoppedRun) {
    auto data = Fixture::PrintList(7);
    const Report::TPreparedReport report = Report::Prepare(Fixture::Layout("frGrande"), *data);
    QPrinter printer(QPrinterInfo::printerInfo(QStringLiteral("parada")), QPrinter::HighResolution);
    try {
        Report::Print(report, printer);
        ADD_FAILURE() << "no error";
    } catch (const Report::EReportError& e) {
        EXPECT_NE(e.Message().find("print queue 'parada' holds job"), std::string::npos)
            << e.Message();
    }
    // Reported as not printed, so withdrawn: it does not print when the queue starts again.
    const auto [held, heldState] = NewestJob("parada");
    EXPECT_GT(held, 0);
    EXPECT_EQ(heldState, IPP_JSTATE_CANCELED);

    QPrinter again(QPrinterInfo::printerInfo(QStringLiteral("parada")), QPrinter::HighResolution);
    EXPECT_THROW(Report::Print(report, again,
                               [](int pages) {
                                   if (pages == 2) throw Report::EReportError("interrupted");
                               }),
                 Report::EReportError);
    const auto [id, state] = NewestJob("parada");
    EXPECT_GT(id, held);  // what Qt handed over when painting ended
    EXPECT_EQ(state, IPP_JSTATE_CANCELED) << "job " << id;
}

// Printing from the preview on the refusing queue: the error box names the queue, and the rows
// are all still there for another try.
TEST_F(Print, PreviewShowsTheQueuesRefusalInAnErrorBox) {
    ::setenv("PRINTER", "fechada", 1);  // the default destination of this run
    auto data = Fixture::PrintList(2);
    const auto [shown, icon] = PreviewTest::PrintFromPreview(
        [&] { Report::ShowPreview(Fixture::Layout("frGrande"), *data, nullptr); });
    ::unsetenv("PRINTER");
    EXPECT_NE(shown.indexOf(QLatin1String("'fechada'")), -1) << shown.toStdString();
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(data->RowCount(), 2u);
}

// The preview's own rendering on a spooler queue sends nothing to it.
TEST_F(Print, PreviewingSendsNoJob) {
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            if (auto* box = preview->findChild<QMessageBox*>()) shown = box->text();
            preview->reject();
        }
    });
    QTimer::singleShot(15000, [] {
        while (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    auto data = Fixture::PrintList(4);
    Report::ShowPreview(Fixture::Layout("frGrande"), *data, nullptr);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Spooler->JobFile(2))));
}

}  // namespace
