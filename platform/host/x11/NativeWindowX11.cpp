// The window look-ups on X11, through the XCB connection Qt's xcb platform has open.
#include "host/NativeWindow.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "text/Exception.h"

namespace Host {

std::optional<TWindowSize> ForeignWindowSize(std::uintptr_t id) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return std::nullopt;
    const auto noWindow = [id] {
        return Sys::Exception("The parent window " + std::to_string(id) + " names no window");
    };
    if (id > std::numeric_limits<xcb_window_t>::max()) throw noWindow();
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(id);
    // Asking for the attributes fails for anything but a window (a pixmap has a geometry too).
    const xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(c, window);
    const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, window);
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_window_attributes_reply(c, attributes, &error));
    const bool isWindow = error == nullptr;
    std::free(error);
    error = nullptr;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(c, geometry, &error), &std::free);
    std::free(error);
    if (!isWindow || reply == nullptr) throw noWindow();
    return TWindowSize{reply->width, reply->height};
}

namespace {

// A window given the keyboard, and the foreign windows above it up to the screen's root.
struct TKeyboardWindow {
    xcb_window_t Window = 0;
    std::vector<xcb_window_t> Holders;
};

// Hears the X server give the keyboard to a window that holds one of ours, and passes it on.
class TKeyboardKeeper : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_FOCUS_IN) return false;
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
        // The keyboard lands on that window itself (not only passes through it), outside a grab.
        const bool landed = focus->detail == XCB_NOTIFY_DETAIL_ANCESTOR ||
                            focus->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
                            focus->detail == XCB_NOTIFY_DETAIL_NONLINEAR;
        if (!landed || focus->mode != XCB_NOTIFY_MODE_NORMAL) return false;
        for (const TKeyboardWindow& held : Windows) {
            if (std::find(held.Holders.begin(), held.Holders.end(), focus->event) ==
                held.Holders.end())
                continue;
            if (Visible(held.Window)) {
                SetFocus(held.Window);
                break;
            }
        }
        return false;
    }

    static bool Visible(xcb_window_t id) {
        for (const QWindow* window : QGuiApplication::allWindows())
            if (window->handle() != nullptr && xcb_window_t(window->winId()) == id)
                return window->isVisible();
        return false;
    }
    static void SetFocus(xcb_window_t id) {
        xcb_connection_t* c = Connection();
        // Back to the parent when the window goes, as a window the host gave the focus to does.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    static xcb_connection_t* Connection() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 != nullptr ? x11->connection() : nullptr;
    }

    std::vector<TKeyboardWindow> Windows;  // the most recently given the keyboard first
};

// Kept for the application it was installed in; a new application gets a new one.
TKeyboardKeeper& Keeper() {
    static QPointer<QCoreApplication> installedIn;
    static TKeyboardKeeper* keeper = nullptr;
    if (keeper == nullptr || installedIn != QCoreApplication::instance()) {
        keeper = new TKeyboardKeeper;  // lives as long as the process: events may still come
        installedIn = QCoreApplication::instance();
        QCoreApplication::instance()->installNativeEventFilter(keeper);
    }
    return *keeper;
}

std::vector<xcb_window_t> HoldersOf(xcb_connection_t* c, xcb_window_t id) {
    std::vector<xcb_window_t> holders;
    for (xcb_window_t at = id;;) {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr), &std::free);
        if (tree == nullptr || tree->parent == XCB_NONE || tree->parent == tree->root) break;
        holders.push_back(tree->parent);
        at = tree->parent;
    }
    return holders;
}

}  // namespace

void TakeKeyboardFocus(std::uintptr_t id) {
    xcb_connection_t* c = TKeyboardKeeper::Connection();
    if (c == nullptr || id > std::numeric_limits<xcb_window_t>::max()) return;
    const auto window = xcb_window_t(id);
    TKeyboardKeeper& keeper = Keeper();
    std::erase_if(keeper.Windows,
                  [window](const TKeyboardWindow& w) { return w.Window == window; });
    TKeyboardWindow held{window, HoldersOf(c, window)};
    // Told when the keyboard comes to them; the host's own event masks are its own.
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    for (const xcb_window_t holder : held.Holders)
        xcb_change_window_attributes(c, holder, XCB_CW_EVENT_MASK, &mask);
    keeper.Windows.insert(keeper.Windows.begin(), std::move(held));
    TKeyboardKeeper::SetFocus(window);
}

void ForgetKeyboardFocus(std::uintptr_t id) {
    if (QCoreApplication::instance() == nullptr) return;
    std::erase_if(Keeper().Windows,
                  [id](const TKeyboardWindow& w) { return w.Window == xcb_window_t(id); });
}

void KeepForeignParent(std::uintptr_t) {}

void ReleaseForeignParent(std::uintptr_t) {}

bool DisplayOpens() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

const char* DisplayVariable() { return "DISPLAY"; }

const char* HeadlessPlatform() { return "offscreen"; }

}  // namespace Host
