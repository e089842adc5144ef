// The label list window on a real X server (with and without a window manager): real message
// boxes that take the input focus, answered with real keys, and real typing into the code box.
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "WaitUntil.h"
#include "WindowFixture.h"
#include "XServer.h"

namespace WindowTest {
namespace {

constexpr int WaitMs = 10000;
constexpr int ToolMs = 10000;
constexpr int AnswerPollMs = 30;

bool WaitUntil(const std::function<bool()>& done, int ms = WaitMs) {
    return TestSupport::WaitUntil(done, ms);
}

class TRealFocusTest : public TWindowTest {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("QUORVEL_TEST_NO_X"))
            GTEST_SKIP() << "no X server: " << why;
        TWindowTest::SetUp();
        Quorvel::SetMessageBoxHook({});  // real boxes
        FServer->SetHandler([](const TestSupport::TReceivedRequest& request) {
            // Code 999 is unknown; any other code is a product of that id.
            const std::string code = request.Path.substr(request.Path.rfind('/') + 1);
            if (code == "999" || request.Path == ServicePath)
                return TestSupport::TScriptedReply::Json(200, ProductReply({}));
            return TestSupport::TScriptedReply::Json(
                200, ProductReply({{std::atoi(code.c_str()), "P" + code, "T", "C", "F"}}));
        });
        // Answers each real box once it holds the input focus, with the next key queued.
        QObject::connect(&FAnswerer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box == FAnswered || QApplication::activeWindow() != box ||
                FKeys.empty())
                return;
            FAnswered = box;
            FBoxTexts.push_back(box->text());
            const std::string key = FKeys.front();
            FKeys.pop_front();
            Xdotool({"key", key.c_str()});
        });
        FAnswerer.start(AnswerPollMs);
    }
    void TearDown() override {
        FAnswerer.stop();
        if (FServer != nullptr) TWindowTest::TearDown();
    }

    void Xdotool(std::initializer_list<const char*> args) {
        std::vector<const char*> argv{"xdotool"};
        argv.insert(argv.end(), args);
        argv.push_back(nullptr);
        EXPECT_TRUE(TestSupport::RunOnDisplay(std::getenv("DISPLAY"), argv.data(), ToolMs));
    }
    // Real key presses, to whichever window has the input focus.
    void Type(const char* text) { Xdotool({"type", "--delay", "20", text}); }
    void Press(const char* key) { Xdotool({"key", key}); }
    void ClickOn(QWidget& widget) {
        const QPoint at = widget.mapToGlobal(widget.rect().center());
        const std::string x = std::to_string(at.x()), y = std::to_string(at.y());
        Xdotool({"mousemove", "--sync", x.c_str(), y.c_str(), "click", "1"});
    }
    void FocusWindow(QWidget& window) {
        const std::string id = std::to_string(window.winId());
        Xdotool({"windowfocus", "--sync", id.c_str()});
    }
    // After a box: the window active again with the focus in `widget`. A window manager hands
    // the focus back by itself; without one the operator clicks the window, which focuses it.
    void BackIn(QWidget& widget) {
        if (!WaitUntil([&] { return QApplication::activeWindow() == FHost.get(); }, 1000))
            FocusWindow(*FHost);
        EXPECT_TRUE(WaitUntil([&] {
            return QApplication::activeWindow() == FHost.get() &&
                   QApplication::focusWidget() == &widget;
        }));
    }
    void Answered(size_t boxes) {
        EXPECT_TRUE(WaitUntil([&] { return FBoxTexts.size() == boxes && FKeys.empty(); }));
        EXPECT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
    void ExpectCode(const QString& text) {
        EXPECT_TRUE(WaitUntil([&] { return Code().text() == text; }))
            << Code().text().toStdString();
    }
    // The window in its host, the host active with the focus in the code box. A window manager
    // may hold a new window's activation back; the operator's click then gives it.
    void OpenAndFocus() {
        FHost = std::make_unique<QWidget>();
        FHost->resize(932, 516);
        FHost->show();
        FWindow = new Quorvel::TFormPrincipal(FHost.get());
        FWindow->GetConfig();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get(), WaitMs));
        FHost->activateWindow();
        BackIn(Code());
    }

    QTimer FAnswerer;
    QPointer<QMessageBox> FAnswered;
    std::deque<std::string> FKeys;  // xdotool key names, one a box
    std::vector<QString> FBoxTexts;
};

