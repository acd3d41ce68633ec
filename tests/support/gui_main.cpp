// The test program for the windows: a QApplication on Qt's offscreen platform
// (unless the environment names another), then the tests, with the fault
// hook taken away after every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "support/fault_hook_guard.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korrimo::test::ResetFaultHookAfterEveryTest();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KorrimoPost"));
  std::setlocale(LC_ALL, "C");
  return RUN_ALL_TESTS();
}
