// Start-up of the module's window on an X server of the benchmark's own (Xvfb): from CallProc to
// the window painted, and the resident memory each window adds, for the first and the second
// window of a fresh process. Two hosts: a Qt program (its QApplication made before CallProc,
// a plain X window as the parent), and the plain C host with a GLib loop, in which the module
// makes its own application. Nothing answers at the service's address: the handshake fails at
// once, so the figures are the module's own.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QProcess>

#include "BenchCommon.h"
#include "XServer.h"
#include "host/Host.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int Runs = 7;
constexpr int WaitMs = 20000;
constexpr int ParentWidth = 932, ParentHeight = 516;

using CallProcFn = void (*)(const char16_t*, uintptr_t, int32_t, int32_t, const char16_t*,
                            const char16_t*, const char16_t*, const char16_t*);

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A child of `parent` shows something other than the parent's black where the module paints.
bool Painted(xcb_connection_t* c, xcb_window_t parent) {
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), &std::free);
    if (tree == nullptr) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, children[i],
                                              ParentWidth / 2, ParentHeight / 2, 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (image == nullptr) continue;
        const uint8_t* pixel = xcb_get_image_data(image.get());
        for (int b = 0; b < xcb_get_image_data_length(image.get()); ++b)
            if (pixel[b] != 0) return true;
    }
    return false;
}

// The Qt host: one QApplication, a plain X window, two CallProcs. Prints "opened MS BEFORE AFTER"
// for each, as the plain host does.
int QtHost(int argc, char** argv) {
    QApplication app(argc, argv);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t parent = xcb_generate_id(c);
    const uint32_t black = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, ParentWidth,
                      ParentHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(c, parent);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    void* module = dlopen(QUORVEL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return 1;
    auto callProc = reinterpret_cast<CallProcFn>(dlsym(module, "CallProc"));
    const Host::BStrPtr caption(Host::ToBSTR(u"Etiquetas"));
    for (int window = 0; window < 2; ++window) {
        const long before = ResidentKiB();
        const auto start = TClock::now();
        callProc(caption.get(), parent, 7, 0, nullptr, nullptr, nullptr, nullptr);
        while (!Painted(c, parent) && TClock::now() - start < std::chrono::milliseconds(WaitMs))
            QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        std::printf("opened %.1f %ld %ld\n", ms, before, ResidentKiB());
        std::fflush(stdout);
    }
    std::_Exit(0);  // the windows stay open; the process ends
}

struct TFigure {
    std::vector<double> Ms[2], MiB[2];
};

// Runs a host `Runs` times and reads its two "opened" lines each time.
TFigure Measure(const QString& program, const QStringList& args, const QByteArray& input) {
    TFigure figure;
    for (int run = 0; run < Runs; ++run) {
        QProcess host;
        host.start(program, args);
        host.write(input);
        host.closeWriteChannel();
        host.waitForFinished(WaitMs);
        int window = 0;
        for (const QByteArray& line : host.readAllStandardOutput().split('\n')) {
            double ms = 0;
            long before = 0, after = 0;
            if (window < 2 &&
                std::sscanf(line.constData(), "opened %lf %ld %ld", &ms, &before, &after) == 3) {
                figure.Ms[window].push_back(ms);
                figure.MiB[window].push_back((after - before) / 1024.0);
                ++window;
            }
        }
    }
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--qt-host") return QtHost(argc, argv);

    TestSupport::TXServer server(false);
    if (!server.Unavailable().empty()) {
        std::fprintf(stderr, "no X server: %s\n", server.Unavailable().c_str());
        return 1;
    }
    const std::string dir =
        fs::temp_directory_path() / ("quorvel-startup-" + std::to_string(getpid()));
    fs::create_directory(dir);
    std::ofstream(dir + "/Quorvel.ini") << "[Service]\nDefaultHost=127.0.0.1\nUser=a\nPassword=p\n";
    fs::permissions(dir + "/Quorvel.ini", fs::perms::owner_read | fs::perms::owner_write);
    setenv("QUORVEL_INI", (dir + "/Quorvel.ini").c_str(), 1);
    setenv("DRAVIK_INI", (dir + "/Dravik.ini").c_str(), 1);
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    const TFigure qt = Measure(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--qt-host")}, {});
    unsetenv("QT_QPA_PLATFORM");
    const TFigure plain = Measure(QStringLiteral(QUORVEL_PLAIN_HOST),
                                  {QStringLiteral(QUORVEL_MODULE)}, "open\nopen\nquit\n");
    fs::remove_all(dir);
    const char* names[] = {"first", "second"};
    for (int w = 0; w < 2; ++w) {
        std::printf(
            "startup %s window, Qt host:   %6.1f ms CallProc to painted, %5.1f MiB more "
            "resident (median of %d)\n",
            names[w], Bench::Median(qt.Ms[w]), Bench::Median(qt.MiB[w]), Runs);
        std::printf(
            "startup %s window, plain host: %6.1f ms CallProc to painted, %5.1f MiB more "
            "resident (its own QApplication%s)\n",
            names[w], Bench::Median(plain.Ms[w]), Bench::Median(plain.MiB[w]),
            w == 0 ? " made here" : " already made");
    }
    return 0;
}
