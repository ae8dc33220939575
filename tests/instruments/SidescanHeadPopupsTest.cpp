// The sidescan head node's popups ("Sidescan Setup", "Position", "Offsets")
// opened by the node as the window's menu does, the window's "App Setup",
// and the slopes the operator sets reaching a simulated head byte for byte.
#include "instruments/sidescan/PopupSidescanAppSetup.h"
#include "instruments/sidescan/PopupSidescanFactory.h"
#include "instruments/sidescan/PopupSidescanOffset.h"
#include "instruments/sidescan/PopupSidescanPosition.h"
#include "instruments/sidescan/PopupSidescanSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "tests/instruments/SideWindowRig.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/sonar/SonarFixtures.h"
#include "tests/support/IntBoxTyping.h"
#include "tests/support/LayoutCheck.h"
#include "tools/headsim/SidescanHead.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace popup_test;
using namespace sonar_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// The interleave test masks the head-controls word with both bits and compares the whole result,
// so it proves that one bit is set and the other is clear: 0x0040 alone with both sides on, 0x0800
// alone with them off.
constexpr uint16_t kSideToggle = 0x0040, kSidePingPong = 0x0800;

// A brought-up sidescan node (master unless asked otherwise) whose popups
// open in a window, as the sidescan window opens them.
struct SideHeadRig {
  // Declared first, so it exists before the node is brought up and is destroyed only after the
  // host and the node are gone.
  testing_support::MessageRecorder boxes;
  Rig<TConSidescan> rig;
  PopupHost host;
  // The priority and the head's configuration bytes must be in place before BringUp. A test that
  // needs special bytes therefore passes them in cfg and doesn't set them on the finished rig.
  // With master false, priority 0 is written.
  explicit SideHeadRig(bool master = true, std::function<void(headsim::ScanningSonarSim &)> cfg = {}) {
    if (!master) rig.settings.reg.WriteInteger("Sonar", "Priority", 0);
    if (cfg) cfg(rig.head);
    rig.BringUp();
    // Empties what bring-up left to send, so a later look at Flush or Pending tells only what the
    // test itself caused.
    rig.Flush();
    rig.node->OwnerControl = &host.window;
    rig.node->PopupFactory = MakeSidescanPopup;
  }
  // The body runs before the members are destroyed, so popups queued for deletion go while the
  // node and the host window still exist.
  ~SideHeadRig() { RunDeferredDeletes(); }
  TConSidescan &node() { return *rig.node; }
  // Gives null if the node shows no popup of this kind or if it is of another class than T, so
  // callers assert the pointer before using it.
  template <class T> T *Open(TSonarPopupKind kind) {
    node().ShowPopup(kind, true);
    return qobject_cast<T *>(node().Popup(kind));
  }
};

// User configuration bytes: a u16 at an offset.
std::vector<uint8_t> U16Bytes(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

} // namespace

// ---------------------------------------------------------------------------
// Sidescan Setup

