// GoogleTest main for tests that need a QApplication (widgets, fonts, PDF writers, previews):
// headless unless QT_QPA_PLATFORM says otherwise (on Windows, Qt's own platform is the one that
// knows the system's fonts, and it opens in every session).
#include <QApplication>

#include <gtest/gtest.h>

#include "host/NativeWindow.h"
#include "report/Fonts.h"

int main(int argc, char** argv) {
    const char* headless = Host::HeadlessPlatform();
    if (headless != nullptr && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", headless);
    Report::ChooseFontEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
