// libQuorvel.so loaded by a test host, the way a host loads it: dlopen, the six exports by
// name, and (in the variant built with exports) the two callbacks SetLibOpen/ResetLibOpen.
#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "TestServer.h"
#include "host/Host.h"
#include "host/bstr.h"

namespace {

namespace fs = std::filesystem;

struct THostCall {
    std::string Name;
    int32_t HostValue = 0;
    bool operator==(const THostCall&) const = default;
};

void PrintTo(const THostCall& call, std::ostream* os) {
    *os << call.Name << "(" << call.HostValue << ")";
}

std::vector<THostCall>& HostCalls() {
    static std::vector<THostCall> calls;
    return calls;
}

// Runs inside SetLibOpen, before the callback returns to the module.
std::function<void()>& OnSetLibOpen() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

#if QUORVEL_EXPECT_EXPORTS
extern "C" __attribute__((visibility("default"), used)) void SetLibOpen(int32_t hostValue) {
    HostCalls().push_back({"SetLibOpen", hostValue});
    if (OnSetLibOpen()) OnSetLibOpen()();
}
extern "C" __attribute__((visibility("default"), used)) void ResetLibOpen(int32_t hostValue) {
    HostCalls().push_back({"ResetLibOpen", hostValue});
}
#endif

namespace {

constexpr bool HostExports = QUORVEL_EXPECT_EXPORTS;
constexpr const char* WindowClass = "Quorvel::TFormPrincipal";
constexpr int BoxPollMs = 5;

using TextFn = char16_t* (*)();
using IntFn = int32_t (*)();
using VoidFn = void (*)();
using CallProcFn = void (*)(const char16_t*, uintptr_t, int32_t, int32_t, const char16_t*,
                            const char16_t*, const char16_t*, const char16_t*);

// The module, loaded once for the process as a host would load it.
struct TModule {
    void* Handle = nullptr;
    TextFn Description = nullptr;
    TextFn Category = nullptr;
    IntFn SelectIcon = nullptr;
    IntFn CategoryIcon = nullptr;
    VoidFn NewPosition = nullptr;
    CallProcFn CallProc = nullptr;
};

const TModule& Module() {
    static const TModule module = [] {
        TModule m;
        m.Handle = dlopen(QUORVEL_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (m.Handle == nullptr) return m;
        m.Description = reinterpret_cast<TextFn>(dlsym(m.Handle, "Description"));
        m.Category = reinterpret_cast<TextFn>(dlsym(m.Handle, "Category"));
        m.SelectIcon = reinterpret_cast<IntFn>(dlsym(m.Handle, "SelectIcon"));
        m.CategoryIcon = reinterpret_cast<IntFn>(dlsym(m.Handle, "CategoryIcon"));
        m.NewPosition = reinterpret_cast<VoidFn>(dlsym(m.Handle, "NewPosition"));
        m.CallProc = reinterpret_cast<CallProcFn>(dlsym(m.Handle, "CallProc"));
        return m;
    }();
    return module;
}

Host::BStrPtr Text(const std::u16string& s) { return Host::BStrPtr(Host::ToBSTR(s)); }

// The menu texts and icon numbers: constants, a fresh string on every call.
void ExpectMenuEntry() {
    const TModule& m = Module();
    for (int call = 0; call < 2; ++call) {
        const Host::BStrPtr d1(m.Description()), d2(m.Description()), c(m.Category());
        ASSERT_NE(d1, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(d1.get(), d2.get());
        EXPECT_EQ(Host::FromBSTR(d1.get()), u"Supervisores");
        EXPECT_EQ(SysStringLen(d1.get()), 12u);
        EXPECT_EQ(SysStringByteLen(d1.get()), 24u);
        EXPECT_EQ(Host::FromBSTR(c.get()), u"Premiações");
        EXPECT_EQ(SysStringLen(c.get()), 10u);
        EXPECT_EQ(m.SelectIcon(), 11);
        EXPECT_EQ(m.CategoryIcon(), 34);
    }
}

// Answers every message box the module shows with OK and keeps what it said.
class TBoxWatcher {
public:
    struct TBox {
        QString Text;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButtons Buttons;
    };
    TBoxWatcher() {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(BoxPollMs);
    }
    const std::vector<TBox>& Boxes() const { return FBoxes; }

private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            FBoxes.push_back({box->text(), box->icon(), box->standardButtons()});
            box->done(QMessageBox::Ok);
        }
    }
    QTimer FTimer;
    std::vector<TBox> FBoxes;
};

// One test's host: a window to open the module in, configuration files in a fresh folder.
class ModuleHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Module().Handle, nullptr) << dlerror();
        FDir = TestSupport::TempDir("quorvel-module");
        setenv("DRAVIK_INI", HostIni().c_str(), 1);
        setenv("QUORVEL_INI", ModuleIni().c_str(), 1);
        // The default host is a loopback address where nothing answers: a handshake there
        // fails at once.
        WriteModuleIni("DefaultHost=127.0.0.1\nUser=caixa\nPassword=pw\n");
        HostCalls().clear();
        OnSetLibOpen() = nullptr;
        FParent.resize(800, 600);
        FParent.show();
    }
    void TearDown() override {
        for (QWidget* window : Windows()) window->close();
        Release();
        OnSetLibOpen() = nullptr;
        unsetenv("DRAVIK_INI");
        unsetenv("QUORVEL_INI");
        fs::remove_all(FDir);
    }

    std::string HostIni() const { return FDir + "/Dravik.ini"; }
    std::string ModuleIni() const { return FDir + "/Quorvel.ini"; }
    void WriteModuleIni(const std::string& service) {
        std::ofstream(ModuleIni()) << "[Service]\n" << service;
        fs::permissions(ModuleIni(), fs::perms::owner_read | fs::perms::owner_write);
    }

    void Open(const std::u16string& caption, int32_t hostValue) {
        const Host::BStrPtr text = Text(caption), spare = Text(u"ignored");
        Module().CallProc(text.get(), uintptr_t(FParent.winId()), hostValue, -1, spare.get(),
                          nullptr, spare.get(), nullptr);
    }
    // The module's windows inside the host window, oldest first.
    std::vector<QWidget*> Windows() const {
        std::vector<QWidget*> windows;
        for (QWidget* child : FParent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->inherits(WindowClass)) windows.push_back(child);
        return windows;
    }
    // Runs the releases that closed windows asked for.
    static void Release() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::string FDir;
    QWidget FParent;
};

