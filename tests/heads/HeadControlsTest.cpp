#include "heads/controls/HeadControls.h"
#include "core/widgets/LED.h"
#include "heads/controls/HeadToolbar.h"
#include "heads/node/HdControlBitsProp.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A head node publishing the values its controls bind to; the setters keep
// their limits and log each change.
class TControlsHead : public TConHead {
  Q_OBJECT
  Q_PROPERTY(TIntProp *Gain READ GainProp)
  Q_PROPERTY(TIntProp *SectorWidth READ WidthProp)
  Q_PROPERTY(TIntProp *Direction READ DirProp)
  Q_PROPERTY(TIntProp *AdLow READ AdLowProp)
  Q_PROPERTY(TIntProp *AdSpan READ AdSpanProp)
  Q_PROPERTY(TBooProp *HighFreq READ FreqProp)
  Q_PROPERTY(THdControlBitsProp *HeadControls READ HeadControlsProp)
  Q_PROPERTY(TPrfHdControlBitsProp *PrfHeadControls READ PrfProp)

public:
  TControlsHead() {
    auto intProp = [this](int &v, int lo, int hi, const char *name) {
      return TIntProp::CreateBasic(this, [&v] { return v; },
                                   [this, &v, lo, hi, name](int32_t x) {
                                     v = std::clamp<int>(x, lo, hi);
                                     log.push_back(std::string(name) + "=" + std::to_string(v));
                                   });
    };
    gainP = intProp(gain, 0, 100, "gain");
    widthP = intProp(width, 0, 360, "width");
    dirP = intProp(dir, 0, 359, "dir");
    lowP = intProp(low, 0, 255, "low");
    spanP = intProp(span, 0, 255, "span");
    freqP = TBooProp::CreateWithText(this, [this] { return freq; }, [this](bool v) { freq = v; },
                                     [this] { return std::string(freq ? "675kHz" : "325kHz"); });
    ctrlP = new THdControlBitsProp(
        this, [this](TGenBits b) { return (ctrl >> b & 1) != 0; },
        [this](TGenBits b, bool v) { ctrl = uint16_t(v ? ctrl | 1u << b : ctrl & ~(1u << b)); },
        [this] { return ctrl; }, [this](uint16_t w) { ctrl = w; });
    prfP = new TPrfHdControlBitsProp(
        this, [this](TGenBits b) { return (prf >> b & 1) != 0; }, nullptr, [this] { return prf; }, nullptr,
        [this](uint16_t set, uint16_t clear) {
          prf = uint16_t((prf | set) & ~clear);
          log.push_back("change");
        });
  }
  TIntProp *GainProp() const { return gainP; }
  TIntProp *WidthProp() const { return widthP; }
  TIntProp *DirProp() const { return dirP; }
  TIntProp *AdLowProp() const { return lowP; }
  TIntProp *AdSpanProp() const { return spanP; }
  TBooProp *FreqProp() const { return freqP; }
  THdControlBitsProp *HeadControlsProp() const { return ctrlP; }
  TPrfHdControlBitsProp *PrfProp() const { return prfP; }

  int gain = 100, width = 90, dir = 45, low = 10, span = 100;
  bool freq = false;
  uint16_t ctrl = 0, prf = 0;
  std::vector<std::string> log;

private:
  TIntProp *gainP, *widthP, *dirP, *lowP, *spanP;
  TBooProp *freqP;
  THdControlBitsProp *ctrlP;
  TPrfHdControlBitsProp *prfP;
};

} // namespace

