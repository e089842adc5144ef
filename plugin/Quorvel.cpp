// What the module's six exports do, whatever the platform's calling convention (the exports
// themselves: ExportsPosix.cpp, ExportsWin32.cpp). Nothing here runs at load time: the window,
// the configuration and the host notifications all wait for CallProc.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "Boundary.h"
#include "ModuleState.h"
#include "OwnApplication.h"
#include "UPrincipal.h"
#include "host/Host.h"
#include "host/NativeWindow.h"
#include "text/Exception.h"

namespace {

constexpr int32_t ModuleSelectIcon = 11;
constexpr int32_t ModuleCategoryIcon = 34;

// Every window CallProc opened, by its native handle. A closed window drops out (QPointer),
// so NewPosition never touches one that is gone.
struct TOpenWindow {
    QPointer<QWidget> Window;
    bool DeletesOnClose = false;  // Qt clears the attribute once a close has been accepted
};

std::map<uintptr_t, TOpenWindow>& OpenWindows() {
    static std::map<uintptr_t, TOpenWindow> windows;
    return windows;
}

void Register(uintptr_t handle, QWidget* window) {
    auto& windows = OpenWindows();
    std::erase_if(windows, [](const auto& entry) { return entry.second.Window.isNull(); });
    windows[handle] = TOpenWindow{window, window->testAttribute(Qt::WA_DeleteOnClose)};
}

// The live window behind a handle, or nullptr when it has been closed or released.
QWidget* FindOpenWindow(uintptr_t handle) {
    const auto it = OpenWindows().find(handle);
    if (it == OpenWindows().end() || it->second.Window.isNull()) return nullptr;
    QWidget* window = it->second.Window.data();
    // Closed, awaiting its deferred release.
    if (it->second.DeletesOnClose && !window->testAttribute(Qt::WA_DeleteOnClose)) return nullptr;
    return window;
}

QString FromHostText(const char16_t* text) {
    const std::u16string units = Host::FromBSTR(text);
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

// The one information box of the module shell: the error's own message and OK.
void ShowOpeningError(QWidget* window, const QString& message) noexcept {
    try {
        if (QApplication::instance() == nullptr) {
            std::fprintf(stderr, "Quorvel: %s\n", message.toLocal8Bit().constData());
            return;
        }
        QMessageBox::information(window, QGuiApplication::applicationDisplayName(), message,
                                 QMessageBox::Ok);
    } catch (...) {}
}

}  // namespace

namespace Quorvel {

std::u16string_view DescriptionText() { return u"Supervisores"; }

std::u16string_view CategoryText() { return u"Premiações"; }

int32_t SelectIconNumber() { return ModuleSelectIcon; }

int32_t CategoryIconNumber() { return ModuleCategoryIcon; }

void Reposition() noexcept {
    try {
        auto* window = qobject_cast<Quorvel::TFormPrincipal*>(
            FindOpenWindow(Quorvel::ModuleState().WindowHandle));
        if (window == nullptr) return;
        // Hidden, then shown again filling its parent's current client area: that is what
        // maximised means for a child window (no window-manager state is involved).
        window->hide();
        window->FillParent();
        window->show();
    } catch (...) {}
}

void OpenWindow(const char16_t* caption, uintptr_t parentWindow, int32_t hostValue) noexcept {
    // Widgets need a QApplication: the host's, or the module's own in a host that is no Qt
    // program. Without one there is neither a window nor a box to say why.
    QPointer<QWidget> opened;
    // The host's frame hears from the module before the window holds it: making the application
    // and the window takes the activation from it.
    const Host::TKeptForeignParent frame(parentWindow);
    try {
        std::string why;
        if (Quorvel::WindowApplication(why) == nullptr) {
            std::fprintf(stderr, "Quorvel: CallProc has no QApplication (%s); no window opened\n",
                         why.c_str());
            return;
        }
        auto* window = new Quorvel::TFormPrincipal(parentWindow);
        opened = window;
        Quorvel::KeepApplicationFor(*window);
        const auto handle = uintptr_t(window->winId());
        Register(handle, window);
        Quorvel::ModuleState().WindowHandle = handle;
        Quorvel::ModuleState().HostValue = hostValue;
        Quorvel::NotifyHost("SetLibOpen");
        window->SetCaption(FromHostText(caption));
        window->GetConfig();
        window->show();
        window->raise();
        window->TakeKeyboard();
    } catch (const Sys::Exception& e) {
        ShowOpeningError(opened, QString::fromStdString(e.Message()));
    } catch (const std::exception& e) {
        ShowOpeningError(opened, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowOpeningError(opened, QStringLiteral("Unknown error"));
    }
}

}  // namespace Quorvel
