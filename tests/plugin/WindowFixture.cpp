/*
 * Runs the real main window inside a plain host widget, against a loopback server and
 * configuration files in a temporary folder. SetUp starts the server, writes the files that lead
 * to it and installs a hook that answers message boxes; OpenWindow then builds the window, which
 * reads those files. Tests script products and answers, press keys or buttons, and afterwards
 * inspect the recorded boxes, requests and ResetLibOpen calls. TearDown removes the hook before it
 * destroys the window and the server.
 */
#include "WindowFixture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QTest>
#include <QTimer>

#include "ModuleState.h"

// The test program is the host here: the module looks this export up in the executable.
extern "C" __attribute__((visibility("default"))) void ResetLibOpen(int32_t hostValue) {
    WindowTest::ResetLibOpenCalls().push_back(hostValue);
}

namespace WindowTest {

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of its statement, so the text is on file before the
// permissions are narrowed. The module refuses a configuration file that other users can write.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    // Only the owner may read a file with a password in it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Adds quotes but escapes nothing, so product texts must not contain quotes or backslashes.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::vector<int32_t>& ResetLibOpenCalls() {
    static std::vector<int32_t> calls;
    return calls;
}

// Only id, name, type, colour and maker come from the products; barcode, price and stock are the
// same for each. An empty list gives count 0 and an empty array, which is how the tests say "not
// found".
std::string ProductReply(const std::vector<TProduct>& products) {
    std::string records;
    for (const TProduct& p : products) {
        if (!records.empty()) records += ",";
        records += "{\"id\":" + std::to_string(p.Id) + ",\"nome\":" + Quoted(p.Nome) +
                   ",\"tipo\":" + Quoted(p.Tipo) + ",\"cor\":" + Quoted(p.Cor) +
                   ",\"fabricante\":" + Quoted(p.Fabricante) +
                   ",\"ean\":\"7891234567895\",\"preco\":12.5,\"estoque\":3}";
    }
    return R"({"success":true,"status":200,"count":)" + std::to_string(products.size()) +
           R"(,"message":"","datatype":"produtos","data":{"produtos":[)" + records + "]}}";
}

// The server has to start first, because WriteConfig puts its CA file and port into the module's
// file.
void TWindowTest::SetUp() {
    FServer = std::make_unique<TestSupport::TTestServer>();
    FDir = TestSupport::TempDir("quorvel-window-");
    setenv("QUORVEL_INI", (FDir + "/Quorvel.ini").c_str(), 1);
    setenv("DRAVIK_INI", (FDir + "/Dravik.ini").c_str(), 1);
    WriteConfig("Loja01");
    ResetLibOpenCalls().clear();
    // The module state outlives a single test, so a value left by an earlier one is cleared.
    Quorvel::ModuleState().HostValue = 0;

    // The handshake succeeds; unknown routes answer with no products.
    FServer->SetHandler([](const TestSupport::TReceivedRequest&) {
        return TestSupport::TScriptedReply::Json(200, ProductReply({}));
    });

    // The order matters to the tests: the box is recorded first, then the product labels as they
    // stand while the question is open, and only then is an answer chosen.
    Quorvel::SetMessageBoxHook([this](const Quorvel::TBoxRequest& request) {
        FBoxes.push_back(request);
        std::vector<QString> labels;
        if (FWindow != nullptr) {
            for (const char* name : {"lNome", "lTipo", "lCor", "lFabricante"})
                labels.push_back(FWindow->findChild<QLabel*>(QString::fromLatin1(name))->text());
        }
        // Stored even when there is no window yet, so that entry n here belongs to box n in
        // FBoxes.
        FLabelsWhileAsked.push_back(labels);
        if (!FAnswers.empty()) {
            const int answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        }
        // Unanswered questions are declined.
        if (request.Buttons & QMessageBox::No) return static_cast<int>(QMessageBox::No);
        if (request.Buttons & QMessageBox::Cancel) return static_cast<int>(QMessageBox::Cancel);
        return static_cast<int>(QMessageBox::Ok);
    });
}

