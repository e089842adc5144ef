#pragma once
// The QApplication the module's windows need. A host that is a Qt program has its own; in one
// that is not, the module makes one on the first CallProc, keeps it while any of its windows
// lives and releases it after the last, once the host's loop is idle again. The host's own
// event loop drives it (docs/host-event-loop.md says what that loop must be).
#include <string>

class QApplication;
class QWidget;

namespace Quorvel {

// The host's QApplication, or the module's own, made now when the process has no Qt
// application at all. nullptr, with `why`, when neither can be had (a Qt application without
// widgets, a display that does not open, a loop the host cannot drive).
QApplication* WindowApplication(std::string& why);

// Keeps the module's own application (if it made one) for as long as `window` lives.
void KeepApplicationFor(QWidget& window);

// ---- what the platform's file gives (OwnApplicationGlib.cpp on Linux) ----

// Why the module cannot make an application of its own in this process; empty when it can.
// Asked before the application is made (Qt aborts the process when its display does not open).
std::string WhyNoOwnApplication();
// Readies the process for the application about to be made (Windows: Qt's plug-ins are looked
// for in the module's own folder, not only beside the host's executable).
void BeforeOwnApplication();
// Readies the application just made for the host's loop (Windows: the messages Qt's own loops
// take for the host's windows are dispatched under the host's floating-point settings).
void AfterOwnApplication(QApplication& application);
// The event dispatcher through which the host's loop drives the application: its Qt class, and
// what it is called in words ("GLib").
struct THostLoopDispatcher {
    const char* ClassName;
    const char* Name;
};
extern const THostLoopDispatcher HostLoopDispatcher;
// Runs `task` once, from the host's own loop when it is next idle, outside any of Qt's own
// event handling (an application cannot be deleted from inside its own dispatch).
void WhenHostLoopIdle(void (*task)());

}  // namespace Quorvel
