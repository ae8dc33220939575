// The sonar sound node: the chord each scan line becomes (recorded for a
// table of lines), the note range rules, silence two ticks after the last
// line, the settings, the node without a MIDI output, and its popup.

#include "sonar/node/ConSonarSound.h"
#include "sonar/node/SoundOutput.h"
#include "sonar/popups/PopupSonarSoundSetup.h"

#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "TestNodes.h"
#include "TestSettings.h"
#include "core/exchange/ConExchange.h"
#include "platform/Trace.h"

#include <QCheckBox>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace sonar_test;

namespace {

// Keeps every message; Open fails when told to.
struct RecordedSound {
  std::vector<std::array<uint8_t, 3>> messages;
  int resets = 0, opens = 0, closes = 0;
  bool refuse = false;
};

class RecordingSoundOutput : public TSoundOutput {
public:
  explicit RecordingSoundOutput(RecordedSound &r) : r_(r) {}
  bool Open(std::string &why) override {
    ++r_.opens;
    why = "no MIDI output or synthesizer";
    return !r_.refuse;
  }
  void Reset() override { ++r_.resets; }
  void Close() override { ++r_.closes; }
  void ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
    r_.messages.push_back({status, data1, data2});
  }

private:
  RecordedSound &r_;
};

ScanLine SoundLine(std::vector<uint8_t> samples, bool eightBit = true, uint8_t low = 0, uint8_t span = 255) {
  ScanLine l = ScanLine().Samples(std::move(samples)).EightBit(eightBit);
  l.adLow = low;
  l.adSpan = span;
  return l;
}

struct SoundRig {
  testing_support::TempSettings settings;
  TConExchange x;
  testing_support::RecordingNode link{&x, nodes::Link, 1};
  RecordedSound out;
  TConSonarSound node;
  explicit SoundRig(bool enabled = true) {
    x.SetActive(true);
    settings.reg.WriteBool("Sound", "Enabled", enabled);
    node.SetRegCtrl(&settings.reg);
    node.SetConnection(&x);
    node.OutputFactory = [this] { return std::make_unique<RecordingSoundOutput>(out); };
  }
  void Line(const ScanLine &l) { link.SendTo(2, MakeScanLine(l)); }
  // Note-on velocities by note (-1 for a note-off) of the last chord.
  std::map<int, int> LastChord() const {
    std::map<int, int> chord;
    const size_t n = size_t(node.Notes());
    for (size_t i = out.messages.size() - n; i < out.messages.size(); ++i) {
      const auto &m = out.messages[i];
      chord[m[1]] = m[0] == 0x90 ? m[2] : (m[0] == 0x80 && m[2] == 0 ? -1 : -2);
    }
    return chord;
  }
};

} // namespace

