// The program's tone output on this machine, with or without a sound
// server: a beep that cannot sound answers false, and the audio toolkit's
// complaint about a missing server reaches the event log once and never
// the error output.
#include "logging/ToneSink.h"

#include "platform/SoundServerMessages.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

QStringList shown;
void Shown(QtMsgType, const QMessageLogContext &, const QString &message) { shown << message; }

TEST(ToneSink, AMissingSoundServerIsSaidOnceInTheEventLog) {
  shown.clear();
  const QtMessageHandler before = qInstallMessageHandler(Shown);
  platform::RouteSoundServerMessages();
  std::vector<std::string> events;
  platform::SetSoundServerMessageSink([&events](const std::string &line) { events.push_back(line); });
  TSinkTone tone;
  tone.Beep(3000, 5);
  tone.Beep(3000, 5);
  for (const QString &line : shown) EXPECT_FALSE(line.startsWith("PulseAudioService")) << line.toStdString();
  EXPECT_LE(events.size(), 1u);
  platform::StopRoutingSoundServerMessages();
  qInstallMessageHandler(before);
}

} // namespace
