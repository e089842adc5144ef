// The real module opened by CallProc inside a plain X window of another client (no Qt widget
// behind it), on an X server of the test's own.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "Certificates.h"
#include "WaitUntil.h"
#include "host/Host.h"

namespace {

namespace fs = std::filesystem;

// Compared with the class name in Qt's meta-object, so the test needs no declaration of the
// module's window class.
constexpr const char* WindowClass = "Quorvel::TFormPrincipal";
constexpr int WaitMs = 10000;
constexpr int PollMs = 20;

using VoidFn = void (*)();
using CallProcFn = void (*)(const char16_t*, uintptr_t, int32_t, int32_t, const char16_t*,
                            const char16_t*, const char16_t*, const char16_t*);

// Gives the waits of these tests one limit. Events are processed meanwhile, so the module's
// windows and the box watcher keep running.
bool WaitUntil(const std::function<bool()>& done) { return TestSupport::WaitUntil(done, WaitMs); }

// Keeps parent 0 and an empty rectangle when the server does not answer for the id, as for a
// destroyed window.
struct TGeometry {
    xcb_window_t Parent = 0;
    QRect Rect;
};

// Loads the module, points its two INI variables into a temp folder, and opens a second X
// connection that owns the parent windows. GoogleTest runs TearDown even when SetUp skips or
// fails, so TearDown checks for a missing connection and an empty folder name.
class ForeignParent : public ::testing::Test {
protected:
    void SetUp() override {
        // The test main sets this variable when no X server could be started; its text becomes the
        // reason for the skip.
        if (const char* why = std::getenv("QUORVEL_TEST_NO_X"))
            GTEST_SKIP() << "no X server: " << why;
        // RTLD_NOW resolves the module's functions at load, so an unresolved one fails here with
        // dlerror's text and not in the middle of a test.
        FModule = dlopen(QUORVEL_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(FModule, nullptr) << dlerror();
        FCallProc = reinterpret_cast<CallProcFn>(dlsym(FModule, "CallProc"));
        FNewPosition = reinterpret_cast<VoidFn>(dlsym(FModule, "NewPosition"));
        FDir = TestSupport::TempDir("quorvel-foreign-");
        setenv("DRAVIK_INI", (FDir + "/Dravik.ini").c_str(), 1);
        setenv("QUORVEL_INI", (FDir + "/Quorvel.ini").c_str(), 1);
        // Nothing answers at the default host: the handshake fails at once, silently.
        std::ofstream(FDir + "/Quorvel.ini")
            << "[Service]\nDefaultHost=127.0.0.1\nUser=a\nPassword=p\n";
        // The file holds a password, so group and others get no access.
        fs::permissions(FDir + "/Quorvel.ini", fs::perms::owner_read | fs::perms::owner_write);
        // A client of its own: the parent is nothing Qt knows.
        FX = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, so the error has to be asked
        // for; a null check would not find it.
        ASSERT_EQ(xcb_connection_has_error(FX), 0);
        // Every box the module shows is answered with OK; its text is kept.
        QObject::connect(&FBoxWatcher, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                FBoxes.push_back({box->text(), box->icon()});
                box->done(QMessageBox::Ok);
            }
        });
        // The timer also fires inside a nested event loop, so a box run modally within CallProc is
        // answered and cannot block the test.
        FBoxWatcher.start(PollMs);
    }
    void TearDown() override {
        FBoxWatcher.stop();
        for (QWidget* window : ModuleWindows()) window->close();
        // Closing may only schedule a window's deletion. Pending deletions run now, before the
        // disconnect makes the server destroy the parent windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (FX != nullptr) xcb_disconnect(FX);
        unsetenv("DRAVIK_INI");
        unsetenv("QUORVEL_INI");
        if (!FDir.empty()) fs::remove_all(FDir);
    }

