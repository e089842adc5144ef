#include "OwnApplication.h"

#include <memory>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QObject>
#include <QWidget>

#include "host/Host.h"
#include "report/Fonts.h"

namespace Quorvel {

namespace {

// The module's own application, with the arguments it was made with (Qt keeps referring to
// them): the process's program alone, none of the host's options.
struct TOwnApplication {
    std::string Program;
    int Argc = 1;
    char* Argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> Application;
    int Windows = 0;  // the module's windows alive
    bool ReleaseAsked = false;
};

TOwnApplication& Own() {
    // Made on first use: loading the module runs nothing. Never destroyed: an application still
    // alive when the process ends must not be torn down after Qt's own globals.
    static TOwnApplication* own = new TOwnApplication;
    return *own;
}

// Why the host's loop cannot drive the application just made; empty when it can.
std::string WhyHostLoopCannotDrive(const QApplication& application) {
    const QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(application.thread());
    if (dispatcher == nullptr || !dispatcher->inherits(HostLoopDispatcher.ClassName))
        return std::string("this Qt has no ") + HostLoopDispatcher.Name +
               " event dispatcher for the host's loop to drive";
    return {};
}

// After the last window: the application goes, unless a window opened meanwhile.
void ReleaseWhenUnused() {
    TOwnApplication& own = Own();
    own.ReleaseAsked = false;
    if (own.Windows == 0) own.Application.reset();
}

}  // namespace

QApplication* WindowApplication(std::string& why) {
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (auto* application = qobject_cast<QApplication*>(existing)) return application;
        why = "the host's Qt application has no widgets";
        return nullptr;
    }
    why = WhyNoOwnApplication();
    if (!why.empty()) return nullptr;
    TOwnApplication& own = Own();
    try {
        own.Program = Host::ExecutablePath();
    } catch (const Host::EOSError&) {
        own.Program = "host";
    }
    own.Argc = 1;
    own.Argv[0] = own.Program.data();
    BeforeOwnApplication();
    Report::ChooseFontEngine();
    own.Application = std::make_unique<QApplication>(own.Argc, own.Argv);
    why = WhyHostLoopCannotDrive(*own.Application);
    if (!why.empty()) {
        own.Application.reset();
        return nullptr;
    }
    AfterOwnApplication(*own.Application);
    return own.Application.get();
}

void KeepApplicationFor(QWidget& window) {
    TOwnApplication& own = Own();
    if (own.Application == nullptr) return;
    ++own.Windows;
    QObject::connect(&window, &QObject::destroyed, [] {
        TOwnApplication& own = Own();
        if (--own.Windows == 0 && !own.ReleaseAsked) {
            own.ReleaseAsked = true;
            WhenHostLoopIdle(&ReleaseWhenUnused);
        }
    });
}

}  // namespace Quorvel
