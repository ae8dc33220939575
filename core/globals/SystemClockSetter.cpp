/*
 * Sets the system clock by running timedatectl as a child process and passing its outcome to a
 * callback. SetUtc does not wait for the process; the handlers for its end and for a failed start
 * share one report function, which also disposes of the process object.
 */
#include "core/globals/SystemClockSetter.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

class TTimedatectlClockSetter : public TSystemClockSetter {
public:
  void SetUtc(TDateTime utc, TDone done) override {
    // The time text is read in the zone of timedatectl's own process: run it
    // in UTC so that the text means UTC.
    const std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss", utc);
    auto *proc = new QProcess();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    proc->setProcessEnvironment(env);
    // Shared by the copies of report in both handlers, so done runs at most once.
    auto finish = std::make_shared<bool>(false);
    auto report = [proc, done, finish](bool ok, const std::string &error) {
      if (*finish) return;
      *finish = true;
      if (done) done(ok, error);
      proc->deleteLater();
    };
    QObject::connect(proc, &QProcess::finished, proc, [proc, report](int code, QProcess::ExitStatus status) {
      if (status == QProcess::NormalExit && code == 0) {
        report(true, std::string());
        return;
      }
      std::string err = proc->readAllStandardError().trimmed().toStdString();
      if (err.empty()) err = "timedatectl exit code " + std::to_string(code);
      report(false, err);
    });
    QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, report](QProcess::ProcessError e) {
      // A failed start never emits finished, so it is reported here; a crash does emit it and is
      // reported there.
      if (e == QProcess::FailedToStart) report(false, "timedatectl: " + proc->errorString().toStdString());
    });
    proc->start("timedatectl", {"--no-ask-password", "set-time", QString::fromStdString(text)});
  }
};

} // namespace

TSystemClockSetter &DefaultSystemClockSetter() {
  static TTimedatectlClockSetter setter;
  return setter;
}
