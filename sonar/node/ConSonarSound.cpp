/*
 * Drives a MIDI output from sonar replies. SetActive(true) reloads the settings and, if sound is
 * on, makes and opens the output. From then on Write decodes each head-data message into
 * velocities_, one entry a note, and PlayChord sends them at once. Tick counts the ticks since the
 * last decoded reply and resets the output when replies stop. A non-null output_ means sound can
 * be played, so Write and Tick test it first.
 */
#include "sonar/node/ConSonarSound.h"

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConMsg.h"
#include "logging/SonarProcessor.h"
#include "sonar/node/SoundOutput.h"
#include "sonar/popups/PopupSonarSoundSetup.h"

#include <algorithm>

namespace {

constexpr uint8_t kNoteOn = 0x90, kNoteOff = 0x80; // channel 1

} // namespace

TConSonarSound::TConSonarSound(QObject *owner) : TConNode(owner) {
  SetKey("Sound");
  SetNode(2);
  SetPriority(0);
  SetNotes(40);
  OutputFactory = [] { return std::make_unique<TAlsaSoundOutput>(); };
}

TConSonarSound::~TConSonarSound() {
  // The popup goes first, while the node it was opened for is still whole; the call after it
  // closes the output.
  if (form_) delete form_.data();
  SetActive(false);
}

void TConSonarSound::SetActive(bool value) {
  // Without a connection nothing changes, not even the base class's state.
  if (!Connection()) return;
  if (value && !Active()) {
    const bool on = LoadSettings();
    SetEnabled(on);
    if (on) {
      output_ = OutputFactory ? OutputFactory() : nullptr;
      std::string why = "no output";
      if (!output_ || !output_->Open(why)) {
        output_.reset();
        SetEnabled(false);
        if (!toldNoOutput_) DebugLog("Sonar sound: " + why + "; the sound stays off");
        toldNoOutput_ = true;
      }
    }
  } else if (!value && Active() && output_) {
    output_->Reset();
    output_->Close();
    output_.reset();
  }
  // Runs last, because the tests above need Active() as it was before the switch.
  TConNode::SetActive(value);
}

void TConSonarSound::SetSoundEnabled(bool on) {
  if (on == soundEnabled_) return;
  // Activation reads Enabled back from the settings, so the new value must be saved before
  // SetActive(true) or the old one would return.
  SetActive(false);
  soundEnabled_ = on;
  SaveSettings();
  SetActive(true);
}

void TConSonarSound::SetVolume(int v) {
  volume_ = std::clamp(v, 0, 127);
  SaveSettings();
}

void TConSonarSound::SetThreshold(int v) {
  threshold_ = std::clamp(v, 0, 127);
  SaveSettings();
}

void TConSonarSound::SetLockout(int percent) {
  lockout_ = std::clamp(percent, 0, 100);
  SaveSettings();
}

void TConSonarSound::SetNotes(int n) {
  // The notes must stay within the 128 MIDI notes.
  if (n + startNote_ >= 128) {
    // Start note 125 with 40 notes asked leaves room for 2, below the minimum, so the start moves
    // to 123 and the notes are 123 to 126.
    n = 127 - startNote_;
    if (n < kMinNotes) {
      startNote_ = 123;
      n = kMinNotes;
    }
  }
  n = std::min(std::max(n, kMinNotes), kMaxNotes);
  velocities_.assign(size_t(n), 0);
}

