#pragma once
// TConSonarSound: turns the scan lines of one sonar head into sound. It
// listens at the head's address (priority 0, beside the head node) and
// never sends; each head-data reply becomes a chord of MIDI notes, one note
// a slice of the range, loud where the echo is strong and silent where it
// is weak or within the lockout at close range. Two ticks without a reply
// silence the synthesizer.
//
// With no MIDI output to open the node says so once, stays quiet and is
// not switched on. "Sonar Sound Setup" edits it.

#include "core/exchange/ConNode.h"
#include "logging/SonarProcessor.h"

#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TSoundOutput;
class TfrmPopupSonarSoundSetup;

class TConSonarSound : public TConNode {
  Q_OBJECT

public:
  static constexpr int kMinNotes = 4;
  static constexpr int kMaxNotes = 48;
  static constexpr int kSlices = 40; // the line is cut into 40 steps whatever the notes

  explicit TConSonarSound(QObject *owner = nullptr);
  ~TConSonarSound() override;

  // Activating loads the settings and, when sound is switched on, opens the
  // output; deactivating silences and closes it.
  void SetActive(bool value) override;
  void Write(const TConMsg &msg) override;
  void Tick() override;

  // The sound switch (the node's own "Enabled" setting): the node is
  // switched off, the value stored and saved, and the node switched on
  // again.
  bool SoundEnabled() const { return soundEnabled_; }
  void SetSoundEnabled(bool on);
  int Volume() const { return volume_; }
  void SetVolume(int v);
  int Threshold() const { return threshold_; }
  void SetThreshold(int v);
  int Lockout() const { return lockout_; } // percent of the range
  void SetLockout(int percent);
  int StartNote() const { return startNote_; }
  int Notes() const { return int(velocities_.size()); }
  void SetNotes(int n);
  int Instrument() const { return instrument_; }
  const std::vector<uint8_t> &Velocities() const { return velocities_; }
  bool OutputOpen() const { return output_ != nullptr; }

  // Makes the output when the node opens it (the ALSA sequencer unless a
  // test gives its own).
  std::function<std::unique_ptr<TSoundOutput>()> OutputFactory;

  // Returns Enabled.
  bool LoadSettings();
  void SaveSettings();

  // The setup popup, made in OwnerControl at PopupPos.
  void ShowSetupForm(bool show);
  void ToggleSetupForm() { ShowSetupForm(!IsSetupFormVisible()); }
  bool IsSetupFormVisible() const;
  QPointer<QWidget> OwnerControl;
  QPoint PopupPos;

private:
  void PlayChord();

  std::unique_ptr<TSoundOutput> output_;
  TSonarProcessor decoder_;
  std::vector<uint8_t> velocities_;
  int volume_ = 64, startNote_ = 60, instrument_ = 76, threshold_ = 32, lockout_ = 10;
  bool soundEnabled_ = false;
  int ticksSinceReply_ = 0;
  bool toldNoOutput_ = false;
  QPointer<TfrmPopupSonarSoundSetup> form_;
};
