/*
 * Checks that controls bound by name to a node's property objects show its values and write them
 * back. TTestHead wraps plain fields in getter and setter lambdas; a binding gets a property name,
 * then a node through SetControl, which looks the object up and registers with it. A write through
 * the property object runs the setter, and the registered bindings then hand the new text or value
 * to their callbacks, so controls sharing a property stay in step. Further tests cover formatting,
 * failed lookups, either side being destroyed first, and the list of published properties.
 */
#include "core/binding/DispProp.h"
#include "core/widgets/ImageList.h"
#include "core/binding/Prop.h"
#include "core/binding/PropInfoList.h"
#include "core/widgets/SpinImgPanel.h"

#include "WidgetTestUtil.h"

#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace widget_test;

namespace {

// The control bits of a test head, named as a head names them.
class THeadBits : public TBitProp {
  Q_OBJECT
  Q_PROPERTY(THdCtrlSet Value READ Bits WRITE SetBits)

public:
  // Bit 2 has no name, so a bit number differs from a position in the list: invert is third but
  // must resolve to 3.
  enum THdCtrl : uint32_t { adc8on = 1u << 0, cont = 1u << 1, invert = 1u << 3, motoff = 1u << 4 };
  Q_DECLARE_FLAGS(THdCtrlSet, THdCtrl)
  Q_FLAG(THdCtrlSet)

  using TBitProp::TBitProp;
  THdCtrlSet Bits() const { return {}; }
  void SetBits(THdCtrlSet) {}
};

// A node with adjustable values published as property objects.
class TTestHead : public QObject {
  Q_OBJECT
  Q_PROPERTY(TIntProp *RangeIdx READ RangeIdx)
  Q_PROPERTY(TIntProp *Gain READ Gain)
  Q_PROPERTY(TIntProp *ReadOnly READ ReadOnly)
  Q_PROPERTY(TIntProp *Resolution READ Resolution)
  Q_PROPERTY(TBooProp *Frequency READ Frequency)
  Q_PROPERTY(TBitProp *HeadControls READ HeadControls)
  Q_PROPERTY(TBitProp *PlainBits READ PlainBits)
  Q_PROPERTY(int Plain READ Plain)

public:
  // RangeIdx is a position in this table and its display value is the entry there: index 2 shows
  // 5, index 3 shows 10.
  static constexpr int kRanges[] = {1, 2, 5, 10, 20, 50};
  int rangeIdx = 2;
  int gain = 123;
  int resolution = 0;
  bool freq = false;
  uint32_t ctrl = 0;
  int setterCalls = 0;