    xcb_window_t CreateWindow(int width, int height) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FX)).data;
        const xcb_window_t id = xcb_generate_id(FX);
        xcb_create_window(FX, XCB_COPY_FROM_PARENT, id, screen->root, 10, 10, uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          0, nullptr);
        xcb_map_window(FX, id);
        // Requests on different connections have no common order. The round trip makes sure the
        // window exists before its id is handed to the module, which uses another connection.
        Sync();
        return id;
    }
    void Resize(xcb_window_t id, int width, int height) {
        // The server reads the values in the order of the mask bits, lowest first, so width must
        // come before height.
        const uint32_t size[] = {uint32_t(width), uint32_t(height)};
        xcb_configure_window(FX, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        Sync();
    }
    // A round trip: everything sent before has been handled by the server.
    void Sync() { std::free(xcb_get_input_focus_reply(FX, xcb_get_input_focus(FX), nullptr)); }

    // Where the X server has the window, and whose child it is.
    TGeometry Geometry(xcb_window_t id) {
        TGeometry g;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(FX, xcb_query_tree(FX, id), nullptr), &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(FX, xcb_get_geometry(FX, id), nullptr), &std::free);
        // The position is relative to the parent, so a window that fills its parent lies at 0,0
        // wherever the parent is on the screen.
        if (tree != nullptr) g.Parent = tree->parent;
        if (geometry != nullptr)
            g.Rect = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        return g;
    }

    void Open(uintptr_t parent) {
        const Host::BStrPtr caption(Host::ToBSTR(u"Etiquetas"));
        FCallProc(caption.get(), parent, 7, 0, nullptr, nullptr, nullptr, nullptr);
    }
    static std::vector<QWidget*> ModuleWindows() {
        std::vector<QWidget*> windows;
        // A window inside a foreign parent has no parent widget, so Qt still lists it among the
        // top-level ones.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits(WindowClass) && widget->isVisible()) windows.push_back(widget);
        return windows;
    }
    // The module's window fills `parent`, as the X server has both.
    ::testing::AssertionResult Fills(xcb_window_t parent, QWidget& window, int width, int height) {
        const auto id = xcb_window_t(window.winId());
        // The server and Qt learn of a new size at different moments, so the wait goes on until
        // parent, server geometry and Qt geometry all agree.
        const bool fills = WaitUntil([&] {
            const TGeometry g = Geometry(id);
            return g.Parent == parent && g.Rect == QRect(0, 0, width, height) &&
                   window.geometry() == QRect(0, 0, width, height);
        });
        if (fills) return ::testing::AssertionSuccess();
        // Read again after the wait has run out, so the message shows the last state and not the
        // first mismatch.
        const TGeometry g = Geometry(id);
        return ::testing::AssertionFailure()
               << "X has the window at " << g.Rect.x() << "," << g.Rect.y() << " " << g.Rect.width()
               << "x" << g.Rect.height() << " under " << g.Parent << " (parent " << parent
               << "), Qt at " << window.width() << "x" << window.height();
    }

    struct TBox {
        QString Text;
        QMessageBox::Icon Icon;
    };
    void* FModule = nullptr;
    CallProcFn FCallProc = nullptr;
    VoidFn FNewPosition = nullptr;
    std::string FDir;
    xcb_connection_t* FX = nullptr;
    QTimer FBoxWatcher;
    std::vector<TBox> FBoxes;
};

TEST_F(ForeignParent, TheWindowFillsItAtOnceAndAfterEveryNewPosition) {
    const xcb_window_t parent = CreateWindow(640, 400);
    Open(parent);
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(FBoxes.empty()) << FBoxes.front().Text.toStdString();
    const std::vector<QWidget*> windows = ModuleWindows();
    ASSERT_EQ(windows.size(), 1u);
    QWidget& window = *windows.front();
    EXPECT_TRUE(Fills(parent, window, 640, 400));

    // The parent grows, then shrinks below the design size: each NewPosition follows it.
    for (const QSize size : {QSize(1100, 700), QSize(500, 300), QSize(932, 516)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // Resize returns once the server has handled the request, but a window manager may have
        // redirected it; hence the wait for the real size below.
        Resize(parent, size.width(), size.height());
        // A window manager applies the request in its own time; the host calls NewPosition
        // once its window has the new size.
        ASSERT_TRUE(WaitUntil([&] { return Geometry(parent).Rect.size() == size; }));
        FNewPosition();
        EXPECT_TRUE(Fills(parent, window, size.width(), size.height()));
    }
}

TEST_F(ForeignParent, AnIdThatNamesNoWindowIsAnErrorInTheInformationBox) {
    // Three ids that name no window: one already destroyed, a live pixmap, and a number too wide
    // for X. The pixmap matters because the server answers geometry requests for it too, so a
    // geometry reply alone does not prove a window.
    const xcb_window_t gone = CreateWindow(100, 100);
    xcb_destroy_window(FX, gone);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FX)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(FX);
    xcb_create_pixmap(FX, screen->root_depth, pixmap, screen->root, 8, 8);
    // The destroyed window must be gone and the pixmap present before the module asks about them
    // on its own connection.
    Sync();
    // X ids have 32 bits. The low 32 bits of 1 << 40 are all zero, so cutting it down would turn
    // it into id 0.
    const uintptr_t tooLarge = uintptr_t(1) << 40;
    for (const uintptr_t id : {uintptr_t(gone), uintptr_t(pixmap), tooLarge}) {
        SCOPED_TRACE(id);
        // Emptied for each id, so that front() below is the box for this id and not for the one
        // before.
        FBoxes.clear();
        Open(id);
        ASSERT_TRUE(WaitUntil([&] { return !FBoxes.empty(); }));
        EXPECT_EQ(FBoxes.front().Text,
                  QStringLiteral("The parent window %1 names no window").arg(quint64(id)));
        EXPECT_EQ(FBoxes.front().Icon, QMessageBox::Information);
        EXPECT_TRUE(ModuleWindows().empty());
    }
    xcb_free_pixmap(FX, pixmap);
}

}  // namespace
