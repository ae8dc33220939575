// Test main: an offscreen Qt application, dialogs answered by a recorder so
// that no test can block on one, and a scratch data folder and settings
// store so that no test reads or writes the user's own.

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The program's data folder and settings store, and the toolkit's own
  // settings, in a folder of this process. A test program that a test
  // starts keeps what its starter gave it.
  std::optional<QTemporaryDir> scratch;
  if (qEnvironmentVariableIsEmpty(testing_support::kScratchVar)) {
    scratch.emplace(QDir::tempPath() + "/drosna-test-home-XXXXXX");
    if (!scratch->isValid()) {
      std::fprintf(stderr, "No scratch folder for the tests' data and settings: %s\n",
                   qPrintable(scratch->errorString()));
      return 1;
    }
    const QByteArray root = scratch->path().toLocal8Bit();
    qputenv(testing_support::kScratchVar, root);
    qputenv("DROSNA_HOME", root + "/home");
    qputenv("DROSNA_REGISTRY", root + "/registry.db");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
  }
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  testing_support::MessageRecorder unattended;
  if (const int worker = testing_support::RunWorkerIfAsked(argc, argv); worker >= 0) return worker;
  return RUN_ALL_TESTS();
}
