// A stand-in module for the host's tests: exports the six entry points, opens a plain
// widget inside the host's window and tells the host through its exported callbacks.
// With DRAVIK_HOST_TRACE=1 it prints what it saw, for tests that run the host as a process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "host/Host.h"
#include "host/bstr.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t FakeSelectIcon = 11;
constexpr int32_t FakeCategoryIcon = 34;

void Notify(const char* name, int32_t hostValue) {
    using Callback = void (*)(int32_t);
    if (auto callback = reinterpret_cast<Callback>(Host::FindHostExport(name))) callback(hostValue);
}

class FakeWindow : public QWidget {
public:
    FakeWindow(QWidget* parent, int32_t hostValue) : QWidget(parent), FHostValue(hostValue) {
        setObjectName(QStringLiteral("FakeModuleWindow"));
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        Notify("ResetLibOpen", FHostValue);
        event->accept();
    }

private:
    int32_t FHostValue;
};

QPointer<QWidget> LastWindow;

}  // namespace

FAKE_EXPORT char16_t* Description() { return Host::ToBSTR(u"Módulo de teste"); }

FAKE_EXPORT char16_t* Category() { return Host::ToBSTR(u"Premiações"); }

FAKE_EXPORT int32_t SelectIcon() { return FakeSelectIcon; }

FAKE_EXPORT int32_t CategoryIcon() { return FakeCategoryIcon; }

FAKE_EXPORT void NewPosition() {
    if (!LastWindow || LastWindow->parentWidget() == nullptr) return;
    LastWindow->setProperty("newPositionCalls",
                            LastWindow->property("newPositionCalls").toInt() + 1);
    LastWindow->setGeometry(LastWindow->parentWidget()->rect());
}

// The partial variant leaves CallProc out, and with it what only CallProc uses.
#ifndef FAKE_WITHOUT_CALLPROC
namespace {

bool Tracing() {
    const char* trace = std::getenv("DRAVIK_HOST_TRACE");
    return trace != nullptr && std::strcmp(trace, "1") == 0;
}

QString Text(const char16_t* s) {
    const std::u16string units = Host::FromBSTR(s);
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

}  // namespace

FAKE_EXPORT void CallProc(const char16_t* caption, uintptr_t parentWindow, int32_t hostValue,
                          int32_t unused, const char16_t* s1, const char16_t* s2,
                          const char16_t* s3, const char16_t* s4) {
    try {
        QWidget* parent = QWidget::find(WId(parentWindow));
        auto* window = new FakeWindow(parent, hostValue);
        if (parent == nullptr)
            if (QWindow* foreign = QWindow::fromWinId(WId(parentWindow))) {
                window->winId();
                window->windowHandle()->setParent(foreign);
            }
        window->setWindowTitle(Text(caption));
        window->setProperty("hostValue", hostValue);
        window->setProperty("unused", unused);
        // Each of the four spare texts: "-" when null, else its length in units.
        QStringList spare;
        for (const char16_t* s : {s1, s2, s3, s4})
            spare << (s == nullptr ? QStringLiteral("-") : QString::number(SysStringLen(s)));
        window->setProperty("spare", spare.join(QLatin1Char(',')));
        if (parent != nullptr) window->setGeometry(parent->rect());
        window->show();
        LastWindow = window;
        Notify("SetLibOpen", hostValue);
        if (Tracing()) {
            std::printf("FakeModule CallProc %d caption=%s parent=%s\n",
                        static_cast<int>(hostValue), window->windowTitle().toUtf8().constData(),
                        parent != nullptr ? parent->objectName().toUtf8().constData() : "none");
            std::fflush(stdout);
        }
    } catch (...) {}
}
#endif