TEST(ModuleLoad, LoadingShowsNothingAndReadsNoFile) {
    if (dlopen(QUORVEL_MODULE, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "the module is loaded already in this process";
    const std::string dir = TestSupport::TempDir("quorvel-load");
    const std::string hostIni = dir + "/Dravik.ini", moduleIni = dir + "/Quorvel.ini";
    std::ofstream(hostIni) << "[General]\nURLBase=srv\n";
    std::ofstream(moduleIni) << "[Service]\nUser=caixa\n";
    setenv("DRAVIK_INI", hostIni.c_str(), 1);
    setenv("QUORVEL_INI", moduleIni.c_str(), 1);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
    const qsizetype widgetsBefore = QApplication::allWidgets().size();

    ASSERT_NE(Module().Handle, nullptr) << dlerror();
    ExpectMenuEntry();
    Module().NewPosition();  // no window yet: nothing to do

    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "a configuration file was opened";
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    close(watch);
    unsetenv("DRAVIK_INI");
    unsetenv("QUORVEL_INI");
    fs::remove_all(dir);
}

TEST_F(ModuleHost, OpensConfiguresAndCloses) {
    // The service, reached as quorvel.test on the standard port through a loopback mapping.
    TestSupport::TTestServer server(TestSupport::TPkiOptions{"quorvel.test"});
    WriteModuleIni("DefaultHost=127.0.0.1\nUser=caixa\nPassword=pw\nCAFile=" + server.CAFile() +
                   "\nConnectTo=quorvel.test:443:127.0.0.1:" + std::to_string(server.Port()) +
                   "\n");
    // The host writes its configuration in SetLibOpen: only a reading after the notification
    // finds the service.
    OnSetLibOpen() =
        [this] {
            std::ofstream(HostIni())
                << "[General]\nURLBase=https://quorvel.test:8000/x/y\nStoreDefault=Loja01\n";
        };
    TBoxWatcher boxes;
    Open(u"Etiquetas", 7);

    const std::vector<QWidget*> windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    QPointer<QWidget> window = windows.front();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Etiquetas"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), FParent.rect());
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text.toStdString();
    if (HostExports) {
        EXPECT_EQ(HostCalls(), (std::vector<THostCall>{{"SetLibOpen", 7}}));
        // The handshake went to the host from the file SetLibOpen wrote, https on the standard
        // port, with the module's credentials.
        ASSERT_EQ(server.RequestCount(), 1u);
        const TestSupport::TReceivedRequest handshake = server.LastRequest();
        EXPECT_EQ(handshake.Header("Host"), "quorvel.test");
        EXPECT_EQ(handshake.Target.rfind("/kelvoro/v2/mirdeva/", 0), 0u) << handshake.Target;
        EXPECT_NE(handshake.Header("Authorization").find("username=\"caixa\""), std::string::npos);
    } else {
        EXPECT_TRUE(HostCalls().empty());
        EXPECT_EQ(server.RequestCount(), 0u);
    }

    EXPECT_TRUE(window->close());
    Release();
    EXPECT_TRUE(window.isNull());
    if (HostExports) {
        EXPECT_EQ(HostCalls(), (std::vector<THostCall>{{"SetLibOpen", 7}, {"ResetLibOpen", 7}}));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ModuleHost, TwoWindowsShareTheLatestHandleAndHostValue) {
    TBoxWatcher boxes;
    Open(u"Etiquetas", 7);
    Open(u"", 8);
    ExpectMenuEntry();  // unchanged with windows open
    std::vector<QWidget*> windows = Windows();
    ASSERT_EQ(windows.size(), 2u);
    QPointer<QWidget> first = windows[0], second = windows[1];
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Etiquetas"));
    EXPECT_EQ(second->windowTitle(), QString());
    EXPECT_TRUE(boxes.Boxes().empty());

    // Closing the first reports the most recent host value.
    first->close();
    Release();
    ASSERT_TRUE(first.isNull());
    if (HostExports) {
        EXPECT_EQ(HostCalls().back(), (THostCall{"ResetLibOpen", 8}));
    }

    // The host window grew while the module's window kept its old place: NewPosition fits it
    // to the new client area.
    const QRect stale(0, 0, 100, 80);
    second->setGeometry(stale);
    FParent.resize(1000, 700);
    second->setGeometry(stale);
    Module().NewPosition();
    EXPECT_EQ(second->geometry(), QRect(0, 0, 1000, 700));
    EXPECT_TRUE(second->isVisible());

    // A closed window, even before its release, is never shown again.
    second->close();
    Module().NewPosition();
    ASSERT_FALSE(second.isNull());  // released only by the event loop
    EXPECT_FALSE(second->isVisible());
    Release();
    EXPECT_TRUE(second.isNull());
    Module().NewPosition();
    if (HostExports) {
        EXPECT_EQ(
            HostCalls(),
            (std::vector<THostCall>{
                {"SetLibOpen", 7}, {"SetLibOpen", 8}, {"ResetLibOpen", 8}, {"ResetLibOpen", 8}}));
    }
}

TEST_F(ModuleHost, ARefusedModuleFileIsShownAndTheWindowOpensWithoutAConnection) {
    WriteModuleIni("DefaultHost=127.0.0.1\nUser=caixa\nPassword=pw\n");
    fs::permissions(ModuleIni(), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_write | fs::perms::others_write);
    TBoxWatcher boxes;
    Open(u"Etiquetas", 7);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().Text,
              QString::fromStdString("The configuration file " + ModuleIni() +
                                     " is refused: users other than its owner can change it "
                                     "(remove their write permission with chmod go-w)"));
    EXPECT_EQ(boxes.Boxes().front().Icon, QMessageBox::Information);
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_TRUE(Windows().front()->isVisible());
}

TEST_F(ModuleHost, AnErrorWhileOpeningIsShownAndTheWindowStays) {
    // A folder where the host's file should be: the configuration step raises.
    fs::create_directories(HostIni());
    TBoxWatcher boxes;
    Open(u"Etiquetas", 7);

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const TBoxWatcher::TBox& box = boxes.Boxes().front();
    EXPECT_TRUE(box.Text.contains(QString::fromStdString(HostIni()))) << box.Text.toStdString();
    EXPECT_EQ(box.Icon, QMessageBox::Information);
    EXPECT_EQ(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const std::vector<QWidget*> windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows.front()->isVisible());
    EXPECT_EQ(windows.front()->windowTitle(), QStringLiteral("Etiquetas"));
    windows.front()->close();
    Release();
    if (HostExports) {
        EXPECT_EQ(HostCalls(), (std::vector<THostCall>{{"SetLibOpen", 7}, {"ResetLibOpen", 7}}));
    }
}

}  // namespace