// The spin panel shows what the node reports: at the top a right spin
// writes value + increment and the node's limit decides. A double click is
// the owner's and does not spin.
TEST(HeadControls, SpinPanelStepsTheValueAndShowsWhatTheNodeKeeps) {
  TControlsHead head;
  THeadSpinPanel spin;
  spin.resize(60, 20);
  spin.SetIncrement(5);
  int changed = 0, doubles = 0;
  spin.OnChanged = [&](QObject *) { ++changed; };
  spin.OnDblClick = [&](QObject *) { ++doubles; };
  spin.DispProp->SetIntParam("Gain");
  spin.DispProp->SetFormat("%d%%");
  spin.DispProp->SetControl(&head);
  EXPECT_EQ(spin.DispProp->Control(), &head);
  EXPECT_EQ(spin.GetCaption(), "100%");
  EXPECT_EQ(changed, 1);
  spin.DoSpin(bRight);
  EXPECT_EQ(head.log, (std::vector<std::string>{"gain=100"})); // 105 asked, 100 kept
  EXPECT_EQ(spin.GetCaption(), "100%");
  spin.DoSpin(bLeft);
  EXPECT_EQ(spin.GetCaption(), "95%");
  EXPECT_EQ(changed, 3);

  spin.show();
  head.log.clear();
  QTest::mouseDClick(&spin, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(head.log.empty());

  // Unbound: the designed caption stays and a spin writes nothing.
  THeadSpinPanel loose;
  loose.SetCaption("Gain");
  loose.DispProp->SetIntParam("NoSuchValue");
  loose.DispProp->SetControl(&head);
  loose.DoSpin(bRight);
  EXPECT_EQ(loose.GetCaption(), "Gain");
  EXPECT_TRUE(head.log.empty());
}

// A gain panel made as the head windows make theirs (64 x 20 on the tool
// bar) has its caption box and a button at each end: a real click at the
// left end steps the value down by the increment, at the right end up, on
// the caption not at all.
TEST(HeadControls, SpinPanelOfAToolBarStepsAtItsEnds) {
  TControlsHead head;
  head.gain = 50;
  QWidget window;
  THeadToolbar bar(&window, new TLED(&window), [] {});
  THeadSpinPanel *spin = bar.Spin("spGain", "Gain", "Gain", "%d%%");
  spin->DispProp->SetControl(&head);
  window.resize(300, 60);
  window.show();
  THeadToolbar::Place(bar.Bar, window.width());
  ASSERT_EQ(spin->size(), QSize(64, 20));
  ASSERT_FALSE(spin->CaptionRect().isEmpty());
  EXPECT_EQ(spin->GetCaption(), "50%");
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(3, 10));
  EXPECT_EQ(head.gain, 49);
  EXPECT_EQ(spin->GetCaption(), "49%");
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(60, 10));
  QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_EQ(head.gain, 51);
  QTest::mouseClick(spin, Qt::LeftButton, {}, spin->CaptionRect().center());
  EXPECT_EQ(head.gain, 51);
  EXPECT_EQ(head.log, (std::vector<std::string>{"gain=49", "gain=50", "gain=51"}));
}

// The pie shows the node's sector and is redrawn only when it changes; the
// colour bar starts at 20/50, shows the node's band, and a drag writes the
// low value before the span, then fires the bar's scroll event.
TEST(HeadControls, PieAndColourBar) {
  TControlsHead head;
  THeadPanelWidDir pie;
  int redraws = 0;
  pie.OnChanged = [&](QObject *) { ++redraws; };
  pie.WidProp->SetIntParam("SectorWidth");
  pie.DirProp->SetIntParam("Direction");
  pie.WidProp->SetControl(&head);
  EXPECT_EQ(redraws, 0); // one binding alone draws nothing
  pie.DirProp->SetControl(&head);
  EXPECT_EQ(pie.SectorWidth(), 90);
  EXPECT_EQ(pie.Direction(), 45);
  EXPECT_EQ(redraws, 1);
  head.WidthProp()->SetValue(90); // reported again, unchanged
  EXPECT_EQ(redraws, 1);
  head.DirProp()->SetValue(180);
  EXPECT_EQ(pie.Direction(), 180);
  EXPECT_EQ(redraws, 2);

  head.log.clear();
  THeadColBar bar;
  EXPECT_EQ(bar.Base(), 20);
  EXPECT_EQ(bar.Span(), 50);
  std::vector<std::string> order;
  bar.OnScroll = [&](QObject *, int b, int s) {
    order = head.log;
    order.push_back("scroll " + std::to_string(b) + "/" + std::to_string(s));
  };
  bar.AdLowProp->SetIntParam("AdLow");
  bar.AdSpanProp->SetIntParam("AdSpan");
  bar.AdLowProp->SetControl(&head);
  bar.AdSpanProp->SetControl(&head);
  EXPECT_EQ(bar.Base(), 10);
  EXPECT_EQ(bar.Span(), 100);
  bar.DoScroll(30, 60);
  EXPECT_EQ(order, (std::vector<std::string>{"low=30", "span=60", "scroll 30/60"}));
  EXPECT_EQ(bar.Base(), 30);
  EXPECT_EQ(bar.Span(), 60);
}

