// The label list window: its stored layout, the look-up, the list buttons, the grid's keys and
// closing, driven through real widgets against the loopback test server.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QTest>
#include <QTimer>

#include "Certificates.h"
#include "CupsServer.h"
#include "Kelvoro.Connection.h"
#include "ModuleState.h"
#include "PrintFromPreview.h"
#include "WindowFixture.h"
#include "text/Exception.h"
#include "http/ServiceRealm.h"

namespace WindowTest {
namespace {

using Quorvel::TBoxKind;

// The values follow the member order of TProduct: Id, Nome, Tipo, Cor, Fabricante. The id equals
// the code typed in the look-ups that serve this product.
const TProduct Bola{3030018, "BOLA", "BRINQUEDO", "AZ", "ACME"};

// ---- stored layout ----

TEST_F(TWindowTest, LayoutPlacesTheStoredComponents) {
    OpenWindow();
    EXPECT_EQ(FWindow->windowTitle(), QStringLiteral("Formulário Padrão"));
    EXPECT_TRUE(FWindow->windowFlags() & Qt::FramelessWindowHint);
    // The window deletes itself when closed, which is why the fixture watches it through a
    // QPointer and doesn't own it.
    EXPECT_TRUE(FWindow->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(FWindow->geometry(), FHost->rect()) << "fills its parent";

    struct TPlace {
        const char* name;
        QRect geometry;  // within the enclosing panel
    };
    for (const TPlace& p :
         {TPlace{"eCodigo", {12, 22, 73, 22}}, TPlace{"btExcluir", {13, 13, 75, 25}},
          TPlace{"btLimpar", {94, 13, 75, 25}}, TPlace{"btGrande", {765, 13, 75, 25}},
          TPlace{"btPequeno", {846, 13, 75, 25}}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Find<QWidget>(p.name)->geometry(), p.geometry);
    }
    for (const char* name : {"Label1", "lNome", "Label3", "lFabricante", "Label5", "lTipo",
                             "Label7", "lCor", "Label2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Find<QWidget>(name)->parentWidget(), Find<QWidget>("Header"));
    }
    EXPECT_EQ(Find<QWidget>("Label3")->pos(), QPoint(350, 6));
    EXPECT_EQ(Find<QWidget>("lCor")->pos(), QPoint(606, 22));

    // Header on top, the list at the bottom, the grid between; the panels keep their height
    // and their controls' places when the parent grows.
    FHost->resize(1200, 700);
    // Lets pending resize and layout events run before the geometries are read.
    QApplication::processEvents();
    EXPECT_EQ(FWindow->size(), QSize(1200, 700));
    const QRect header = Find<QWidget>("Header")->geometry();
    const QRect panel = Find<QWidget>("Panel1")->geometry();
    EXPECT_EQ(header, QRect(0, 0, 1200, 50));
    EXPECT_EQ(panel, QRect(0, 650, 1200, 50));
    // With a header of 50 and a bottom panel of 50, a height of 700 leaves 700 - 50 - 50 = 600 for
    // the grid, starting at y = 50.
    EXPECT_EQ(Grid().geometry(), QRect(0, 50, 1200, 600));
    // The button stays at its stored x although its panel is now 1200 wide: it is not tied to the
    // right edge.
    EXPECT_EQ(Find<QWidget>("btPequeno")->pos(), QPoint(846, 13));
}

TEST_F(TWindowTest, LayoutFontsAndColours) {
    OpenWindow();
    // QFontInfo reports the font that was really resolved, so a family the system replaces by
    // another fails here even if the requested name is right.
    EXPECT_EQ(QFontInfo(FWindow->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(FWindow->font().pixelSize(), 11);
    EXPECT_EQ(Find<QWidget>("btLimpar")->font().pixelSize(), 11) << "buttons use the window font";
    for (const char* name : {"Label1", "Label2", "Label3", "Label5", "Label7"}) {
        SCOPED_TRACE(name);
        auto* label = Find<QLabel>(name);
        EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }
    for (const char* name : {"lNome", "lTipo", "lCor", "lFabricante"}) {
        SCOPED_TRACE(name);
        auto* label = Find<QLabel>(name);
        EXPECT_EQ(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans Narrow"));
        EXPECT_EQ(label->font().pixelSize(), 13);
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(label->text().isEmpty());
    }
    EXPECT_EQ(Find<QLabel>("Label2")->text(), QStringLiteral("Código"));
    const QFont titles = Grid().horizontalHeader()->font();
    EXPECT_EQ(titles.pixelSize(), 11);
    EXPECT_FALSE(titles.bold());
}

TEST_F(TWindowTest, LayoutTabOrderAndFocusOnShow) {
    OpenWindow();
    EXPECT_EQ(QApplication::focusWidget(), &Code()) << "FormShow puts the focus in the code box";
    // Collects the names of six focusable widgets, starting at the code box. The inner loop skips
    // widgets that take no focus, such as labels and containers; it ends because the code box
    // itself accepts focus and the chain is circular.
    std::vector<QString> order;
    QWidget* w = &Code();
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
        order.push_back(w->objectName());
    }
    // btPequeno comes before btGrande although it stands to the right of it (x 846 against 765):
    // the tab order is not the order on screen.
    EXPECT_EQ(order, (std::vector<QString>{"eCodigo", "btExcluir", "btLimpar", "btPequeno",
                                           "btGrande", "DBGrid1"}));
}

TEST_F(TWindowTest, GridColumnsAndSettings) {
    OpenWindow();
    QTableView& grid = Grid();
    const QStringList titles = {"Código", "Nome", "Tipo", "Cor", "Fabricante", "Nome + Fabricante"};
    // Fatal, so that a missing column stops the test before the titles are compared one by one.
    ASSERT_EQ(grid.model()->columnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        EXPECT_EQ(grid.model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
    EXPECT_EQ(grid.columnWidth(1), 250);
    EXPECT_EQ(grid.columnWidth(3), 40);
    EXPECT_EQ(grid.columnWidth(5), 300);
    EXPECT_FALSE(grid.verticalHeader()->isVisible()) << "no indicator column";
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid.showGrid());
    EXPECT_TRUE(grid.horizontalHeader()->sectionsClickable());
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

// ---- configuration and connection ----

TEST_F(TWindowTest, CreatingSendsNothingAndGetConfigShakesHands) {
    // Built by hand instead of through OpenWindow, which also runs GetConfig: the state between
    // construction and GetConfig is what this test looks at.
    FHost = std::make_unique<QWidget>();
    FWindow = new Quorvel::TFormPrincipal(FHost.get());
    EXPECT_EQ(FServer->RequestCount(), 0u) << "the stored connection is written Connected false";
    EXPECT_EQ(FWindow->Connection().Realm(), Http::ServiceRealm);
    EXPECT_EQ(FWindow->Connection().AuthUser(), "") << "the module file is read by GetConfig";

    FWindow->GetConfig();
    EXPECT_EQ(FWindow->Connection().AuthUser(), "operador");
    EXPECT_EQ(FWindow->Connection().URL(), "https://localhost/kelvoro/v2/mirdeva");
    EXPECT_TRUE(FWindow->Connection().Connected());
    EXPECT_EQ(Quorvel::ModuleState().StoreDefault, "Loja01");
    EXPECT_EQ(Quorvel::ModuleState().URLBase, "localhost");
    // The handshake is the one request GetConfig makes.
    ASSERT_EQ(FServer->RequestCount(), 1u);
    // ServicePath already ends in a slash, so the handshake's target ends in two:
    // "/kelvoro/v2/mirdeva//".
    EXPECT_EQ(FServer->LastRequest().Target, ServicePath + "/");
}

// Two windows live side by side, and the module file changes between their GetConfig calls. Each
// must go on using the transport settings it read itself, in both directions: the first is not
// spoiled by the new file, and the second does not borrow the first one's working settings.
TEST_F(TWindowTest, EachWindowKeepsTheTransportItsGetConfigRead) {
    // A separate certificate authority that did not issue the test server's certificate, so a
    // window trusting only this one refuses the server during TLS.
    const TestSupport::TPki stranger = TestSupport::MakePki(FDir + "/other-pki");
    struct TCase {
        const char* what;
        std::string caFile;
        const char* maxReplySize;
        size_t secondRequests;  // what the second window's look-up gets to the server
    };
    const TCase cases[] = {
        // Its handshake and its look-up never get past TLS.
        {"another trust anchor", stranger.CAFile, "", 0},
        // Its handshake fits, the product's reply does not.
        {"a smaller reply bound", FServer->CAFile(), "MaxReplySize=120\n", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh in each pass, because the pass before left the file holding the second
        // window's settings.
        WriteConfig("Loja01");
        OpenWindow();
        ServeProduct("loja01", "3030018", {Bola});
        // Remembered to prove further down that the fixture still drives the same window after the
        // second one was opened.
        QPointer<Quorvel::TFormPrincipal> first = FWindow;

        // The module file changes, then a second window opens.
        std::ofstream(FDir + "/Quorvel.ini", std::ios::trunc)
            << "[Service]\nUser=operador\nPassword=segredo\nCAFile=" << c.caFile
            << "\nConnectTo=localhost:443:127.0.0.1:" << FServer->Port() << "\n"
            << c.maxReplySize;
        // The host is the second window's parent and deletes it at the end of the pass, so the
        // plain new below needs no delete.
        QWidget secondHost;
        secondHost.resize(932, 516);
        auto* second = new Quorvel::TFormPrincipal(&secondHost);
        second->GetConfig();
        // The expected request count doubles as the expected connection state. With 0 the TLS
        // handshake fails and the window stays unconnected; with 1 the service's handshake reply
        // still fits the bound of 120.
        EXPECT_EQ(second->Connection().Connected(), c.secondRequests > 0);

        // The first window still reaches the service with its own settings.
        FBoxes.clear();
        // Drops the handshakes of both windows, so the count below covers the look-up alone.
        FServer->ClearRequests();
        LookUp("3030018", QMessageBox::Yes);
        EXPECT_EQ(Asked(), std::vector<QString>{"Deseja adicionar esse produto?"});
        EXPECT_EQ(PrintList().RecordCount(), 1);
        EXPECT_EQ(FServer->RequestCount(), 1u);
        ASSERT_EQ(FWindow, first);

        // The second one keeps what it read.
        FBoxes.clear();
        FServer->ClearRequests();
        // LookUp types into the fixture's window, so the second window's code box is filled and
        // sent by hand. Its boxes still reach the same hook and show up in Asked().
        auto* code = second->findChild<QLineEdit*>(QStringLiteral("eCodigo"));
        code->setText(QStringLiteral("3030018"));
        QTest::keyClick(code, Qt::Key_Return);
        EXPECT_EQ(Asked(), std::vector<QString>{"Código inválido."});
        // Under the foreign trust anchor nothing arrives. Under the small bound the request
        // arrives and only its reply is turned down. The user sees the same notice in both cases.
        EXPECT_EQ(FServer->RequestCount(), c.secondRequests);
        // Destroys the first window along with its host, so the next pass opens a new one that
        // reads the rewritten file.
        FHost.reset();
    }
}

// Covers settings that GetConfig must turn down by throwing. The window survives the exception,
// stays unconnected, and repeats the reason at the next look-up without sending anything.
TEST_F(TWindowTest, ARefusedModuleFileOrAPasswordTheKeyringLacksLeavesTheWindowUnconnected) {
    struct TCase {
        const char* what;
        const char* service;  // the module file's [Service] besides the CA and the mapping
        // 0622 gives group and others the write bit, which is the case to be refused; 0600 leaves
        // the file to its owner, so the other cases get past that check and fail for their own
        // reason.
        mode_t mode;
        const char* message;
        std::string caFile;  // empty: the test server's
    };
    const std::string fifo = FDir + "/ca.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const TCase cases[] = {
        {"others can change the file", "User=operador\nPassword=segredo\n", 0622,
         "is refused: users other than its owner can change it", ""},
        {"no password and no keyring", "User=operador\n", 0600, "No desktop keyring answers", ""},
        // Opening it would wait for a writer for ever.
        {"a FIFO as the trust anchors", "User=operador\nPassword=segredo\n", 0600,
         "not a regular file", fifo},
    };
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string savedBus = bus != nullptr ? bus : "";
    // Points the session bus at a socket that does not exist, so the keyring of whoever runs the
    // tests cannot answer and the case without a password behaves alike on every machine.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set by a chmod after the file is written: truncating an existing file keeps
        // its old mode, and a new one is subject to the umask, which commonly strips the write
        // bits that 0622 needs.
        const std::string ini = FDir + "/Quorvel.ini";
        std::ofstream(ini, std::ios::trunc)
            << "[Service]\n"
            << c.service << "CAFile=" << (c.caFile.empty() ? FServer->CAFile() : c.caFile)
            << "\nConnectTo=localhost:443:127.0.0.1:" << FServer->Port() << "\n";
        ::chmod(ini.c_str(), c.mode);
        FHost = std::make_unique<QWidget>();
        FWindow = new Quorvel::TFormPrincipal(FHost.get());
        FServer->ClearRequests();
        // A missing exception is reported with ADD_FAILURE, which does not end the test, so the
        // remaining cases still run.
        try {
            FWindow->GetConfig();
            ADD_FAILURE() << "no error";
        } catch (const Sys::Exception& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
            // For the FIFO case this means the message has to name the file that was refused.
            EXPECT_NE(e.Message().find(c.caFile), std::string::npos) << e.Message();
            // The password written to the module file must not leak into a text that is shown to
            // the user.
            EXPECT_EQ(e.Message().find("segredo"), std::string::npos);
        }
        EXPECT_FALSE(FWindow->Connection().Connected());
        // A look-up says why again instead of trying to connect.
        FBoxes.clear();
        LookUp("3030018");
        // The look-up must end in exactly one box, and as a notice: the stored reason is told
        // again, not raised as a new error.
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Notice);
        EXPECT_TRUE(FBoxes[0].Text.contains(QString::fromLatin1(c.message)))
            << FBoxes[0].Text.toStdString();
        EXPECT_EQ(FServer->RequestCount(), 0u) << "nothing is sent with refused settings";
    }
    // A variable that was not set before is removed again instead of being left behind with a
    // value.
    if (bus != nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// ---- the look-up ----

TEST_F(TWindowTest, LookUpAsksForTheStoreLowerCasedAndTheCodeAsANumber) {
    struct TCase {
        const char* store;
        const char* typed;
        const char* path;  // after the service path
    };
    const TCase cases[] = {
        {"Loja01", "3030018", "standard/loja01/produtos/3030018"},
        {"ÁGUA", "0042", "standard/Água/produtos/42"},  // only A..Z are lowered; leading zeros go
        {"Loja01", "-7", "standard/loja01/produtos/-7"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // The store name comes from the configuration, so it has to be written before OpenWindow
        // runs GetConfig.
        WriteConfig(c.store);
        OpenWindow();
        // Forgets the handshake, so the look-up has to be the single request counted below.
        FServer->ClearRequests();
        LookUp(QString::fromUtf8(c.typed));
        ASSERT_EQ(FServer->RequestCount(), 1u);
        // The typed text passes through a number before it enters the path: "0042" becomes 42,
        // while "-7" keeps its sign and is sent like any other code.
        EXPECT_EQ(FServer->LastRequest().Path, ServicePath + c.path);
        FHost.reset();
    }
}

TEST_F(TWindowTest, YesAppendsTheProductAndEmptiesTheBoxAndLabels) {
    OpenWindow();
    ServeProduct("loja01", "42", {{42, "BOLA", "BRINQUEDO", "AZ", "ACME"}});
    // Typed with leading zeros but served under "42": the product is found only because the code
    // is sent as a number.
    LookUp("0042", QMessageBox::Yes);

    ASSERT_EQ(Asked(), std::vector<QString>{"Deseja adicionar esse produto?"});
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Confirmation);
    // Captured by the fixture while the question was open. The labels are empty again once it is
    // answered, so they could not be checked after LookUp returns.
    EXPECT_EQ(FLabelsWhileAsked[0], (std::vector<QString>{"BOLA", "BRINQUEDO", "AZ", "ACME"}))
        << "the product is shown while the question is open";
    ASSERT_EQ(PrintList().RecordCount(), 1);
    EXPECT_EQ(PrintList().CellText(0, 0), "42");
    // The field joins name and maker with a space, here "BOLA" and "ACME"; the grid shows it as
    // its sixth column, index 5.
    EXPECT_EQ(PrintList().FieldByName("nomeFabricante").AsString(), "BOLA ACME");
    EXPECT_EQ(Grid().currentIndex().row(), 0);
    EXPECT_TRUE(Code().text().isEmpty());
    EXPECT_TRUE(Find<QLabel>("lNome")->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), &Code());

    // The same product again makes a second row, which becomes the grid's current one.
    LookUp("42", QMessageBox::Yes);
    // Duplicates are allowed: the list holds one row per label to print, not one per product.
    ASSERT_EQ(PrintList().RecordCount(), 2);
    EXPECT_EQ(Grid().model()->rowCount(), 2);
    EXPECT_EQ(Grid().currentIndex().row(), 1);
    EXPECT_EQ(Grid().model()->index(1, 5).data().toString(), QStringLiteral("BOLA ACME"));
}

TEST_F(TWindowTest, NoAddsNothingAndEmptiesTheBoxAndLabels) {
    OpenWindow();
    ServeProduct("loja01", "3030018", {Bola});
    // The product is found and offered, so the empty list below is due to the answer and not to a
    // failed look-up.
    LookUp("3030018", QMessageBox::No);
    EXPECT_EQ(Asked(), std::vector<QString>{"Deseja adicionar esse produto?"});
    EXPECT_EQ(PrintList().RecordCount(), 0);
    EXPECT_TRUE(Code().text().isEmpty());
    for (const char* name : {"lNome", "lTipo", "lCor", "lFabricante"})
        EXPECT_TRUE(Find<QLabel>(name)->text().isEmpty()) << name;
}

TEST_F(TWindowTest, EnterWithModifiersOrOnTheKeypadLooksUpOtherKeysOnlyEdit) {
    OpenWindow();
    FServer->ClearRequests();
    // Two digits and a Backspace leave "1", a valid code, without a look-up being started by
    // ordinary editing.
    QTest::keyClicks(&Code(), "12");
    QTest::keyClick(&Code(), Qt::Key_Backspace);
    EXPECT_EQ(Code().text(), QStringLiteral("1"));
    EXPECT_EQ(FServer->RequestCount(), 0u);
    EXPECT_TRUE(FBoxes.empty());

    QTest::keyClick(&Code(), Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&Code(), Qt::Key_Enter, Qt::KeypadModifier);
    // One request for each Enter key. This also needs the box to keep its number after the first,
    // unsuccessful look-up, since an empty box would give a conversion error and send nothing.
    EXPECT_EQ(FServer->RequestCount(), 2u);
}

TEST_F(TWindowTest, CodeThatIsNoNumberShowsTheConversionErrorAndSendsNothing) {
    OpenWindow();
    FServer->ClearRequests();
    // A code taken out of CODE*N is quoted as the whole entry: what the box shows.
    for (const char* typed : {"12a", "", "2147483648", " 1", "*5", "5**2", "a*3"}) {
        // 2147483648 is one more than a signed 32-bit integer can hold. "5**2" is divided at its
        // last star, leaving "5*" as the code; dividing at the first would leave a valid 5 and
        // complain about the label count instead. In "a*3" the count is fine and the code is not.
        SCOPED_TRACE(typed);
        FBoxes.clear();
        LookUp(QString::fromLatin1(typed));
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Error);
        // The closing full stop is not part of the conversion error; it is added for display
        // because the text ends in a letter.
        EXPECT_EQ(FBoxes[0].Text, QStringLiteral("'%1' is not a valid integer value.").arg(typed));
        EXPECT_EQ(Code().text(), QString::fromLatin1(typed)) << "the box keeps its text";
    }
    EXPECT_EQ(FServer->RequestCount(), 0u);
}

TEST_F(TWindowTest, UnknownCodeIsInvalid) {
    OpenWindow();
    LookUp("999");  // the server answers with no products
    EXPECT_EQ(Asked(), std::vector<QString>{"Código inválido."});
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Notice);
    EXPECT_EQ(PrintList().RecordCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &Code());
}

// A reply that is not the envelope is the service failing, not a code it does not know.
TEST_F(TWindowTest, AReplyThatIsNotTheEnvelopeIsTheServicesFailure) {
    OpenWindow();
    // One reply has an error status and an HTML body, the other a success status and no body at
    // all. Neither can be parsed, and both must give the same message whatever the status.
    const TestSupport::TScriptedReply replies[] = {
        TestSupport::TScriptedReply::Text(502, "<html>Bad Gateway</html>", "text/html"),
        TestSupport::TScriptedReply::Text(200, "", "application/json"),
    };
    for (const TestSupport::TScriptedReply& reply : replies) {
        SCOPED_TRACE(reply.Body);
        FBoxes.clear();
        FServer->Enqueue(reply);
        // Yes is at hand on purpose: were a product offered after all, it would be added and the
        // record count below would show it.
        LookUp("3030018", QMessageBox::Yes);
        ASSERT_EQ(FBoxes.size(), 1u);
        EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Error);
        EXPECT_EQ(FBoxes[0].Text, QStringLiteral("The data service at "
                                                 "https://localhost/kelvoro/v2/mirdeva answered "
                                                 "the look-up with a text that is not JSON."));
        EXPECT_EQ(PrintList().RecordCount(), 0);
    }
}

// The service's texts are shown as they are: a name holding tags shows the tags.
TEST_F(TWindowTest, ProductTextsShowAsPlainText) {
    OpenWindow();
    const QString tagged = QStringLiteral("<b>x</b>");
    ServeProduct("loja01", "3030018", {{3030018, tagged.toStdString(), "T", "C", "F"}});
    int literalWidth = 0, shownWidth = 0;
    // Takes the place of the fixture's hook for this look-up, because the label has to be measured
    // while the question is open; answering it empties the label.
    Quorvel::SetMessageBoxHook([&](const Quorvel::TBoxRequest&) {
        QLabel& nome = *Find<QLabel>("lNome");
        EXPECT_EQ(nome.text(), tagged);
        EXPECT_EQ(nome.textFormat(), Qt::PlainText);
        literalWidth = nome.fontMetrics().horizontalAdvance(tagged);
        shownWidth = nome.sizeHint().width();
        return static_cast<int>(QMessageBox::No);
    });
    LookUp("3030018");
    // As rich text the label would need room for the "x" alone. A hint at least as wide as the
    // whole string shows that the tags are drawn as characters.
    EXPECT_GE(shownWidth, literalWidth) << "the tags take their room";
}

TEST_F(TWindowTest, FailedLookUpNeverOffersThePreviousProduct) {
    OpenWindow();
    ServeProduct("loja01", "3030018", {Bola});
    // Leaves a product loaded by a successful look-up, which is what a later failure could wrongly
    // offer again.
    LookUp("3030018", QMessageBox::No);
    ASSERT_EQ(Asked().size(), 1u);

    struct TFailure {
        const char* what;
        TestSupport::TScriptedReply reply;
    };
    const TFailure failures[] = {
        {"error status", TestSupport::TScriptedReply::Json(500, R"({"success":false})")},
        {"success false",
         TestSupport::TScriptedReply::Json(200, R"({"success":false,"status":404})")},
        {"connection dropped", TestSupport::TScriptedReply::Drop()},
    };
    for (const TFailure& f : failures) {
        SCOPED_TRACE(f.what);
        FBoxes.clear();
        // Answers the next look-up in place of the product route, which would otherwise still
        // serve Bola for this code.
        FServer->Enqueue(f.reply);
        // Answering Yes makes a stale product visible: it would ask the adding question and put a
        // row in the list.
        LookUp("3030018", QMessageBox::Yes);
        EXPECT_EQ(Asked(), std::vector<QString>{"Código inválido."});
        EXPECT_EQ(PrintList().RecordCount(), 0);
    }

    // A service that is down: still no stale product, and the window stays usable.
    FServer->Stop();
    FBoxes.clear();
    LookUp("3030018", QMessageBox::Yes);
    EXPECT_EQ(Asked(), std::vector<QString>{"Código inválido."});
    // Queued before the click, since the box is asked and answered inside it.
    AnswerNext(QMessageBox::Yes);
    Find<QPushButton>("btLimpar")->click();
    EXPECT_EQ(Asked().back(), QStringLiteral("Deseja limpar a lista de produtos?"));
}

TEST_F(TWindowTest, ReplyMemberWithoutAFieldShowsTheErrorAndAddsNothing) {
    OpenWindow();
    // The reply is a valid envelope whose product has a member "peso" that the table has no field
    // for. The error names that member, and the known "id" beside it does not lead to a partly
    // filled row.
    FServer->SetHandler([](const TestSupport::TReceivedRequest&) {
        return TestSupport::TScriptedReply::Json(
            200,
            R"({"success":true,"status":200,"count":1,"data":{"produtos":[{"id":1,"peso":2}]}})");
    });
    LookUp("1", QMessageBox::Yes);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Kind, TBoxKind::Error);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("Field 'peso' not found."));
    EXPECT_EQ(PrintList().RecordCount(), 0);
}

// ---- the list buttons and the grid ----

class TListTest : public TWindowTest {
protected:
    // Opens the window and adds products with the given codes through the look-up.
    void OpenWithRows(std::initializer_list<int> codes) {
        OpenWindow();
        // Serves whatever code is asked for by reading it from the last part of the path: a path
        // ending in "/7" gives product 7 named "P7". A test can therefore fill the list with any
        // codes without registering them.
        FServer->SetHandler([](const TestSupport::TReceivedRequest& request) {
            const std::string code = request.Path.substr(request.Path.rfind('/') + 1);
            return TestSupport::TScriptedReply::Json(
                200, ProductReply({{std::atoi(code.c_str()), "P" + code, "T", "C", "F"}}));
        });
        // Rows are added the way a user adds them, so the list's cursor ends on the last one.
        for (int code : codes) LookUp(QString::number(code), QMessageBox::Yes);
        ASSERT_EQ(PrintList().RecordCount(), static_cast<int>(codes.size()));
        // Forgets the adding questions, so a test counts only the boxes of the action it is about.
        FBoxes.clear();
    }
    // Reads the first column of the table itself, not the grid, so it tells what the list holds
    // whatever the grid shows.
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (int row = 0; row < PrintList().RecordCount(); ++row)
            codes.push_back(PrintList().CellText(row, 0));
        return codes;
    }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
};

TEST_F(TListTest, ExcluirOnAnEmptyListAsksNothing) {
    OpenWithRows({});
    Click("btExcluir");
    EXPECT_TRUE(FBoxes.empty());
}

TEST_F(TListTest, ExcluirYesDeletesTheSelectedRowAndFocusesTheGrid) {
    OpenWithRows({1, 2, 3});
    Grid().selectRow(0);  // the grid's selection moves the list's cursor
    AnswerNext(QMessageBox::Yes);
    Click("btExcluir");
    EXPECT_EQ(Asked(), std::vector<QString>{"Deseja realmente excluir esse item?"});
    EXPECT_EQ(Codes(), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(Grid().currentIndex().row(), 0) << "the next row becomes current";
    EXPECT_EQ(QApplication::focusWidget(), &Grid());

    AnswerNext(QMessageBox::Yes);
    // Rows 2 and 3 are left, so this removes 3. The click after it selects nothing first: the
    // cursor has to fall back to the one remaining row for that row to be deleted.
    Grid().selectRow(1);
    Click("btExcluir");
    AnswerNext(QMessageBox::Yes);
    Click("btExcluir");
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(QApplication::focusWidget(), &Grid());
}

TEST_F(TListTest, ExcluirNoKeepsTheRowAndEmptiesTheCodeBox) {
    OpenWithRows({1});
    // Leftover text that the No answer must clear as the focus goes back to the code box.
    Code().setText("77");
    Click("btExcluir");  // answered No
    EXPECT_EQ(Codes(), std::vector<std::string>{"1"});
    EXPECT_EQ(QApplication::focusWidget(), &Code());
    EXPECT_TRUE(Code().text().isEmpty());
}

TEST_F(TListTest, LimparAlwaysAsksAndYesEmptiesTheList) {
    OpenWithRows({});
    Click("btLimpar");  // answered No
    EXPECT_EQ(Asked(), std::vector<QString>{"Deseja limpar a lista de produtos?"});
    // Destroys the first window with its host before OpenWithRows builds the next one.
    FHost.reset();

    OpenWithRows({1, 2});
    Click("btLimpar");  // No keeps the list
    EXPECT_EQ(Codes().size(), 2u);
    AnswerNext(QMessageBox::Yes);
    Click("btLimpar");
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Grid().model()->rowCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &Code());
    EXPECT_TRUE(Code().text().isEmpty());
}

TEST_F(TListTest, EscInTheGridGoesToTheEmptiedCodeBox) {
    OpenWithRows({1, 2});
    Grid().setFocus();
    // setText does not move the focus, so "55" stays until Esc in the grid sends the focus to the
    // box.
    Code().setText("55");
    QTest::keyClick(&Grid(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &Code());
    EXPECT_TRUE(Code().text().isEmpty());
    EXPECT_EQ(Codes().size(), 2u);
}

TEST_F(TListTest, CodeBoxEmptiesWhenTheFocusComesFromElsewhereOnly) {
    OpenWithRows({});
    Find<QPushButton>("btLimpar")->setFocus(Qt::TabFocusReason);
    Code().setText("9");
    // Arrives from another widget of the window by keyboard, the case in which the box must start
    // empty.
    Code().setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(Code().text().isEmpty());

    // The window becoming active again with no box of its own in between keeps the text (real
    // boxes and real activation are driven on an X server in WindowXvfbTest).
    Code().setText("9");
    Code().clearFocus();
    // Same box and same text as before; the focus reason alone tells a reactivated window from a
    // user who moved here, so the text must survive.
    Code().setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(Code().text(), QStringLiteral("9"));
}

TEST_F(TListTest, GridTitlesStayRegularWhateverTheSelection) {
    OpenWithRows({1, 2});
    QHeaderView& titles = *Grid().horizontalHeader();
    // The selection left by adding the rows is dropped first, so the reference image shows the
    // titles with nothing selected.
    Grid().clearSelection();
    const QImage unselected = titles.grab().toImage();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        Grid().selectRow(row);
        // Selecting a row only schedules repaints; they are processed before the header is
        // grabbed. By default Qt highlights the titles of selected columns, and the exact image
        // comparison would catch that.
        QApplication::processEvents();
        EXPECT_EQ(titles.grab().toImage(), unselected) << "no title drawn bold or sunken";
    }
}

TEST_F(TListTest, CtrlDeleteInTheGridAsksTheGridsOwnQuestion) {
    OpenWithRows({1, 2});
    Grid().setFocus();
    Grid().selectRow(1);
    // No answer is queued, so the fixture falls back to Cancel, as the box offers no No button.
    QTest::keyClick(&Grid(), Qt::Key_Delete, Qt::ControlModifier);  // answered Cancel
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("Delete record?"));
    EXPECT_EQ(FBoxes[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Codes().size(), 2u);

    AnswerNext(QMessageBox::Ok);
    QTest::keyClick(&Grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Codes(), std::vector<std::string>{"1"});

    QTest::keyClick(&Grid(), Qt::Key_Delete);  // without Ctrl: nothing
    // The two boxes are those of the Ctrl+Delete presses above; plain Delete has added none.
    EXPECT_EQ(FBoxes.size(), 2u);
}

TEST_F(TListTest, GrandeAndPequenoShowTheModalPreviewAndKeepTheList) {
    OpenWithRows({1, 2, 3, 4});
    for (const char* button : {"btGrande", "btPequeno"}) {
        SCOPED_TRACE(button);
        const QString shown = PreviewTitle(button);
        // The std::string makes this compare the text of the names; two plain char pointers would
        // be compared by address.
        EXPECT_EQ(shown, button == std::string("btGrande") ? QStringLiteral("frGrande")
                                                           : QStringLiteral("frPequeno"));
        // The first box's text is read only if there is one, so the message can be built when the
        // check holds too.
        EXPECT_TRUE(FBoxes.empty()) << (FBoxes.empty() ? QString() : FBoxes[0].Text).toStdString();
        EXPECT_EQ(Codes().size(), 4u);
        EXPECT_TRUE(PrintList().Active());
    }
}

// Printing from the preview on a queue that refuses the job: an error box names the queue, and
// the print list is kept for another try.
TEST_F(TListTest, PrintErrorFromThePreviewIsShownAndTheListKept) {
    CupsTest::TServer spooler;
    // Without a spooler the test is skipped with the reason and does not count as failed.
    if (!spooler.Available()) GTEST_SKIP() << "no print spooler: " << spooler.Reason();
    spooler.AddQueue("fechada");
    spooler.Reject("fechada");
    OpenWithRows({1, 2, 3});
    // The click is handed over as a function because it blocks while the modal preview is open;
    // the helper works the preview meanwhile and returns the text and icon of the box that came
    // up.
    const auto [shown, icon] =
        PreviewTest::PrintFromPreview([&] { Find<QPushButton>("btGrande")->click(); });
    EXPECT_NE(shown.indexOf(QLatin1String("print queue 'fechada'")), -1) << shown.toStdString();
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(Codes().size(), 3u);
    EXPECT_TRUE(PrintList().Active());
}

TEST_F(TListTest, ClosingNotifiesTheHostAndReleasesTheWindow) {
    OpenWithRows({1, 2});
    // An arbitrary value set just before closing: the host must be called exactly once, with the
    // value held at that moment.
    Quorvel::ModuleState().HostValue = 31;
    ASSERT_TRUE(FWindow->close());
    EXPECT_EQ(ResetLibOpenCalls(), std::vector<int32_t>{31});
    // WA_DeleteOnClose only schedules the deletion, and processEvents does not deliver deferred
    // deletes, so they are sent explicitly. The QPointer turns null once the window is really
    // gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FWindow.isNull());
}

}  // namespace
}  // namespace WindowTest
