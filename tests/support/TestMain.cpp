// Test main: an offscreen Qt application, and dialogs answered by a
// recorder so that no test can block on one.

#include "TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  testing_support::MessageRecorder unattended;
  if (const int worker = testing_support::RunWorkerIfAsked(argc, argv); worker >= 0) return worker;
  return RUN_ALL_TESTS();
}
