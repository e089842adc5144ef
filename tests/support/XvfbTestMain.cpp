// GoogleTest main for widget tests on a real X server: Xvfb of the program's own, with openbox
// when QUORVEL_TEST_WINDOW_MANAGER=openbox, started before the QApplication and stopped after it.
// When no server can start, the tests run offscreen and skip, with the reason in
// QUORVEL_TEST_NO_X.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>

#include <gtest/gtest.h>

#include "XServer.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    std::unique_ptr<TestSupport::TXServer> server;
    if (listing) {
        setenv("QUORVEL_TEST_NO_X", "listing the tests only", 1);
    } else {
        const char* manager = std::getenv("QUORVEL_TEST_WINDOW_MANAGER");
        server = std::make_unique<TestSupport::TXServer>(manager != nullptr &&
                                                         std::strcmp(manager, "openbox") == 0);
        if (!server->Unavailable().empty())
            setenv("QUORVEL_TEST_NO_X", server->Unavailable().c_str(), 1);
    }
    if (server != nullptr && server->Unavailable().empty()) {
        std::fprintf(stderr, "X server of this test: %s\n", server->Display().c_str());
        setenv("DISPLAY", server->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("QUORVEL_TEST_NO_X");
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