TEST(SonarSound, EachLineBecomesAChordOfItsSlices) {
  // 400 samples, AD low 20 and span 100: slice i reads sample 10 i. Volume
  // 64, threshold 32.
  struct Case {
    const char *what;
    std::vector<uint8_t> samples;
    bool eightBit;
    int lockout;
    std::map<int, int> expected; // note -> note-on velocity (-1 note-off); others off
  };
  std::vector<uint8_t> ramp(400);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i / 2); // sample 10 i = 5 i
  std::vector<uint8_t> packed(200, 0x00);
  packed[25] = 0x10; // sample 50: nibble 1 of the high half
  const Case cases[] = {
      // Slice i reads 5 i: (5 i - 20) * 127 / 100, above the threshold from
      // i = 10 (38, played at 38 * 64 / 127 = 19); slice 39 is capped at 127.
      {"ramp", ramp, true, 10, {{70, 19}, {99, 64}, {69, -1}, {60, -1}}},
      {"lockout 100: all off", ramp, true, 100, {{70, -1}, {99, -1}}},
      // 4-bit: 400 samples in 200 bytes; slice 5 reads sample 50, the high
      // nibble of byte 25: 1 * 128 is capped at 127.
      {"4-bit", packed, false, 10, {{65, 64}, {64, -1}, {66, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundRig rig;
    rig.node.SetActive(true);
    ASSERT_TRUE(rig.node.OutputOpen());
    rig.node.SetLockout(c.lockout);
    rig.Line(SoundLine(c.samples, c.eightBit, 20, 100));
    ASSERT_EQ(rig.out.messages.size(), 40u) << "one message a note";
    const std::map<int, int> chord = rig.LastChord();
    for (const auto &[note, v] : c.expected) EXPECT_EQ(chord.at(note), v) << "note " << note;
    EXPECT_EQ(rig.out.messages.front()[1], 60) << "the first note";
  }
}

TEST(SonarSound, NotesStayWithinTheMidiRange) {
  struct Case {
    int start, asked, notes, startAfter;
  } cases[] = {{60, 40, 40, 60}, {60, 48, 48, 60},   {60, 60, 48, 60},
               {60, 2, 4, 60},   {100, 40, 27, 100}, {125, 10, 4, 123}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    testing_support::TempSettings s;
    s.reg.WriteInteger("Sound", "StartNote", c.start);
    s.reg.WriteInteger("Sound", "Notes", c.asked);
    TConSonarSound node;
    node.SetRegCtrl(&s.reg);
    node.LoadSettings();
    EXPECT_EQ(node.Notes(), c.notes);
    EXPECT_EQ(node.StartNote(), c.startAfter);
  }
  // 48 notes from 60: notes 60..107; those past the 40 slices stay off.
  SoundRig rig;
  rig.settings.reg.WriteInteger("Sound", "Notes", 48);
  rig.node.SetActive(true);
  rig.Line(SoundLine(std::vector<uint8_t>(400, 250)));
  const auto chord = rig.LastChord();
  EXPECT_EQ(chord.size(), 48u);
  EXPECT_GT(chord.at(99), 0);
  for (int note = 100; note <= 107; ++note) EXPECT_EQ(chord.at(note), -1) << note;
}

TEST(SonarSound, SilenceTwoTicksAfterTheLastLine) {
  SoundRig rig;
  rig.node.SetActive(true);
  rig.Line(ScanLine().Samples(std::vector<uint8_t>(100, 200)));
  rig.node.Tick();
  EXPECT_EQ(rig.out.resets, 0);
  rig.node.Tick();
  EXPECT_EQ(rig.out.resets, 1);
  rig.node.Tick();
  rig.node.Tick();
  EXPECT_EQ(rig.out.resets, 1) << "once";
  rig.Line(ScanLine().Samples(std::vector<uint8_t>(100, 200)));
  rig.node.Tick();
  rig.node.Tick();
  EXPECT_EQ(rig.out.resets, 2);
  // Other messages and damaged replies make no sound.
  const size_t before = rig.out.messages.size();
  TConMsg bad = MakeScanLine(ScanLine().Samples(std::vector<uint8_t>(100, 200)));
  bad.Resize(bad.Size() - 60);
  rig.link.SendTo(2, bad);
  EXPECT_EQ(rig.out.messages.size(), before);
  rig.node.SetActive(false);
  EXPECT_EQ(rig.out.resets, 3);
  EXPECT_EQ(rig.out.closes, 1);
}

TEST(SonarSound, WithoutAnOutputTheNodeSaysSoOnceAndStaysOff) {
  std::vector<std::string> traces;
  const platform::TraceSink old = platform::SetTraceSink([&](std::string_view t) { traces.emplace_back(t); });
  {
    SoundRig rig;
    rig.out.refuse = true;
    rig.node.SetActive(true);
    EXPECT_FALSE(rig.node.Active());
    EXPECT_FALSE(rig.node.OutputOpen());
    rig.node.SetActive(true);
    rig.Line(ScanLine().Samples(std::vector<uint8_t>(100, 200)));
    EXPECT_TRUE(rig.out.messages.empty());
    EXPECT_EQ(rig.out.opens, 2);
  }
  platform::SetTraceSink(old);
  int said = 0;
  for (const std::string &t : traces) said += t.find("Sonar sound: no MIDI output") != std::string::npos;
  EXPECT_EQ(said, 1);

  SoundRig off(false);
  off.node.SetActive(true);
  EXPECT_FALSE(off.node.Active()) << "sound switched off";
  EXPECT_EQ(off.out.opens, 0);
}

TEST(SonarSound, SettingsAndThePopup) {
  SoundRig rig(false);
  rig.node.SetActive(true);
  popup_test::PopupHost host;
  rig.node.OwnerControl = &host.window;
  rig.node.ShowSetupForm(true);
  ASSERT_TRUE(rig.node.IsSetupFormVisible());
  auto *p = host.window.findChild<TfrmPopupSonarSoundSetup *>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Caption(), QStringLiteral("Sonar Sound Setup"));
  EXPECT_FALSE(p->chkEnabled->isChecked());
  EXPECT_EQ(p->seVolume->value(), 64);
  EXPECT_EQ(p->seThreshold->value(), 32);
  EXPECT_EQ(p->seLockout->value(), 10);
  popup_test::EnterInto(p->seVolume, QStringLiteral("100"));
  popup_test::EnterInto(p->seThreshold, QStringLiteral("12"));
  popup_test::EnterInto(p->seLockout, QStringLiteral("120"));
  EXPECT_EQ(rig.node.Volume(), 100);
  EXPECT_EQ(rig.node.Threshold(), 12);
  EXPECT_EQ(rig.node.Lockout(), 100) << "percent of the range";
  popup_test::Click(p->chkEnabled);
  EXPECT_TRUE(rig.node.SoundEnabled());
  EXPECT_TRUE(rig.node.Active()) << "switched off and on again";
  TRegistryCtrl &reg = rig.settings.reg;
  EXPECT_TRUE(reg.ReadBool("Sound", "Enabled", false));
  EXPECT_EQ(reg.ReadInteger("Sound", "Volume", 0), 100);
  EXPECT_EQ(reg.ReadInteger("Sound", "Theshold", 0), 12);
  EXPECT_EQ(reg.ReadInteger("Sound", "Instrument", 0), 76);
  EXPECT_EQ(reg.ReadInteger("Sound", "Lockout", -1), -1) << "the lockout is kept only while the program runs";
  rig.node.ToggleSetupForm();
  popup_test::RunDeferredDeletes();
  EXPECT_FALSE(rig.node.IsSetupFormVisible());
}

TEST(SonarSound, TheSequencerOutputOpensOrSaysWhy) {
  // Machines differ: with a synthesizer it opens and plays, without one (or
  // without a sequencer) it says why. Either way nothing is left open.
  TAlsaSoundOutput alsa;
  std::string why;
  if (alsa.Open(why)) {
    alsa.ShortMessage(0x90, 60, 0);
    alsa.Reset();
    alsa.Close();
  } else {
    EXPECT_FALSE(why.empty());
  }
  alsa.Close();
}
