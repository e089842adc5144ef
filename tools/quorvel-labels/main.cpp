// quorvel-labels: prints the labels of product codes without opening the module's window.
#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "LabelBatch.h"
#include "LabelOptions.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's own notes go to standard error as usual, except those about the per-user runtime folder,
// which a batch run does not use and which would stand between the tool's messages.
QtMessageHandler QtDefaultHandler = nullptr;
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: "))) return;
    QtDefaultHandler(type, context, text);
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

    // Writing a file or printing needs no screen: without one, draw off-screen.
    if (options.output != Labels::TOutput::Preview && !Set("QT_QPA_PLATFORM") && !Set("DISPLAY") &&
        !Set("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QtDefaultHandler = qInstallMessageHandler(FilterQtMessages);
    std::unique_ptr<QGuiApplication> app;
    if (options.output == Labels::TOutput::Preview)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("quorvel-labels"));
    return Labels::RunBatch(options, std::cin, std::cout, std::cerr);
}