TEST(SidescanSetupPopup, SlopeLimitsComeFromTheHeadsUserConfiguration) {
  // A non-zero value at 96 (slope 0) or 98 (slope 1) gives limits of 50 either side of that
  // channel's default, and zero gives 50..200. The value itself isn't the centre for a listed
  // type: type 25 has 90 at 98 but 140 at 108, so slope 1 runs 140 - 50 = 90 to 140 + 50 = 190.
  // Type 3 has 80 at both, yet its limits lie around 60 and 210.
  const struct {
    uint8_t type;
    uint16_t at96, at98, at65, at108;
    std::pair<int, int> defaults;
    double lo0, hi0, lo1, hi1;
  } rows[] = {
      // A type that keeps its defaults at 96 and 98.
      {17, 120, 0, 33, 44, {120, 0}, 70, 170, 50, 200},
      // A listed type takes 65 and 108; no value at 96 gives 50..200.
      {25, 0, 90, 100, 140, {100, 140}, 50, 200, 90, 190},
      {3, 80, 80, 60, 210, {60, 210}, 10, 110, 160, 260},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(int(r.type));
    SideHeadRig fx(true, [&](headsim::ScanningSonarSim &head) {
      head.SetUserCfgBytes(46, {r.type});
      head.SetUserCfgBytes(96, U16Bytes(r.at96));
      head.SetUserCfgBytes(98, U16Bytes(r.at98));
      head.SetUserCfgBytes(65, U16Bytes(r.at65));
      head.SetUserCfgBytes(108, U16Bytes(r.at108));
    });
    EXPECT_EQ(TfrmPopupSidescanSetup::DefaultSlopes(fx.node().UserCfg()), r.defaults);
    auto *p = fx.Open<TfrmPopupSidescanSetup>(TSonarPopupKind::SidescanSetup);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->seSlope0->MinValue(), r.lo0);
    EXPECT_EQ(p->seSlope0->MaxValue(), r.hi0);
    EXPECT_EQ(p->seSlope1->MinValue(), r.lo1);
    EXPECT_EQ(p->seSlope1->MaxValue(), r.hi1);
    EXPECT_EQ(p->seSlope0->value(), fx.node().Slope0Prop()->GetValue());
    EXPECT_EQ(p->seSlope1->value(), fx.node().Slope1Prop()->GetValue());
    // The rig was flushed when it was built, so parameters pending here could only come from
    // opening the popup.
    EXPECT_FALSE(fx.node().Pending().Params) << "opening sends nothing";
  }
}

TEST(SidescanSetupPopup, SlopesWithinTheirLimitsGoToTheHeadAndDefaultPutsTheHeadsBack) {
  // These bytes give slope 0 the limits 70..170 and slope 1, which has no default, 50..200.
  SideHeadRig fx(true, [](headsim::ScanningSonarSim &head) {
    head.SetUserCfgBytes(46, {17});
    head.SetUserCfgBytes(96, U16Bytes(120));
    head.SetUserCfgBytes(98, U16Bytes(0));
  });
  auto *p = fx.Open<TfrmPopupSidescanSetup>(TSonarPopupKind::SidescanSetup);
  ASSERT_TRUE(p);
  // The rows build on each other: a refused row expects the slopes the rows before it left. A
  // slope1 of -1 means channel 1 hasn't been set yet and isn't checked.
  const struct {
    TFloatSpinEdit *edit;
    const char *typed;
    int slope0, slope1;
    bool taken;
  } rows[] = {
      {p->seSlope0, "150", 150, -1, true}, {p->seSlope0, "171", 150, -1, false}, // beyond 70..170: refused whole
      {p->seSlope0, "-5", 150, -1, false}, {p->seSlope0, "99999", 150, -1, false}, {p->seSlope0, "70", 70, -1, true},
      {p->seSlope1, "200", 70, 200, true}, {p->seSlope1, "49", 70, 200, false},
  };
  for (const auto &r : rows) {
    // Drains the previous row's traffic, so the Flush after the typing returns only what this row
    // sent.
    fx.rig.Flush();
    testing_support::TypeOver(r.edit, QString::fromUtf8(r.typed));
    // Leaving the box is what commits the typed text; until then a refused value would still be
    // showing.
    QTest::keyClick(r.edit, Qt::Key_Tab);
    // The two fixed texts suffice because slope 0 is refused only while it stands at 150 and slope
    // 1 only while it stands at 200.
    EXPECT_EQ(r.edit->text(), QString::fromUtf8(r.taken                 ? r.typed
                                                : r.edit == p->seSlope0 ? "150"
                                                                        : "200"))
        << r.typed << ": the slope in force shows";
    EXPECT_EQ(fx.rig.Flush().empty(), !r.taken) << r.typed << ": only a slope taken goes to the head";
    EXPECT_EQ(fx.node().Params().Slope(0), r.slope0) << r.typed;
    if (r.slope1 >= 0) {
      EXPECT_EQ(fx.node().Params().Slope(1), r.slope1) << r.typed;
    }
  }
  // The default of channel 0 is 120; channel 1 has none and keeps 200.
  EnterInto(p->seSlope1, QStringLiteral("180"));
  // Slope 0 still stands at 70 from the table and returns to 120. The bytes at 98 hold 0, so slope
  // 1 has nothing to return to and stays at the 180 just typed.
  Click(p->btnDefault);
  EXPECT_EQ(p->seSlope0->value(), 120);
  EXPECT_EQ(fx.node().Params().Slope(0), 120);
  EXPECT_EQ(fx.node().Params().Slope(1), 180);
  // A slope set elsewhere shows, unless the operator is typing into it.
  p->seSlope1->setFocus();
  // The focus was put in the other box, so this one is free to follow the property.
  fx.node().Slope0Prop()->SetValue(130);
  EXPECT_EQ(p->seSlope0->text(), QStringLiteral("130"));
}