  TTestHead() {
    rangeIdx_ = TIntProp::CreateWithDisplay(
        this, [this] { return rangeIdx; },
        [this](int32_t v) {
          ++setterCalls;
          // The last index of kRanges is 5, so clamping keeps the display getter below inside the
          // table when a spin steps past either end.
          rangeIdx = std::clamp(v, 0, 5);
        },
        [this] { return kRanges[rangeIdx]; });
    gain_ = TIntProp::CreateBasic(
        this, [this] { return gain; }, [this](int32_t v) { gain = v; });
    // Reads the same field as gain_ but has no setter, so a write through it leaves gain alone.
    readOnly_ = new TIntProp(
        this, [this] { return gain; }, nullptr);
    resolution_ = new TIntProp(
        this, [this] { return resolution; }, [this](int32_t v) { resolution = v; }, nullptr,
        [this] { return std::string(resolution == 2 ? "High" : "Low"); });
    freq_ = TBooProp::CreateWithText(
        this, [this] { return freq; }, [this](bool v) { freq = v; },
        [this] { return std::string(freq ? "675kHz" : "325kHz"); });
    // Each bit is shifted within ctrl: with ctrl at 0x18, bit 3 reads as 1, and writing false to
    // it leaves 0x10, the other bits untouched.
    bits_ = new THeadBits(
        this, [this](TGenBits b) { return (ctrl >> b & 1) != 0; },
        [this](TGenBits b, bool v) { ctrl = v ? ctrl | 1u << b : ctrl & ~(1u << b); });
    plainBits_ = new TBitProp(
        this, [this](TGenBits b) { return (ctrl >> b & 1) != 0; }, nullptr);
  }
  TIntProp *RangeIdx() const { return rangeIdx_; }
  TIntProp *Gain() const { return gain_; }
  TIntProp *ReadOnly() const { return readOnly_; }
  TIntProp *Resolution() const { return resolution_; }
  TBooProp *Frequency() const { return freq_; }
  TBitProp *HeadControls() const { return bits_; }
  TBitProp *PlainBits() const { return plainBits_; }
  int Plain() const { return 0; }

private:
  TIntProp *rangeIdx_, *gain_, *readOnly_, *resolution_;
  TBooProp *freq_;
  TBitProp *bits_, *plainBits_;
};

// A 60 x 20 spin panel picture: face, tint mask, caption box at x 20..39,
// and the two button masks.
std::unique_ptr<TImageList> SpinImages() {
  // bottom() and right() of a QRect are inclusive, hence the <= tests. A default QRect has both at
  // -1, so neither loop runs and the picture stays white.
  auto filled = [](QRect black) {
    QImage img(60, 20, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = black.top(); y <= black.bottom(); ++y)
      for (int x = black.left(); x <= black.right(); ++x) img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
  };
  auto list = std::make_unique<TImageList>(nullptr, 60, 20);
  list->Add(filled(QRect()));
  list->Add(filled(QRect(2, 2, 56, 16)));
  list->Add(filled(QRect(20, 4, 20, 12)));
  // The button masks cover x 2..19 and 40..57, leaving the caption box between them free.
  list->Add(filled(QRect(2, 2, 18, 16)));
  list->Add(filled(QRect(40, 2, 18, 16)));
  return list;
}

// A spin panel bound to an integer property, written as the head controls
// are: its binding shows the text as the caption, a spin steps the value.
class TBoundSpinPanel : public TSpinImgPanel {
public:
  // The binding calls Show through the captured this, so it must not outlive the panel.
  explicit TBoundSpinPanel(TImageList *images)
      : TSpinImgPanel(nullptr), DispProp(new TIntDispProp([this](const std::string &t) { Show(t); }, this)) {
    SetAutoSizeImageList(true);
    SetImageList(images);
  }
  void DoSpin(TBut button) override {
    // The caption is not set here: the write notifies the binding, which comes back through Show.
    // The step applies to the index, not to the displayed value, so 2 goes to 3 while the caption
    // goes from 5m to 10m. Without a bound property nothing is written.
    if (TIntProp *p = DispProp->Prop()) p->SetValue(p->GetValue() + (button == bRight ? Increment() : -Increment()));
    TSpinImgPanel::DoSpin(button);
  }
  void Show(const std::string &t) {
    ++shows;
    SetCaption(QString::fromStdString(t));
  }
  TIntDispProp *DispProp;
  int shows = 0;
};

// A check box bound to one bit; a click writes its state into the bit.
class TBitCheckBox : public QCheckBox {
public:
  TBitCheckBox(const std::string &bit, QWidget *parent)
      : QCheckBox(parent), DispProp(new TBitDispProp([this](TGenBits, bool v) { Show(v); }, this)) {
    DispProp->SetBitParam("HeadControls");
    DispProp->SetBit(bit);
    // Qt emits clicked for a user's click but not for setChecked, so Show can refresh the box
    // without writing back into the bit.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
      if (TBitProp *p = DispProp->Prop()) p->SetBit(DispProp->BitNumber(), checked);
    });
  }
  // Counts each refresh, even one that leaves the state as it was, so a test can tell being
  // notified from being changed.
  void Show(bool v) {
    ++shows;
    setChecked(v);
  }
  TBitDispProp *DispProp;
  int shows = 0;
};

} // namespace