// The hook goes first because it captures this fixture. The window goes before the server, and
// deferred deletions are run by hand since no event loop is running here.
void TWindowTest::TearDown() {
    Quorvel::SetMessageBoxHook({});
    FHost.reset();  // takes the window with it
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FServer.reset();
    unsetenv("QUORVEL_INI");
    unsetenv("DRAVIK_INI");
    fs::remove_all(FDir);
}

// ConnectTo sends connections for localhost:443 to the port the test server really listens on. The
// 8000 in URLBase is not used for requests: the service is reached over https on the standard
// port.
void TWindowTest::WriteConfig(const std::string& storeDefault) {
    WriteFile(FDir + "/Quorvel.ini",
              "[Service]\nDefaultHost=localhost\nUser=operador\nPassword=segredo\nCAFile=" +
                  FServer->CAFile() +
                  "\nConnectTo=localhost:443:127.0.0.1:" + std::to_string(FServer->Port()) + "\n");
    WriteFile(FDir + "/Dravik.ini",
              "[General]\nURLBase=https://localhost:8000/kelvoro/v2/mirdeva\n"
              "StoreDefault=" +
                  storeDefault + "\n");
}

void TWindowTest::OpenWindow() {
    FHost = std::make_unique<QWidget>();
    FHost->resize(932, 516);
    FHost->show();
    // The host widget owns the window as its Qt parent, so FWindow is never deleted directly.
    FWindow = new Quorvel::TFormPrincipal(FHost.get());
    FWindow->GetConfig();
    FHost->activateWindow();
    // Waits up to two seconds for activation, so that key presses and focus behave as they do for
    // a user.
    ASSERT_TRUE(QTest::qWaitForWindowActive(FHost.get(), 2000));
}

// Replaces the whole handler, so only the product served last can be found; other paths, the
// handshake included, get an empty product list. The store must be written as it appears in the
// path, such as "loja01".
void TWindowTest::ServeProduct(const std::string& store, const std::string& code,
                               const std::vector<TProduct>& products) {
    const std::string path = ServicePath + "standard/" + store + "/produtos/" + code;
    const std::string reply = ProductReply(products);
    FServer->SetHandler([path, reply](const TestSupport::TReceivedRequest& request) {
        return TestSupport::TScriptedReply::Json(200,
                                                 request.Path == path ? reply : ProductReply({}));
    });
}

// The answer is queued before Return is pressed, because the question can come up while the key
// press is still being handled.
void TWindowTest::LookUp(const QString& code, int answer) {
    AnswerNext(answer);
    Code().setText(code);
    QTest::keyClick(&Code(), Qt::Key_Return);
}

std::vector<QString> TWindowTest::Asked() const {
    std::vector<QString> texts;
    for (const Quorvel::TBoxRequest& box : FBoxes) texts.push_back(box.Text);
    return texts;
}

// Leaves out requests without a product path, so the count can be compared with the number of
// codes looked up.
int TWindowTest::LookUpRequests() const {
    int n = 0;
    for (const auto& r : FServer->Requests())
        if (r.Path.find("/produtos/") != std::string::npos) ++n;
    return n;
}

}  // namespace WindowTest

namespace WindowTest {

// The click does not return while the preview is open, so a timer queued beforehand reads the
// title and closes it. The result is empty if no preview was the active modal window at that
// moment.
QString TWindowTest::PreviewTitle(const char* button) {
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            shown = dialog->windowTitle();
            dialog->reject();
        }
    });
    // A safety net, so that a preview left open fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Closes whatever dialog is active after ten seconds, not just a preview. The timer is local,
    // so it is cancelled when the method returns earlier.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    watchdog.start(10000);
    Find<QPushButton>(button)->click();
    return shown;
}

}  // namespace WindowTest