// A check box bound to HeadControls bit "invert" is ticked exactly when bit
// 3 is set; a click flips that bit alone. Unbound, a click changes nothing.
TEST(HeadControls, CheckBoxesFollowTheirBitOrBoolean) {
  TControlsHead head;
  head.ctrl = 0x8001;
  THeadBitCheckbox invert;
  int changed = 0;
  invert.OnChanged = [&](QObject *) { ++changed; };
  invert.DispProp->SetBitParam("HeadControls");
  invert.DispProp->SetBit("invert");
  invert.DispProp->SetControl(&head);
  EXPECT_FALSE(invert.isChecked());
  invert.show();
  QTest::mouseClick(&invert, Qt::LeftButton);
  EXPECT_EQ(head.ctrl, 0x8009);
  EXPECT_TRUE(invert.isChecked());
  head.HeadControlsProp()->SetWord(0x0001);
  EXPECT_FALSE(invert.isChecked());
  invert.SetState(Qt::Checked);
  EXPECT_EQ(head.ctrl, 0x0009);
  QTest::mouseClick(&invert, Qt::LeftButton);
  EXPECT_EQ(head.ctrl, 0x0001);
  EXPECT_EQ(changed, 5);

  THeadBooCheckbox freq;
  freq.DispProp->SetBooParam("HighFreq");
  freq.DispProp->SetControl(&head);
  freq.show();
  QTest::mouseClick(&freq, Qt::LeftButton);
  EXPECT_TRUE(head.freq);
  EXPECT_TRUE(freq.isChecked());
  freq.SetState(Qt::Unchecked);
  EXPECT_FALSE(head.freq);

  THeadBitCheckbox loose;
  loose.show();
  QTest::mouseClick(&loose, Qt::LeftButton);
  EXPECT_FALSE(loose.isChecked());
}

// The image panel shows the Boolean's text through its format; a click
// flips the Boolean.
TEST(HeadControls, BooleanImagePanel) {
  TControlsHead head;
  THeadBooImgPanel panel;
  panel.resize(80, 20);
  panel.DispProp->SetBooParam("HighFreq");
  panel.DispProp->SetFormat("Freq %s (100%%)");
  panel.DispProp->SetControl(&head);
  EXPECT_EQ(panel.GetCaption(), "Freq 325kHz (100%)");
  panel.show();
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_TRUE(head.freq);
  EXPECT_EQ(panel.GetCaption(), "Freq 675kHz (100%)");
}

// Adapters without the node's operations read as empty and write nothing;
// the profiler word changes set and cleared bits as one change.
TEST(HeadControls, ControlWordAdapters) {
  THdControl2BitsProp bare(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(bare.Bits(), THdControl2BitsProp::TCtrl2Flags());
  EXPECT_FALSE(bare.GetBit(2));
  bare.SetWord(0xFF);
  bare.SetBit(1, true);

  TControlsHead head;
  head.prf = 0x00F0;
  int notified = 0;
  TNotifyProp watch(head.PrfProp(), [&](QObject *) { ++notified; });
  head.PrfProp()->ChangeBits(0x0003, 0x0030);
  EXPECT_EQ(head.prf, 0x00C3);
  EXPECT_EQ(head.log, (std::vector<std::string>{"change"}));
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(head.PrfProp()->Bits().testFlag(TPrfHdControlBitsProp::p_AGC));
  head.PrfProp()->SetWord(0); // no set-word operation: nothing
  EXPECT_EQ(head.prf, 0x00C3);
  EXPECT_EQ(notified, 1);

  // Bits bind by their names.
  THeadBitCheckbox mirror;
  head.prf = 1u << 14;
  mirror.DispProp->SetBitParam("PrfHeadControls");
  mirror.DispProp->SetBit("p_Mirror");
  mirror.DispProp->SetControl(&head);
  EXPECT_EQ(mirror.DispProp->BitNumber(), 14);
  EXPECT_TRUE(mirror.isChecked());
  TPrfControl2BitsProp spare(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(int(TPrfControl2BitsProp::PRF_SP15), 1 << 15);
}

#include "HeadControlsTest.moc"