TEST(PropBinding, SpinPanelShowsTheDisplayValueAndWritesTheIndex) {
  TTestHead head;
  // Declared before the panels and so destroyed after them; they are given only the raw pointer.
  auto images = SpinImages();
  TBoundSpinPanel spin(images.get()), other(images.get());
  for (TBoundSpinPanel *s : {&spin, &other}) {
    // The name and the format go in first, because SetControl binds and shows the value at once.
    s->DispProp->SetIntParam("RangeIdx");
    s->DispProp->SetFormat("%dm");
    s->DispProp->SetControl(&head);
  }
  spin.show();
  EXPECT_EQ(spin.GetCaption(), QStringLiteral("5m"));
  // Press and release together must make one step; two would leave index 4 and the caption 20m.
  QTest::mousePress(&spin, Qt::LeftButton, {}, spin.ButtonRect(bRight).center());
  QTest::mouseRelease(&spin, Qt::LeftButton, {}, spin.ButtonRect(bRight).center());
  EXPECT_EQ(head.rangeIdx, 3) << "the spin writes the index";
  EXPECT_EQ(spin.GetCaption(), QStringLiteral("10m"));
  EXPECT_EQ(other.GetCaption(), QStringLiteral("10m")) << "every control bound to the value follows";
  QTest::mousePress(&spin, Qt::LeftButton, {}, spin.ButtonRect(bLeft).center());
  QTest::mouseRelease(&spin, Qt::LeftButton, {}, spin.ButtonRect(bLeft).center());
  EXPECT_EQ(head.rangeIdx, 2);
  EXPECT_EQ(other.GetCaption(), QStringLiteral("5m"));
}

TEST(PropBinding, ScaleOffsetAndFormats) {
  struct Case {
    int value;
    // The text shows value * scale + offset rounded to an integer: 200 * 1 - 90 gives 110. A scale
    // of 0 means no scaling, so 50 stays 50.
    float scale, offset;
    const char *format;
    bool dispString;
    const char *shows;
  } cases[] = {
      {123, 0.1f, 0, "%ddB", false, "12dB"},
      {127, 0.1f, 0, "%ddB", false, "13dB"},
      {25, 0.5f, 0, "%d", false, "12"}, // 12.5: halves go to the even neighbour
      {27, 0.5f, 0, "%d", false, "14"},
      {125, 0.1f, 0, "%d", false, "13"}, // a single-precision 0.1 is a little above 0.1
      {123, 0, -90, "%d", false, "123"}, // the offset needs a scale
      {200, 1, -90, "%d Deg", false, "110 Deg"},
      {12345, 0.001f, 0, "%d Sec", false, "12 Sec"},
      {50, 0, 0, "%d%%", false, "50%"},
      {7, 0, 0, "", false, "7"},
      {7, 0, 0, "%.3d", false, "007"},
      {7, 0, 0, "[%4d][%-4d]", false, "Conv Err"}, // one argument only
      {7, 0, 0, "[%4d][%0:-4d]", false, "[   7][7   ]"},
      {255, 0, 0, "%x", false, "FF"},
      {-7, 0, 0, "%.3d", false, "-007"},
      {7, 0, 0, "%s", false, "Conv Err"},
      {7, 0, 0, "%f", false, "Conv Err"},
      {7, 0, 0, "%d %d", false, "Conv Err"},
      {7, 0, 0, "%", false, "Conv Err"},
      {2, 0.5f, 0, "%s", true, "High"}, // the text, unformatted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    TTestHead head;
    // The fields are written directly, which notifies nobody, so this has to come before
    // SetControl reads the value.
    head.gain = c.value;
    // A start text that no case expects, so a callback that is never called fails the comparison.
    std::string shown = "(nothing)";
    TIntDispProp disp([&](const std::string &t) { shown = t; });
    disp.SetIntParam(c.dispString ? "Resolution" : "Gain");
    head.resolution = c.value;
    disp.SetScale(c.scale);
    disp.SetOffset(c.offset);
    disp.SetFormat(c.format);
    disp.SetDispString(c.dispString);
    disp.SetControl(&head);
    EXPECT_EQ(shown, c.shows);
  }
}