TEST(SidescanSetupPopup, InterleavedScanSwitchesTheBothSidesBit) {
  SideHeadRig fx;
  auto *p = fx.Open<TfrmPopupSidescanSetup>(TSonarPopupKind::SidescanSetup);
  ASSERT_TRUE(p);
  ASSERT_TRUE(fx.node().InterleaveCapable);
  fx.node().SetScanDir(0);
  EXPECT_EQ(p->chkInterleavedScan->isChecked(), fx.node().DualChannel());
  for (bool on : {true, false}) {
    // A click toggles, so it is made only when the box differs from the wanted state. Going on
    // first and then off makes sure that at least the second pass needs a real click.
    if (p->chkInterleavedScan->isChecked() != on) Click(p->chkInterleavedScan);
    EXPECT_EQ(fx.node().DualChannel(), on);
    EXPECT_EQ(fx.node().Params().HeadControls() & (kSideToggle | kSidePingPong), on ? kSideToggle : kSidePingPong);
  }
  EXPECT_EQ(LayoutFaults(p), Faults{});
  const QImage img = Grab(p);
  img.save(QStringLiteral("/tmp/pop54b/sidescansetup.png"));
  EXPECT_EQ(img.size(), p->size());
}

TEST(SidescanHeadPopups, ANonMastersHeadControlsAreDisabled) {
  SideHeadRig fx(false);
  ASSERT_FALSE(fx.node().IsMaster());
  auto *setup = fx.Open<TfrmPopupSidescanSetup>(TSonarPopupKind::SidescanSetup);
  auto *position = fx.Open<TfrmPopupSidescanPosition>(TSonarPopupKind::Position);
  ASSERT_TRUE(setup && position);
  for (QWidget *w : std::initializer_list<QWidget *>{setup->chkInterleavedScan, setup->seSlope0, setup->seSlope1,
                                                     setup->btnDefault, position->seLayback})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // OK sends nothing to the head, so it stays usable.
  EXPECT_TRUE(setup->btnOK->isEnabled());
}

// ---------------------------------------------------------------------------
// Position and Offsets

TEST(SidescanPositionPopup, LaybackIsHeldTo0To200Metres) {
  SideHeadRig fx;
  // Set before the popup opens, because the first check is that the box starts from the node's
  // value.
  fx.node().LaybackOffset = 12.5f;
  auto *p = fx.Open<TfrmPopupSidescanPosition>(TSonarPopupKind::Position);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->seLayback->text(), QStringLiteral("12.5"));
  EXPECT_TRUE(p->seLayback->isEnabled());
  // Unlike the slopes, a layback out of range is pulled to the nearer limit and stored: -3 becomes
  // 0 and 250 becomes 200.
  const struct {
    const char *typed, *shown;
    float stored;
  } rows[] = {{"35.2", "35.2", 35.2f}, {"-3", "0", 0}, {"250", "200", 200}, {"0", "0", 0}, {"199.9", "199.9", 199.9f}};
  for (const auto &r : rows) {
    EnterInto(p->seLayback, QString::fromUtf8(r.typed));
    EXPECT_EQ(p->seLayback->text(), QString::fromUtf8(r.shown)) << r.typed;
    EXPECT_EQ(fx.node().LaybackOffset, r.stored) << r.typed;
  }
  EXPECT_EQ(LayoutFaults(p), Faults{});
  Grab(p).save(QStringLiteral("/tmp/pop54b/position.png"));
  Click(p->btnOK);
  // The popup's deletion is deferred, so it is carried out before the node is asked whether the
  // popup is still visible.
  RunDeferredDeletes();
  EXPECT_FALSE(fx.node().IsPopupVisible(TSonarPopupKind::Position));
}

