// The head simulator program as an operator runs it beside the program:
// started with its arguments, the terminal it plays on read from the first
// line it prints, stopped with the object.
#pragma once

#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <string>

class THeadSimProgram {
public:
  explicit THeadSimProgram(const QStringList &arguments,
                           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../../tools/headsim/drosna-headsim"));
    process_.setArguments(arguments);
    process_.setProcessEnvironment(environment);
    process_.start();
    if (!process_.waitForStarted(testing_support::kWaitMs)) {
      error_ = process_.errorString().toStdString();
      return;
    }
    while (!process_.canReadLine() && process_.waitForReadyRead(testing_support::kWaitMs)) {
    }
    if (process_.canReadLine()) path_ = process_.readLine().trimmed().toStdString();
    if (path_.rfind("/dev/", 0) != 0) {
      process_.waitForFinished(testing_support::kWaitMs);
      error_ = "no terminal: " + path_ + process_.readAllStandardError().toStdString();
      path_.clear();
    }
  }
  ~THeadSimProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(testing_support::kWaitMs);
  }
  THeadSimProgram(const THeadSimProgram &) = delete;
  THeadSimProgram &operator=(const THeadSimProgram &) = delete;

  // Ends the simulator as Ctrl+C or a logout would; true once it has ended.
  bool Terminate() {
    process_.terminate();
    return process_.waitForFinished(testing_support::kWaitMs);
  }
  // The next line the simulator prints (empty when none comes within the
  // tests' wait bound).
  std::string NextLine() {
    while (!process_.canReadLine() && process_.waitForReadyRead(testing_support::kWaitMs)) {
    }
    return process_.canReadLine() ? process_.readLine().trimmed().toStdString() : std::string();
  }

  // What the simulator wrote to its error output so far.
  std::string ErrorOutput() { return process_.readAllStandardError().toStdString(); }

  // The terminal's path; empty when the program did not start playing.
  const std::string &Path() const { return path_; }
  const std::string &Error() const { return error_; }

private:
  QProcess process_;
  std::string path_, error_;
};