TEST(PropBinding, BindingFollowsTheNodeAndItsFailures) {
  std::string shown;
  int shows = 0;
  TIntDispProp disp([&](const std::string &t) {
    shown = t;
    ++shows;
  });

  // Unknown name, empty name, no node: unbound and silent.
  auto node = std::make_unique<TTestHead>();
  disp.SetIntParam("Nothing");
  disp.SetControl(node.get());
  disp.SetIntParam("");
  disp.SetControl(node.get());
  disp.SetIntParam("Gain");
  disp.SetControl(nullptr);
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(disp.Prop(), nullptr);

  // Bound twice to the same property: registered once.
  disp.SetControl(node.get());
  // A second registration would run the callback twice for each change.
  disp.SetControl(node.get());
  disp.Bind();
  EXPECT_EQ(node->Gain()->DispCount(), 1);
  EXPECT_EQ(shown, "123");

  // Rebinding to a node without the property leaves nothing registered
  // with the old node and writes nowhere.
  QObject bare;
  disp.SetControl(&bare);
  EXPECT_EQ(disp.Prop(), nullptr);
  EXPECT_EQ(node->Gain()->DispCount(), 0);

  // The node goes first: the binding is told and shows nothing more.
  disp.SetControl(node.get());
  // Binding again has just shown the value, so the count restarts before the node is destroyed.
  shows = 0;
  node.reset();
  EXPECT_EQ(disp.Prop(), nullptr);
  disp.Update();
  EXPECT_EQ(shows, 0);

  // The control goes first: the node never calls it again.
  TTestHead head;
  {
    // The inner block ends the binding while head is still alive, and its destructor has to take
    // the registration back.
    TIntDispProp gone([&](const std::string &) { ++shows; });
    gone.SetIntParam("Gain");
    gone.SetControl(&head);
    EXPECT_EQ(head.Gain()->DispCount(), 1);
  }
  EXPECT_EQ(head.Gain()->DispCount(), 0);
  // A registration left behind would make this write call into the destroyed binding.
  head.Gain()->SetValue(4);

  // A published value that is not a property object of the class asked for.
  TBooDispProp wrong([](bool) {});
  // Unlike an unknown name, which leaves the binding silently unbound, a name that exists with the
  // wrong type throws: Gain is a TIntProp and Plain a bare int.
  wrong.SetBooParam("Gain");
  EXPECT_THROW(wrong.SetControl(&head), EInvalidCast);
  wrong.SetBooParam("Plain");
  EXPECT_THROW(wrong.SetControl(&head), EInvalidCast);
}

TEST(PropBinding, PropertyObjectsWithoutGettersOrSetters) {
  // A missing getter is allowed and yields zero, false or an empty text.
  TIntProp none(nullptr, nullptr, nullptr);
  EXPECT_EQ(none.GetValue(), 0);
  EXPECT_EQ(none.GetDisplayValue(), 0);
  EXPECT_EQ(none.GetText(), "");
  TBooProp noBool(nullptr, nullptr, nullptr);
  EXPECT_FALSE(noBool.GetValue());
  TBitProp noBits(nullptr, nullptr, nullptr);
  EXPECT_FALSE(noBits.GetBit(3));

  // Writing without a setter notifies nobody.
  TTestHead head;
  int notified = 0;
  TNotifyProp watch(head.ReadOnly(), [&](QObject *sender) {
    // The callback receives the notify binding itself as sender, not the property it watches.
    EXPECT_EQ(sender, &watch);
    ++notified;
  });
  head.ReadOnly()->SetValue(9);
  noBits.SetBit(1, true);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(head.gain, 123);

  // The notify binding follows every change of its property.
  TNotifyProp onGain(head.Gain(), [&](QObject *) { ++notified; });
  head.Gain()->SetValue(9);
  head.Gain()->setProperty("Value", 11); // published Value writes through the setter
  // Both counts come from onGain. ReadOnly reads the same field, but notification belongs to the
  // property object written through, so watch stays quiet.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(head.Gain()->property("Value").toInt(), 11);
}

TEST(PropBinding, BooleanBindingShowsTheValue) {
  TTestHead head;
  std::vector<bool> shown;
  TBooDispProp disp([&](bool v) { shown.push_back(v); });
  disp.SetBooParam("Frequency");
  disp.SetFormat("%s");
  disp.SetControl(&head);
  head.Frequency()->SetValue(true);
  // The first entry comes from binding in SetControl, the second from the write.
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));
  EXPECT_EQ(head.Frequency()->GetText(), "675kHz");
}