TEST(SidescanOffsetPopup, AltitudeOffsetIsWholeMillimetresHalvesToEven) {
  const QLocale before;
  // French writes a decimal comma, so a box that followed the default locale would show 1,5 for
  // 1500 mm.
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  {
    SideHeadRig fx;
    fx.node().SetParamAltOffset(1500);
    auto *p = fx.Open<TfrmPopupSidescanOffset>(TSonarPopupKind::Offsets);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->seAltOffset->text(), QStringLiteral("1.5")) << "a point whatever the locale";
    // 0.0625 and 0.1875 are exact in binary, so they give true halves: 62.5 goes down to 62 and
    // 187.5 up to 188, both even. Rounding halves up would give 63 for the first. Both limits are
    // themselves allowed, and a refused entry leaves the value of the row before.
    const struct {
      const char *typed;
      int32_t stored;
    } rows[] = {{"0.0625", 62},  {"0.1875", 188},   {"-2.5", -2500}, {"60", -2500}, // beyond 50 m: not taken
                {"-10", -10000}, {"-10.5", -10000},                                 // beyond -10 m: not taken
                {"50", 50000}};
    for (const auto &r : rows) {
      EnterInto(p->seAltOffset, QString::fromUtf8(r.typed));
      EXPECT_EQ(fx.node().ParamAltOffset(), r.stored) << r.typed;
    }
    EXPECT_EQ(TfrmPopupSidescanOffset::Millimetres(0.0625), 62);
    EXPECT_EQ(LayoutFaults(p), Faults{});
    Grab(p).save(QStringLiteral("/tmp/pop54b/offsets.png"));
  }
  // The inner block has ended, so the popup spent its whole life under the French locale.
  QLocale::setDefault(before);
}

// ---------------------------------------------------------------------------
// App Setup, on the sidescan window

TEST(SidescanAppSetupPopup, OkWritesEveryFlagAndCancelNone) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service);
    side_test::SideRig r;
    r.globals.SetServiceMode(service);
    TbaSidescanForm &f = r.Open(QSize(640, 420));
    TSidePlot &plot = *f.SidescanPlotter();
    TConSidescan &node = *f.SidescanClient();
    // The popup is looked up afresh at each opening, since the one closed before has been deleted.
    auto open = [&] {
      f.ShowAppSetupForm(true);
      return f.findChild<TfrmPopupSidescanAppSetup *>();
    };
    TfrmPopupSidescanAppSetup *p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->gbMenu->isEnabled(), service) << "the menu is the service engineer's";
    // Each box of the popup and the flag it stands for, in one order.
    auto boxes = [](TfrmPopupSidescanAppSetup *q) {
      // The order must match that of the flags below, as the two lists are paired by index.
      return std::vector<QCheckBox *>{q->chkHints,
                                      q->chkCursorFormEnable,
                                      q->chkDisplayFormEnable,
                                      q->chkInstallationFormEnable,
                                      q->chkPlotterFormEnable,
                                      q->chkPositionFormEnable,
                                      q->chkSetupFormEnable,
                                      q->chkSidescanFormEnable,
                                      q->chkConfigFormEnable};
    };
    // Each entry reads the live flag when called, so the same list serves before the change, after
    // Cancel and after OK.
    const std::vector<std::function<bool()>> flags{
        [&] { return f.ShowHints(); },
        [&] { return plot.PopupEnabled(TSidePlotPopup::Cursor); },
        [&] { return plot.PopupEnabled(TSidePlotPopup::Display); },
        [&] { return plot.PopupEnabled(TSidePlotPopup::Installation); },
        [&] { return f.SidescanPrinter()->PrinterFormEnable(); },
        [&] { return node.PopupEnable[size_t(TSonarPopupKind::Position)]; },
        [&] { return node.PopupEnable[size_t(TSonarPopupKind::Setup)]; },
        [&] { return node.PopupEnable[size_t(TSonarPopupKind::SidescanSetup)]; },
        [&] { return node.PopupEnable[size_t(TSonarPopupKind::Config)]; }};
    std::vector<bool> before;
    for (size_t i = 0; i < flags.size(); ++i) {
      QCheckBox *box = boxes(p)[i];
      EXPECT_EQ(box->isChecked(), flags[i]()) << box->objectName().toStdString();
      before.push_back(flags[i]());
      // setChecked also works on a disabled box, so each one is flipped even when the menu group
      // is locked outside service mode.
      box->setChecked(!box->isChecked());
    }
    EXPECT_EQ(LayoutFaults(p), Faults{});
    if (service) Grab(p).save(QStringLiteral("/tmp/pop54b/appsetup.png"));
    Click(p->CancelButton);
    // Without this, findChild could return the cancelled popup, still waiting for deletion, when
    // the form is opened again.
    RunDeferredDeletes();
    EXPECT_FALSE(f.IsAppSetupFormVisible());
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i](), before[i]) << "Cancel: " << i;
    p = open();
    ASSERT_TRUE(p);
    // The reopened popup starts from the unchanged flags, so flipping each box asks for the
    // opposite of what was recorded.
    for (QCheckBox *box : boxes(p)) box->setChecked(!box->isChecked());
    Click(p->OkButton);
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i](), !before[i]) << "Ok: " << i;
    RunDeferredDeletes();
  }
}

