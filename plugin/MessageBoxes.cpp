#include "MessageBoxes.h"

#include <memory>
#include <utility>

#include "Messages.h"

namespace Quorvel {

namespace {

// Returned by reference, so the setter and ShowBox work on the same object; it is built on the
// first call.
TMessageBoxHook& Hook() {
    static TMessageBoxHook hook;
    return hook;
}

QMessageBox::Icon IconOf(TBoxKind kind) {
    switch (kind) {
        case TBoxKind::Confirmation: return QMessageBox::Question;
        case TBoxKind::Notice: return QMessageBox::Information;
        case TBoxKind::Error: return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new kind lacks a case.
    return QMessageBox::NoIcon;
}

QString TitleOf(TBoxKind kind) {
    switch (kind) {
        case TBoxKind::Confirmation: return QStringLiteral("Confirm");
        case TBoxKind::Notice: return QStringLiteral("Information");
        case TBoxKind::Error: return QStringLiteral("Error");
    }
    return {};
}

}  // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { Hook() = std::move(hook); }

std::unique_ptr<QMessageBox> MakeBox(const TBoxRequest& request) {
    // Without a parent the dialog places itself in the middle of the screen.
    auto box = std::make_unique<QMessageBox>(IconOf(request.Kind), TitleOf(request.Kind),
                                             request.Text, request.Buttons);
    // A box's text may quote the service (its messages, product data): plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(request.DefaultButton);
    return box;
}

int ShowBox(const TBoxRequest& request) {
    // With a hook set, no widget is created at all.
    if (Hook()) return Hook()(request);
    std::unique_ptr<QMessageBox> box = MakeBox(request);
    box->exec();
    // Closing the box without a button (Esc on a box without Cancel) counts as no answer.
    QAbstractButton* clicked = box->clickedButton();
    return clicked != nullptr ? static_cast<int>(box->standardButton(clicked))
                              : static_cast<int>(QMessageBox::NoButton);
}

bool Confirm(const QString& text) {
    TBoxRequest request;
    request.Kind = TBoxKind::Confirmation;
    request.Text = text;
    request.Buttons = QMessageBox::Yes | QMessageBox::No;
    request.DefaultButton = QMessageBox::Yes;
    // Anything but Yes counts as a refusal, including NoButton from a box closed unanswered.
    return ShowBox(request) == QMessageBox::Yes;
}

void Notice(const QString& text) {
    TBoxRequest request;
    request.Kind = TBoxKind::Notice;
    request.Text = text;
    ShowBox(request);
}

QString ErrorText(const QString& message) {
    // The emptiness test must come first, because back() needs a character. "Erro 5" becomes "Erro
    // 5.", while "Pronto!" stays, since "!" sorts before the full stop.
    if (!message.isEmpty() && NeedsFullStop(message.back().unicode()))
        return message + QLatin1Char('.');
    return message;
}

void ShowError(const QString& message) {
    TBoxRequest request;
    request.Kind = TBoxKind::Error;
    request.Text = ErrorText(message);
    ShowBox(request);
}

}  // namespace Quorvel
