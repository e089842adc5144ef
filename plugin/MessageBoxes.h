#pragma once
// The window's message boxes. Every box goes through ShowBox, which a test can answer through a
// hook instead of showing a real box.
#include <functional>
#include <memory>

#include <QMessageBox>
#include <QString>

namespace Quorvel {

enum class TBoxKind {
    Confirmation,  // question icon
    Notice,        // information icon
    Error,         // error icon
};

struct TBoxRequest {
    TBoxKind Kind = TBoxKind::Notice;
    QString Text;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::Ok;
};

// The hook answers with the QMessageBox::StandardButton pressed. An empty hook restores the
// real boxes.
using TMessageBoxHook = std::function<int(const TBoxRequest&)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// Builds the box a request describes, centred on the screen, not yet shown.
std::unique_ptr<QMessageBox> MakeBox(const TBoxRequest& request);
// Shows the box modally (or asks the hook) and returns the button pressed.
int ShowBox(const TBoxRequest& request);

// Question icon, Yes and No, Yes the default; true only for Yes.
bool Confirm(const QString& text);
// Information icon and OK.
void Notice(const QString& text);
// The error box of the window framework: error icon, the message with a full stop added when
// it does not already end in one or in a character that sorts before it, OK.
void ShowError(const QString& message);
QString ErrorText(const QString& message);

}  // namespace Quorvel