// ---------------------------------------------------------------------------
// On a simulated head

TEST(SidescanSetupPopupOnPty, TheHeadReceivesTheSlopesByteForByte) {
  side_test::SideRig r;
  ASSERT_TRUE(r.StartHeadLine("ttySidePopups"));
  // Node 10 is the address that the rig's settings give the sidescan head.
  headsim::SidescanSim head(headsim::SidescanKind(), 10, r.line);
  r.StartGroup();
  TbaSidescanForm &f = r.Open(QSize(640, 420));
  TConSidescan &node = *f.SidescanClient();
  head.StartAlives(40);
  // The head must have had one set of parameters already, so that the slopes typed later arrive as
  // a change to a running head.
  ASSERT_TRUE(testing_support::WaitFor([&] { return head.Configured() && head.ParamsReceived() > 0; }));
  node.ShowPopup(TSonarPopupKind::SidescanSetup, true);
  auto *p = qobject_cast<TfrmPopupSidescanSetup *>(node.Popup(TSonarPopupKind::SidescanSetup));
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->seSlope0->isEnabled());
  // Taken from the limits in force so that both values are accepted whatever the head's
  // configuration: limits of 50..200 on both would give 57 and 197.
  const int want0 = int(p->seSlope0->MinValue()) + 7, want1 = int(p->seSlope1->MaxValue()) - 3;
  EnterInto(p->seSlope0, QString::number(want0));
  EnterInto(p->seSlope1, QString::number(want1));
  // Slope 0 then slope 1, each low byte first, as they lie in bytes 59 to 62 of the parameter
  // record.
  const std::vector<uint8_t> slopes{uint8_t(want0), uint8_t(want0 >> 8), uint8_t(want1), uint8_t(want1 >> 8)};
  auto received = [&] {
    const auto &got = head.Params();
    return std::vector<uint8_t>(got.begin() + 59, got.begin() + 63);
  };
  // The parameters travel over the simulated line, so their arrival is waited for and not checked
  // at once.
  ASSERT_TRUE(testing_support::WaitFor([&] { return received() == slopes; }));
  // The whole record as the node holds it.
  EXPECT_TRUE(std::equal(head.Params().begin(), head.Params().end(), node.Params().Bytes.begin()));
  // The simulated head was declared after the rig and is destroyed before it, so the window is
  // closed while both still exist.
  f.close();
}
