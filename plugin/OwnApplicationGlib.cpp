// The module's own application on Linux: Qt's xcb platform on the display the environment
// names, its GLib event dispatcher on the process's default GLib context, which the host's own
// loop iterates.
#include <glib.h>

#include <QApplication>

#include "OwnApplication.h"
#include "host/NativeWindow.h"

namespace Quorvel {

std::string WhyNoOwnApplication() {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        return "QT_NO_GLIB is set, so Qt would not run from the host's GLib loop";
    // Another platform plug-in (offscreen, say) needs no display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith("xcb")) && !Host::DisplayOpens())
        return "the X display does not open (DISPLAY is \"" +
               qEnvironmentVariable("DISPLAY").toStdString() + "\")";
    return {};
}

void BeforeOwnApplication() {}

void AfterOwnApplication(QApplication& /*application*/) {}

const THostLoopDispatcher HostLoopDispatcher{"QEventDispatcherGlib", "GLib"};

void WhenHostLoopIdle(void (*task)()) {
    struct TTask {
        void (*Run)();
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            static_cast<TTask*>(data)->Run();
            return G_SOURCE_REMOVE;
        },
        new TTask{task}, [](gpointer data) { delete static_cast<TTask*>(data); });
}

}  // namespace Quorvel
