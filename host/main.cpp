// dravik-host [MODULE.so ...]: loads modules, lists them by category, opens them in tabs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "HostCalls.h"
#include "HostWindow.h"

namespace {

// The module to load when none is named: the one built with the host, else a
// libQuorvel.so beside the executable or in ../plugin.
QString DefaultModule() {
#ifdef QUORVEL_DEFAULT_MODULE
    // The path is compiled in, so the file may be gone by the time the program runs; testing it
    // first lets the search below take over.
    if (QFileInfo::exists(QStringLiteral(QUORVEL_DEFAULT_MODULE)))
        return QStringLiteral(QUORVEL_DEFAULT_MODULE);
#endif
    // applicationDirPath() needs the application object, so main constructs QApplication before it
    // calls this.
    const QDir dir(QCoreApplication::applicationDirPath());
    // Candidates are tried in order and the first existing file wins. cleanPath folds the "..":
    // with the executable in /opt/bin, the second becomes /opt/plugin/libQuorvel.so.
    for (const QString& candidate :
         {QStringLiteral("libQuorvel.so"), QStringLiteral("../plugin/libQuorvel.so")})
        if (QFileInfo::exists(dir.filePath(candidate)))
            return QDir::cleanPath(dir.filePath(candidate));
    // An empty result is not fatal: main reports it and still shows a window without modules.
    return {};
}

void Complain(const QString& text) {
    std::fprintf(stderr, "dravik-host: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dravik-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loads modules and opens them in its own window."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("modules"),
                                 QStringLiteral("Module files (.so) to load."),
                                 QStringLiteral("[MODULE.so ...]"));
    const QCommandLineOption openOption(
        QStringLiteral("open"),
        QStringLiteral("Open the N-th menu entry after start (repeatable)."), QStringLiteral("N"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the main window before quitting."),
        QStringLiteral("FILE"));
    const QCommandLineOption quitOption(QStringLiteral("quit-after"),
                                        QStringLiteral("Quit MS milliseconds after the openings."),
                                        QStringLiteral("MS"));
    parser.addOptions({openOption, screenshotOption, quitOption});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only options declared above.
    parser.process(app);

    int exitCode = 0;
    const QStringList opens = parser.values(openOption);
    const QString screenshot = parser.value(screenshotOption);
    // A screenshot is taken on the way out, so asking for one implies quitting.
    const bool quit = parser.isSet(quitOption) || !screenshot.isEmpty();
    // Starts true so that --screenshot without --quit-after passes the check below with a delay of
    // 0; only a failed toInt turns it false.
    bool quitOk = true;
    const int quitAfter = parser.isSet(quitOption) ? parser.value(quitOption).toInt(&quitOk) : 0;
    if (quit && (!quitOk || quitAfter < 0)) {
        Complain(QStringLiteral("--quit-after needs a number of milliseconds"));
        return EXIT_FAILURE;
    }

    const char* trace = std::getenv("DRAVIK_HOST_TRACE");
    // Set before the first module loads. Only the exact value "1" turns it on; unset, "0" or "yes"
    // leave it off.
    DravikHost::SetTrace(trace != nullptr && std::string(trace) == "1");

    // Declared after app, so it is destroyed first: widgets must not outlive the QApplication.
    DravikHost::HostWindow window;
    QStringList modules = parser.positionalArguments();
    if (modules.isEmpty()) {
        const QString fallback = DefaultModule();
        if (fallback.isEmpty())
            Complain(QStringLiteral("no module given and no libQuorvel.so found"));
        else
            modules << fallback;
    }
    QStringList errors;
    // A module that fails is reported and skipped while the rest still load; exitCode stays as it
    // is.
    for (const QString& path : modules) {
        std::string error;
        if (!window.AddModule(path.toStdString(), error)) {
            errors << QString::fromStdString(error);
            Complain(errors.back());
        }
    }
    window.show();
    if (!errors.isEmpty()) {
        // Not modal: a scripted run must not stop on it.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dravik"),
                                    errors.join(QLatin1Char('\n')), QMessageBox::Ok, &window);
        // The box frees itself once dismissed; if it is still open at the end, its parent window
        // destroys it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }

    // A zero timer fires once exec() runs, so the entries open in a window already shown.
    // Capturing by reference works because main's locals outlive the event loop.
    QTimer::singleShot(0, &window, [&] {
        for (const QString& text : opens) {
            bool ok = false;
            const int n = text.toInt(&ok);
            // N counts from 1 and OpenEntry from 0, so "--open 1" opens entry 0. A bad entry sets
            // the exit code, but the remaining ones are still tried.
            if (!ok || window.OpenEntry(n - 1) == nullptr) {
                Complain(QStringLiteral("--open %1: no such entry (%2 listed)")
                             .arg(text)
                             .arg(window.EntryCount()));
                exitCode = EXIT_FAILURE;
            }
        }
        if (!quit) return;
        // Started after the loop above, so time spent opening entries does not count towards the
        // delay.
        QTimer::singleShot(quitAfter, &window, [&] {
            // The picture has to be taken before close(), while the window is still up.
            if (!screenshot.isEmpty() && !window.grab().save(screenshot)) {
                Complain(QStringLiteral("cannot save %1").arg(screenshot));
                exitCode = EXIT_FAILURE;
            }
            window.close();
            QApplication::exit(exitCode);
        });
    });

    const int loopResult = QApplication::exec();
    // Closing the window by hand ends the loop with 0 even if an --open failed; exitCode carries
    // that failure out.
    return loopResult != 0 ? loopResult : exitCode;
}
