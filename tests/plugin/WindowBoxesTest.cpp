// The real message boxes behind the hook: icons, buttons, default button, and the error text.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "MessageBoxes.h"

namespace {

using Quorvel::TBoxKind;
using Quorvel::TBoxRequest;

// Each case runs one public call that opens a real box. The call blocks until the box closes, so
// the checks have to run from inside the box's own event loop.
TEST(MessageBoxes, RealBoxesCarryTheirIconButtonsAndDefault) {
    struct TCase {
        const char* what;
        std::function<void()> show;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    const TCase cases[] = {
        {"confirmation", [] { Quorvel::Confirm("Deseja limpar a lista de produtos?"); },
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {"notice", [] { Quorvel::Notice("Código inválido."); }, QMessageBox::Information,
         QMessageBox::Ok, QMessageBox::Ok},
        {"error", [] { Quorvel::ShowError("'12a' is not a valid integer value"); },
         QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays false if the call returns without the queued checks having met a box. An ASSERT
        // inside the lambda leaves only the lambda, so this flag is what reports it to the test
        // body.
        bool seen = false;
        // Queued before show() because show() does not return while the box is open. The zero
        // timeout fires as soon as the box's event loop runs, when the box is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a quoted service text is no markup";
            EXPECT_EQ(box->standardButtons(), c.buttons);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
            EXPECT_EQ(box->parentWidget(), nullptr) << "stands on its own, centred on the screen";
            // Closes the box and lets show() return; without the click the nested loop would go on
            // waiting.
            box->defaultButton()->click();
        });
        c.show();
        EXPECT_TRUE(seen);
    }
}

TEST(MessageBoxes, OnlyYesConfirms) {
    for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        QTimer::singleShot(0, [answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) box->button(answer)->click();
        });
        // The timer above answers from within this call, so Confirm must be true in the Yes pass
        // and false in the No pass.
        EXPECT_EQ(Quorvel::Confirm("?"), answer == QMessageBox::Yes);
    }
    // Closed without a button (Esc on a box with no Cancel): not a Yes.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    EXPECT_FALSE(Quorvel::Confirm("?"));
}

TEST(MessageBoxes, HookAnswersInsteadOfABox) {
    std::vector<TBoxRequest> asked;
    Quorvel::SetMessageBoxHook([&](const TBoxRequest& r) {
        asked.push_back(r);
        return static_cast<int>(QMessageBox::Yes);
    });
    EXPECT_TRUE(Quorvel::Confirm("Deseja adicionar esse produto?"));
    // The hook holds a reference to the local vector, so it is replaced by an empty one before the
    // ASSERT below can leave the test early.
    Quorvel::SetMessageBoxHook({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, TBoxKind::Confirmation);
    EXPECT_EQ(asked[0].DefaultButton, QMessageBox::Yes);
}

TEST(MessageBoxes, ErrorTextAddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    struct TCase {
        const char* message;
        const char* shown;
    };
    // The last character alone decides, by its code against 46 for '.': '!' is 33 and ')' is 41,
    // so nothing is added, while '/' is 47 and gets the full stop.
    const TCase cases[] = {
        {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
        {"Field 'peso' not found", "Field 'peso' not found."},
        {"Já terminou.", "Já terminou."},  // ends in a full stop already
        {"Pronto!", "Pronto!"},            // '!' sorts before '.'
        {"(x)", "(x)"},                    // so does ')'
        {"a/b", "a/b."},                   // '/' sorts after '.'
        {"não", "não."},                   // a letter beyond ASCII sorts after it too
        {"", ""},                          // nothing to end
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Quorvel::ErrorText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
    }
}

}  // namespace