TEST_F(TRealFocusTest, TheFocusComingBackAfterAConfirmationOrNoticeEmptiesTheCodeBox) {
    OpenAndFocus();
    // Yes (the default button) adds the product.
    FKeys = {"Return"};
    Type("1");
    Press("Return");
    Answered(1);
    BackIn(Code());
    EXPECT_EQ(PrintList().RecordCount(), 1);

    // Excluir answered No: the focus goes back to the code box, which starts empty.
    Type("77");
    ExpectCode("77");
    FKeys = {"Escape"};
    ClickOn(*Find<QPushButton>("btExcluir"));
    Answered(2);
    EXPECT_EQ(FBoxTexts.back(), QStringLiteral("Deseja realmente excluir esse item?"));
    BackIn(Code());
    Type("5");
    ExpectCode("5");
    EXPECT_EQ(PrintList().RecordCount(), 1);

    // A notice: the focus never moved to another control, yet it comes back from the box.
    Code().selectAll();
    Type("999");
    FKeys = {"Return"};
    Press("Return");
    Answered(3);
    EXPECT_EQ(FBoxTexts.back(), QStringLiteral("Código inválido."));
    BackIn(Code());
    Type("5");
    ExpectCode("5");

    // The error box of a code that is no number keeps the text, so the operator can mend it.
    Type("a");
    FKeys = {"Return"};
    Press("Return");
    Answered(4);
    EXPECT_EQ(FBoxTexts.back(), QStringLiteral("'5a' is not a valid integer value."));
    BackIn(Code());
    Type("1");
    ExpectCode("5a1");
}

TEST_F(TRealFocusTest, LimparAnsweredNoLeavesTheFocusOnTheButtonAndTheBoxEmptiesOnReturn) {
    OpenAndFocus();
    Type("77");
    ExpectCode("77");
    FKeys = {"Escape"};
    ClickOn(*Find<QPushButton>("btLimpar"));
    Answered(1);
    BackIn(*Find<QPushButton>("btLimpar"));
    ClickOn(Code());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &Code(); }));
    Type("5");
    ExpectCode("5");
}

TEST_F(TRealFocusTest, TheCodeBoxKeepsItsTextWhenTheFocusNeverLeftIt) {
    OpenAndFocus();
    Type("77");
    ExpectCode("77");
    // Another window takes the input focus and gives it back: nothing of the module's in between.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, WaitMs));
    FocusWindow(other);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
    FocusWindow(*FHost);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == FHost.get(); }));
    Type("5");
    ExpectCode("775");
}

TEST_F(TRealFocusTest, CodeTimesNTypedAndConfirmedWithAKeyAddsNRowsAfterOneLookUp) {
    OpenAndFocus();
    Type("42*3");
    ExpectCode("42*3");
    FKeys = {"Return"};  // Yes, the default button
    Press("Return");
    Answered(1);
    EXPECT_EQ(FBoxTexts.back(), QStringLiteral("Deseja adicionar 3 etiquetas desse produto?"));
    BackIn(Code());
    ASSERT_EQ(PrintList().RecordCount(), 3);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(PrintList().CellText(row, 0), "42");
    EXPECT_EQ(Grid().model()->rowCount(), 3);
    EXPECT_EQ(LookUpRequests(), 1);
    ExpectCode("");

    // A number of labels out of range: an error box, nothing asked of the service, and the
    // text stays for the operator to mend.
    Type("42*1000");
    ExpectCode("42*1000");
    FKeys = {"Return"};
    Press("Return");
    Answered(2);
    EXPECT_EQ(FBoxTexts.back(),
              QStringLiteral("the label count in '42*1000' must be at most 999."));
    BackIn(Code());
    ExpectCode("42*1000");
    EXPECT_EQ(LookUpRequests(), 1);
    EXPECT_EQ(PrintList().RecordCount(), 3);
}

}  // namespace
}  // namespace WindowTest
