// quorvel-labels: prints the labels of product codes without opening the module's window.
#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Interrupt.h"
#include "LabelBatch.h"
#include "LabelOptions.h"
#include "host/NativeWindow.h"
#include "report/Fonts.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The Qt platform the preview opens its window on, as asked (empty: Qt's own choice).
std::string PlatformName() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr ? platform : "";
}

// Qt's own notes go to standard error as usual, except those about the per-user runtime folder,
// which a batch run does not use and which would stand between the tool's messages.
QtMessageHandler QtDefaultHandler = nullptr;
// Set while the preview's application opens its platform: Qt aborts when no platform opens.
bool OpeningDisplay = false;
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: "))) return;
    if (type == QtFatalMsg && OpeningDisplay) {
        const std::string name = PlatformName();
        std::cerr << "quorvel-labels: --preview cannot open a display"
                  << (name.empty() ? "" : " with the Qt platform '" + name + "'") << std::endl;
        std::_Exit(Labels::ExitBadArguments);
    }
    QtDefaultHandler(type, context, text);
}

// Why a preview cannot be shown here, or empty when it can. Qt aborts when it cannot open its
// display, and on a platform without a screen a modal preview would wait for ever.
std::string PreviewProblem() {
    const std::string name = PlatformName();
    for (const char* screenless : {"offscreen", "minimal", "vnc", "linuxfb", "vkkhrdisplay"})
        if (name.rfind(screenless, 0) == 0)
            return "--preview needs a display; the '" + name + "' platform has none";
    if (!name.empty() && name.rfind("xcb", 0) != 0) return {};  // a platform Qt will try as asked
    const char* display = Host::DisplayVariable();
    if (display == nullptr) return {};  // the window system needs no display named
    if (!Set(display))
        return std::string("--preview needs a display, and ") + display + " is not set";
    if (!Host::DisplayOpens())
        return std::string("--preview cannot open the display '") + std::getenv(display) + "'";
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    // The arguments are read before Qt sees them: they decide which application object to make.
    Labels::TOptions options;
    try {
        options = Labels::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Labels::EUsageError& e) {
        std::cerr << "quorvel-labels: " << e.Message() << '\n' << Labels::Usage << std::endl;
        return Labels::ExitBadArguments;
    }
    if (options.help) {
        std::cout << Labels::Usage << std::endl;
        return Labels::ExitAllFound;
    }
    if (options.version) {
        std::cout << Labels::Version << std::endl;
        return Labels::ExitAllFound;
    }

    if (options.output == Labels::TOutput::Preview) {
        if (const std::string problem = PreviewProblem(); !problem.empty()) {
            std::cerr << "quorvel-labels: " << problem << std::endl;
            return Labels::ExitBadArguments;
        }
    } else {
        // Writing a file or printing needs no screen: it is drawn off-screen, so that a display
        // that is gone (a stale DISPLAY in a remote session) cannot stop it.
        if (const char* headless = Host::HeadlessPlatform()) qputenv("QT_QPA_PLATFORM", headless);
    }
    Report::ChooseFontEngine();
    Labels::InstallInterruptHandlers();

    QtDefaultHandler = qInstallMessageHandler(FilterQtMessages);
    std::unique_ptr<QGuiApplication> app;
    if (options.output == Labels::TOutput::Preview) {
        OpeningDisplay = true;
        app = std::make_unique<QApplication>(argc, argv);
        OpeningDisplay = false;
    } else
        app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel-labels"));
    if (options.listPrinters) return Labels::ListPrinters(std::cout, std::cerr);
    // A signal during the preview closes it; the run then ends as interrupted.
    const std::unique_ptr<QObject> interrupt = Labels::NotifyOnInterrupt([] {
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    const int exitCode = Labels::RunBatch(options, std::cin, std::cout, std::cerr);
    if (const int signal = Labels::InterruptSignal(); signal != 0 && exitCode == 0)
        return Labels::ExitSignalBase + signal;
    return exitCode;
}
