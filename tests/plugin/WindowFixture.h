#pragma once
// One label list window inside a stand-in host widget, configured through QUORVEL_INI and
// DRAVIK_INI to reach the loopback test server, with every message box answered by the test.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

#include "MessageBoxes.h"
#include "TestServer.h"
#include "UPrincipal.h"

namespace WindowTest {

// The route prefix every request carries: the configured service path, then "/".
inline const std::string ServicePath = "/kelvoro/v2/mirdeva/";

struct TProduct {
    int Id = 0;
    std::string Nome, Tipo, Cor, Fabricante;
};
// A reply envelope holding the given products under "produtos".
std::string ProductReply(const std::vector<TProduct>& products);

// Values of ResetLibOpen calls the test program received as the host.
std::vector<int32_t>& ResetLibOpenCalls();

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the two files; the module file carries the server's CA and address mapping.
    void WriteConfig(const std::string& storeDefault);
    // Creates the window in the host widget, shows both and runs GetConfig (the handshake).
    void OpenWindow();
    // Serves `products` for the look-up route of `code` in store `store`.
    void ServeProduct(const std::string& store, const std::string& code,
                      const std::vector<TProduct>& products);

    // Types `code` into the box and presses Enter; the next box gets `answer`.
    void LookUp(const QString& code, int answer = QMessageBox::No);
    void AnswerNext(int answer) { FAnswers.push_back(answer); }
    // The texts of the boxes shown so far.
    std::vector<QString> Asked() const;
    // Product look-ups the server received so far.
    int LookUpRequests() const;
    // Clicks the button and answers with the title of the modal preview it opens, which is then
    // closed; empty when none opens.
    QString PreviewTitle(const char* button);

    template <typename T>
    T* Find(const char* name) const {
        T* found = FWindow->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit& Code() const { return *Find<QLineEdit>("eCodigo"); }
    QTableView& Grid() const { return *Find<QTableView>("DBGrid1"); }
    Data::TFDMemTable& PrintList() const { return FWindow->LabelList().PrintList(); }

    std::unique_ptr<TestSupport::TTestServer> FServer;
    std::string FDir;
    std::unique_ptr<QWidget> FHost;
    QPointer<Quorvel::TFormPrincipal> FWindow;
    std::vector<Quorvel::TBoxRequest> FBoxes;
    // While a box is being asked: the product labels' texts at that moment.
    std::vector<std::vector<QString>> FLabelsWhileAsked;
    std::deque<int> FAnswers;  // then No or Cancel where offered, else OK
};

}  // namespace WindowTest
