# The label list window and its Qt-free core, offscreen, against the loopback test server.
# Included from this folder's CMakeLists.txt.
if(TARGET quorvel_plugin_core AND TARGET quorvel_report AND TARGET quorvel_test_support)
  # The core alone: no Qt, so a batch tool can sit on it too.
  add_executable(labellist_tests ${CMAKE_CURRENT_LIST_DIR}/LabelListTest.cpp)
  target_link_libraries(labellist_tests PRIVATE quorvel_plugin_core quorvel_test_support GTest::gtest_main)
  quorvel_warnings(labellist_tests)
  gtest_discover_tests(labellist_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 60
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

  # The window compiled from its sources, since the module exports nothing else.
  set(QUORVEL_PLUGIN_SRC ${PROJECT_SOURCE_DIR}/plugin)
  add_executable(window_tests
    ${CMAKE_CURRENT_LIST_DIR}/WindowFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowBoxesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowModelTest.cpp
    ${QUORVEL_PLUGIN_SRC}/UPrincipal.cpp
    ${QUORVEL_PLUGIN_SRC}/UPrincipal.ui
    ${QUORVEL_PLUGIN_SRC}/PrintListModel.cpp
    ${QUORVEL_PLUGIN_SRC}/MessageBoxes.cpp
    ${QUORVEL_PLUGIN_SRC}/reports/reports.qrc)
  set_target_properties(window_tests PROPERTIES
    AUTOMOC ON
    AUTOUIC ON
    AUTORCC ON
    # The test program stands in for the host: it exports ResetLibOpen to see the window close.
    ENABLE_EXPORTS ON)
  target_include_directories(window_tests PRIVATE ${QUORVEL_PLUGIN_SRC})
  target_link_libraries(window_tests PRIVATE quorvel_plugin_core quorvel_report quorvel_test_support
    Qt6::Widgets Qt6::PrintSupport Qt6::Test quorvel_qt_test_main)
  quorvel_warnings(window_tests)
  gtest_discover_tests(window_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 60
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
endif()
