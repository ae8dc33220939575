// A machine without a sound server: the audio toolkit's complaint is said
// once, where the program keeps its events, and nowhere else; every other
// message of the toolkit goes on to the error output as before.
#include "platform/SoundServerMessages.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

QStringList shown; // what reached the error output
void Shown(QtMsgType, const QMessageLogContext &, const QString &message) { shown << message; }

TEST(SoundServerMessages, SaidOnceInTheEventLogAndNothingOnTheErrorOutput) {
  shown.clear();
  const QtMessageHandler before = qInstallMessageHandler(Shown);
  platform::RouteSoundServerMessages();
  // Before the event log exists the first message waits for it.
  qWarning("PulseAudioService: pa_context_connect() failed");
  qWarning("PulseAudioService: pa_context_connect() failed");
  qWarning("QFont: some other complaint");
  std::vector<std::string> events;
  platform::SetSoundServerMessageSink([&events](const std::string &line) { events.push_back(line); });
  qWarning("PulseAudioService: Context terminated.");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "No sound server: beeps and sound are silent (PulseAudioService: pa_context_connect() failed)");
  EXPECT_EQ(shown, QStringList{"QFont: some other complaint"});
  platform::StopRoutingSoundServerMessages();
  qWarning("PulseAudioService: pa_context_connect() failed");
  EXPECT_EQ(shown.size(), 2) << "back as it was";
  EXPECT_EQ(events.size(), 1u);
  qInstallMessageHandler(before);
}

} // namespace