void TConSonarSound::Write(const TConMsg &msg) {
  if (output_ && msg.Type() == mtHeadData) {
    TConMsg reply = msg; // the decoder may correct the reply in place
    if (decoder_.ParseReply(reply) && decoder_.Valid && decoder_.Samples) {
      const TSonarProcessor &d = decoder_;
      const uint8_t *samples = d.Samples;
      // The samples the reply holds: 4-bit replies hold two a byte.
      const int n = int(std::min<uint64_t>(d.Bins, d.EightBit ? uint64_t(d.SampleBytes) : 2 * uint64_t(d.SampleBytes)));
      // With 400 samples and a 10 percent lockout, start is 40 and notes 0 to 3 stay silent.
      const int start = n * lockout_ / 100;
      const int low = reply[reply::AdLow];
      // Held to at least 1, since the 8-bit scaling divides by it.
      const int span = std::max<int>(1, reply[reply::AdSpan]);
      for (size_t i = 0; i < velocities_.size(); ++i) {
        // The line is cut into 40 steps whatever the number of notes.
        const int p = n * int(i) / kSlices;
        int v = 0;
        if (p >= start && p < n) {
          if (d.EightBit) {
            const int s = samples[p];
            // With low 20 and span 80 a sample of 60 gives 40 * 127 / 80 = 63; one at or under low
            // gives 0.
            v = s > low ? (s - low) * 127 / span : 0;
          } else {
            const uint8_t b = samples[p / 2];
            v = ((p % 2) ? (b & 0x0F) : (b >> 4)) * 128;
          }
        }
        velocities_[i] = uint8_t(std::min(v, 127));
      }
      PlayChord();
      ticksSinceReply_ = 0;
    }
  }
  TConNode::Write(msg);
}

// Uses output_ unchecked, so the caller must have tested it, as Write does.
void TConSonarSound::PlayChord() {
  for (size_t i = 0; i < velocities_.size(); ++i) {
    const uint8_t note = uint8_t(startNote_ + int(i));
    // A velocity equal to the threshold is silent. At volume 64 a velocity of 100 goes out as 50.
    if (velocities_[i] > threshold_)
      output_->ShortMessage(kNoteOn, note, uint8_t(velocities_[i] * volume_ / 127));
    else
      output_->ShortMessage(kNoteOff, note, 0);
  }
}

void TConSonarSound::Tick() {
  // The test for exactly 2 resets the output once per gap, not on each later tick; Write sets the
  // count back to 0.
  if (output_ && ++ticksSinceReply_ == 2) output_->Reset();
  TConNode::Tick();
}

bool TConSonarSound::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  // With no registry or key the values already in memory stand.
  if (!reg || Key().empty()) return soundEnabled_;
  const std::string &k = Key();
  soundEnabled_ = reg->ReadBool(k, "Enabled", false);
  // Must be read before the note count, because SetNotes trims the count against startNote_.
  startNote_ = std::clamp(reg->ReadInteger(k, "StartNote", 60), 0, 127);
  SetNotes(reg->ReadInteger(k, "Notes", 40));
  volume_ = std::clamp(reg->ReadInteger(k, "Volume", 64), 0, 127);
  // SaveSettings writes this same key spelling; changing it in one place alone would make the
  // threshold read back as 32.
  threshold_ = std::clamp(reg->ReadInteger(k, "Theshold", 32), 0, 127);
  instrument_ = reg->ReadInteger(k, "Instrument", 76);
  SetLocation(reg->ReadString(k, "Location", ""));
  SetNode(TNodes(reg->ReadInteger(k, "Node", 2)));
  SetPriority(0);
  return soundEnabled_;
}

void TConSonarSound::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  const std::string &k = Key();
  reg->WriteBool(k, "Enabled", soundEnabled_);
  reg->WriteInteger(k, "StartNote", startNote_);
  reg->WriteInteger(k, "Notes", Notes());
  reg->WriteInteger(k, "Volume", volume_);
  reg->WriteInteger(k, "Theshold", threshold_);
  reg->WriteInteger(k, "Instrument", instrument_);
}

void TConSonarSound::ShowSetupForm(bool show) {
  if (!show) {
    if (form_) form_->Release();
    return;
  }
  if (form_ || !OwnerControl) return;
  TfrmPopup::ShowPopup(this, OwnerControl, &PopupPos, form_);
}

bool TConSonarSound::IsSetupFormVisible() const { return form_ && form_->isVisible(); }