TEST(PropBinding, BitCheckBoxesShareOneBitProperty) {
  TTestHead head;
  QWidget form;
  TBitCheckBox cbInvert("invert", &form), cbMotoff("motoff", &form), cbMisspelt("Invert", &form);
  // The boxes are moved apart so that each click reaches just one of them.
  cbMotoff.move(0, 30);
  cbMisspelt.move(0, 60);
  for (TBitCheckBox *c : {&cbInvert, &cbMotoff, &cbMisspelt}) c->DispProp->SetControl(&head);
  form.show();
  EXPECT_EQ(cbInvert.DispProp->BitNumber(), 3);
  EXPECT_EQ(cbMotoff.DispProp->BitNumber(), 4);
  EXPECT_EQ(cbMisspelt.DispProp->BitNumber(), 0) << "an unknown element name binds bit 0";

  // Binding has already refreshed the box, so only the difference from here on is checked.
  const int before = cbMotoff.shows;
  // The boxes have no text, so the click goes near the left edge, onto the indicator, rather than
  // to the widget's centre.
  QTest::mouseClick(&cbInvert, Qt::LeftButton, {}, QPoint(5, cbInvert.height() / 2));
  EXPECT_EQ(head.ctrl, 1u << 3);
  EXPECT_TRUE(cbInvert.isChecked());
  EXPECT_EQ(cbMotoff.shows, before + 1) << "every control bound to the bit set refreshes";
  EXPECT_FALSE(cbMotoff.isChecked());

  QTest::mouseClick(&cbMisspelt, Qt::LeftButton, {}, QPoint(5, cbMisspelt.height() / 2));
  // Writing bit 0 must keep bit 3, taking the word from 0x8 to 0x9.
  EXPECT_EQ(head.ctrl, (1u << 3) | 1u);

  // The base bit property's set has no element names: bit 0.
  TBitDispProp plain([](TGenBits, bool) {});
  plain.SetBitParam("PlainBits");
  plain.SetBit("invert");
  plain.SetControl(&head);
  EXPECT_EQ(plain.BitNumber(), 0);
}

TEST(PropBinding, PropInfoListListsByKindAndName) {
  TTestHead head;
  const TPropInfoList objects(&head, TypeKindSet(tkClass));
  std::vector<std::string> names;
  for (int i = 0; i < objects.Count(); ++i) names.push_back(objects.NameOf(i));
  // The list is sorted by name, not in declaration order, and IndexOf returns positions in that
  // order.
  EXPECT_EQ(names, (std::vector<std::string>{"Frequency", "Gain", "HeadControls", "PlainBits", "RangeIdx", "ReadOnly",
                                             "Resolution"}));
  EXPECT_EQ(objects.IndexOf("Gain"), 1);
  EXPECT_EQ(objects.IndexOf("gain"), -1) << "names are compared exactly";
  EXPECT_EQ(objects.IndexOf("Plain"), -1) << "an integer is not of the kinds asked for";

  const TPropInfoList sets(head.HeadControls(), TypeKindSet(tkSet));
  ASSERT_EQ(sets.Count(), 1) << "Value published again is listed once";
  // The result is the bit number, not the flag value: motoff is 1u << 4 and gives 4. A failed
  // lookup gives 0, the same as a real bit 0, so the result alone cannot tell them apart.
  EXPECT_EQ(sets.SetElementOrdinal("Value", "cont"), 1);
  EXPECT_EQ(sets.SetElementOrdinal("Value", "motoff"), 4);
  EXPECT_EQ(sets.SetElementOrdinal("Value", "nothing"), 0);
  EXPECT_EQ(sets.SetElementOrdinal("Other", "cont"), 0);
  const TPropInfoList all(head.HeadControls(), tkAny);
  EXPECT_EQ(all.SetElementOrdinal("objectName", "cont"), 0) << "not a set";
  EXPECT_EQ(TPropInfoList(nullptr, tkAny).Count(), 0);
}

#include "PropBindingTest.moc"
