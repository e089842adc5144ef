// The window look-ups on X11, through the XCB connection Qt's xcb platform has open.
#include "host/NativeWindow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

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

bool DisplayOpens() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

}  // namespace Host
