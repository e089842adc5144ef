#pragma once
// What the window system says of native windows and of its display, behind one interface: the
// back-end for the window system built for (X11: platform/host/x11; Windows) is chosen when the
// build is configured; a build without one knows no window system.
#include <cstdint>
#include <optional>

namespace Host {

struct TWindowSize {
    int Width = 0;
    int Height = 0;
};

// The client area of a native window of another toolkit, as the window system has it now (Qt
// does not follow the geometry of a window it did not create); nullopt where the application
// does not run on a window system this build knows. Throws Sys::Exception when the id names no
// window. Needs the application's QGuiApplication.
std::optional<TWindowSize> ForeignWindowSize(std::uintptr_t id);

// Gives the keyboard to a native window of this application that sits inside a foreign one (Qt
// leaves the focus of such a window to an embedding protocol a plain host does not speak), and
// gives it back whenever the window system hands the keyboard to one of the foreign windows
// that hold it: a window manager does so when a box closes, and a host that is no Qt program
// cannot pass it on to the child that had it. The window most recently given the keyboard gets
// it (from the foreign window kept below). Nothing where this build knows no window system.
void TakeKeyboardFocus(std::uintptr_t id);
// Forgets a window given the keyboard above; called before it goes.
void ForgetKeyboardFocus(std::uintptr_t id);

// A foreign window that holds one of the module's windows from now on, until released as often
// as kept. On Windows its window procedure and its top-level ancestor's are subclassed: the
// messages the module's code sends them run the host's procedure under the host's
// floating-point settings. Nothing elsewhere.
void KeepForeignParent(std::uintptr_t id);
void ReleaseForeignParent(std::uintptr_t id);

// Keeps a foreign window (none for 0) for as long as it lives, whichever way the scope is left.
class TKeptForeignParent {
public:
    explicit TKeptForeignParent(std::uintptr_t id) : FId(id) {
        if (FId != 0) KeepForeignParent(FId);
    }
    ~TKeptForeignParent() {
        if (FId != 0) ReleaseForeignParent(FId);
    }
    TKeptForeignParent(const TKeptForeignParent&) = delete;
    TKeptForeignParent& operator=(const TKeptForeignParent&) = delete;

private:
    std::uintptr_t FId;
};

// Whether the display the environment names opens, before Qt tries (Qt aborts when it cannot);
// true where this build knows no window system, which leaves the answer to Qt.
bool DisplayOpens();

// The environment variable that names the display ("DISPLAY"), or nullptr where the window
// system needs none (Windows: every session has its desktop).
const char* DisplayVariable();

// The Qt platform that draws files and print jobs without a screen ("offscreen"), or nullptr
// where Qt's own platform always opens and is the one that knows the system's fonts (Windows).
const char* HeadlessPlatform();

}  // namespace Host
