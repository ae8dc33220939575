// The INS popups as an operator sees them: the diagnostics (logs, the
// status line and its holds, the values it shows and hides, the groups by
// comms mode) and the setup (the configuration filled and saved, the
// options, the status lamps and the calibration wizard), driven with QTest
// and checked as pictures where the picture is the point.
#include "DecimalBoxTyping.h"
#include "InsLinkRig.h"
#include "LayoutCheck.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "core/widgets/RadioGroup.h"
#include "ins/ConSolvane.h"
#include "ins/PopupSolvaneDiagForm.h"
#include "ins/PopupSolvaneSetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ins_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// Builds a frame as the INS would send it. Each value takes eight big-endian bytes in order, so
// value i starts at payload byte 8 * i: 1.0 becomes 3F F0 and six zero bytes, and nine values give
// a 72-byte payload. The tests depend on this order, because the popups pick values by position.
std::string InsFrameOf(uint16_t id, const std::vector<double> &values) {
  std::vector<uint8_t> p(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) StoreBE<double>(MutableByteSpan(p), 8 * i, values[i]);
  return solvane::BuildFrameBytes(id, 0, 16, 1, ByteSpan(p));
}

// Renders the widget off its current state and takes the one pixel in the middle, so a check sees
// what is painted and not what a property claims.
QRgb Centre(QWidget *w) {
  const QImage img = w->grab().toImage();
  return img.pixel(img.width() / 2, img.height() / 2);
}

// The expected counterpart of Centre: the middle pixel of the lamp's own picture. Comparing the
// two for equality works only while the lamp is painted with its middle at the widget's middle and
// is opaque there.
QRgb LampPixel(TLEDColour colour, bool lit) {
  const QImage img = LEDResource(LEDResourceName(colour, lit)).convertToFormat(QImage::Format_ARGB32);
  return img.pixel(img.width() / 2, img.height() / 2);
}

// Whether the widget's picture holds a pixel of (about) the colour.
bool Shows(QWidget *w, const QColor &c) {
  // The match allows a difference of up to 39 in each of red, green and blue, so shading or
  // smoothed edges still count. One matching pixel is enough, which means that text or a border in
  // the colour would satisfy it too.
  const QImage img = w->grab().toImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40 &&
          std::abs(p.blue() - c.blue()) < 40)
        return true;
    }
  return false;
}

// A check box is clicked on its box, as an operator does.
void Click(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// Empty lines are dropped, so a log without entries gives an empty list and a trailing newline
// does not add an entry.
QStringList Lines(QPlainTextEdit *m) { return m->toPlainText().split('\n', Qt::SkipEmptyParts); }

// Puts a live INS node on the test bench with every clock in the test's hands: FromIns plays the
// INS, Ticks advances the shared timer list, and SentCodes reads back what the node sent. Members
// are destroyed in reverse order, so the node goes before the owner widget, the timer list and the
// bench that it points to.
struct PopupRig : ::testing::Test {
  Bench bench;
  TTimerList timers;
  QWidget owner;
  TConSolvane node;

  PopupRig() {
    // Without this the list could tick on real time, and the checks that count exactly four or
    // five ticks would depend on the speed of the machine.
    timers.SetExternalTicks(true);
    owner.resize(900, 700);
    owner.show();
    node.SetConnection(&bench.x);
    node.SetRegCtrl(&bench.settings.reg);
    node.SetTimerList(&timers);
    node.SetKey("Heads\\PellixINS 120");
    node.OwnerControl = &owner;
    node.SetActive(true);
    // The node's own timers exist once it is active, so they are stopped here and not earlier.
    // Left running, they could send requests between two steps and upset the exact code lists the
    // tests compare.
    for (const char *t : {"MainTimer", "MicTimer", "DataTimer", "AckTimer"}) node.findChild<QTimer *>(t)->stop();
  }
  // Switches the node off while everything it refers to is still alive; the members are destroyed
  // only after this body has run.
  ~PopupRig() override { node.SetActive(false); }
  // Copies by iterator, so zero bytes inside the frame are kept. The message enters the exchange
  // as INS data from node 120, and the node and its popups handle it by their usual route.
  void FromIns(const std::string &line) {
    bench.FromHead(120, mtSolvaneData, std::vector<uint8_t>(line.begin(), line.end()));
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timers.Tick();
  }
  // Returns the codes sent since the last call and empties the recorder, messages of other types
  // included. Tests therefore also call it just to discard earlier traffic before the step they
  // want to check.
  std::vector<uint16_t> SentCodes() {
    std::vector<uint16_t> out;
    for (const TConMsg &m : bench.link->received) {
      if (m.Type() != mtSolvaneCmd && m.Type() != mtSolvaneCfg) continue;
      const solvane::TFrame f = solvane::ReadFrame(m.Body(), 80, solvane::TDirection::ToIns);
      // A frame with Id 256 carries the code that matters as the first double of its payload: one
      // holding 538.0 is listed as 538, not 256. Any other frame is listed by its own Id.
      out.push_back(f.Id == 256 ? uint16_t(solvane::PayloadDouble(f.Payload(), 0)) : f.Id);
    }
    bench.link->received.clear();
    return out;
  }
};

} // namespace

// --- Diagnostics ---

TEST_F(PopupRig, DiagnosticsLayoutInEachGroupAndLabelling) {
  node.ShowDiag(true);
  TfrmPopupSolvaneDiag *d = node.DiagForm();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(node.IsDiagFormVisible());
  EXPECT_EQ(d->Caption(), "Pellix INS Diagnostics");
  // Serial with "Get DVL": the DVL group.
  EXPECT_TRUE(d->gbDvl->isVisible());
  EXPECT_FALSE(d->gbAttitude->isVisible());
  EXPECT_EQ(LayoutFaults(d), Faults{});
  node.SetGetDVL(false);
  EXPECT_TRUE(d->gbAttitude->isVisible());
  EXPECT_EQ(LayoutFaults(d), Faults{});
  // On the sonar link the statistics choice decides which group shows. "Get DVL" is still off from
  // the step above, yet choosing ssDvl brings the DVL group back.
  node.SetCommsMode(cmMic);
  node.SetStatSel(ssDvl);
  EXPECT_TRUE(d->gbDvl->isVisible());
  node.SetUSBLMode(umRel);
  EXPECT_EQ(d->lblLatitude->text(), "X (N)");
  EXPECT_EQ(d->lblLongitude->text(), "Y (E)");
  EXPECT_EQ(LayoutFaults(d), Faults{});
  QTest::mouseClick(d->btnClose, Qt::LeftButton);
  EXPECT_FALSE(node.IsDiagFormVisible());
}

TEST_F(PopupRig, DiagnosticsStatusHoldsAndLogs) {
  node.ShowDiag(true);
  TfrmPopupSolvaneDiag *d = node.DiagForm();
  EXPECT_EQ(d->StatusText(), "No Comms");
  // A single valid frame is enough to leave "No Comms". It also lights the activity lamp and adds
  // its name to the receive log.
  FromIns(InsFrameOf(513, {1.0}));
  EXPECT_EQ(d->StatusText(), "Comms OK");
  EXPECT_EQ(Centre(d->ledActivity), LampPixel(LED_Green, true));
  EXPECT_TRUE(Shows(d->panStatus, TfrmPopupSolvaneDiag::OkColour()));
  EXPECT_EQ(Lines(d->memRx), QStringList{"PComms"});

  // Sent codes by name: requests by what they ask for.
  d->LogMessage(517, true);
  // The second argument picks the log: true writes to the sent list, false to the received one.
  // The same code 517 reads "Req Data" when sent and "Full Data" when received, and a code without
  // a name, such as 258, is written as its number.
  d->LogMessage(530, true);
  d->LogMessage(517, false);
  d->LogMessage(258, true);
  EXPECT_EQ(Lines(d->memTx), (QStringList{"Req Data", "Req Cfg", "258"}));
  EXPECT_EQ(Lines(d->memRx).back(), "Full Data");

  // Five ticks without a frame: "No Comms", however much is still sent.
  for (int i = 0; i < 5; ++i) {
    // Logging a sent message on every tick shows that only received frames restart the five-tick
    // count; otherwise a node talking to a dead INS would keep showing "Comms OK".
    d->LogMessage(513, true);
    timers.Tick();
  }
  EXPECT_EQ(d->StatusText(), "No Comms");
  EXPECT_TRUE(Shows(d->panStatus, TfrmPopupSolvaneDiag::ErrorColour()));
  EXPECT_EQ(Centre(d->ledActivity), LampPixel(LED_Green, false));

  // An error reply stays in red for five ticks while frames keep coming.
  FromIns(InsFrameOf(777, {0.0}));
  EXPECT_EQ(d->StatusText(), "Error Invalid checksum");
  for (int i = 0; i < 4; ++i) {
    // The frame comes before the tick, so the line never counts as silent and the error can only
    // be displaced by its own hold running out. After four ticks it still stands.
    FromIns(InsFrameOf(513, {1.0}));
    timers.Tick();
    EXPECT_EQ(d->StatusText(), "Error Invalid checksum") << i;
  }
  // The fifth tick ends the hold, and the next good frame may then replace the error text.
  timers.Tick();
  FromIns(InsFrameOf(513, {1.0}));
  EXPECT_EQ(d->StatusText(), "Comms OK");

  // Ids that are not ordinary data map to three kinds of text: a failed check, a named error, or
  // the id in hexadecimal with at least two digits, so 5 gives $05 and 0x208 gives $208.
  struct Unknown {
    uint16_t id;
    const char *text;
  };
  for (const Unknown &u : {Unknown{0x9999, "Checksum Fail on Rx"}, Unknown{5, "Unhandled Msg: $05"},
                           Unknown{0x208, "Unhandled Msg: $208"}, Unknown{768, "Error Cfg not begun"}}) {
    d->ShowUnknownId(u.id);
    EXPECT_EQ(d->StatusText(), u.text);
  }
  // A frame the node cannot trust shows as a failed check.
  std::string bad = InsFrameOf(513, {1.0});
  // One bit is changed after the frame was built, so its contents and its check no longer agree.
  bad[11] = char(bad[11] ^ 0x01);
  FromIns(bad);
  EXPECT_EQ(d->StatusText(), "Checksum Fail on Rx");
}

TEST_F(PopupRig, DiagnosticsShowOnlyValuesTheInsCanMean) {
  node.SetGetDVL(false);
  node.ShowDiag(true);
  TfrmPopupSolvaneDiag *d = node.DiagForm();
  // Payload order is latitude, longitude, depth, altitude, heading, pitch, roll; the last two
  // values are not looked at here. In absolute mode latitude has five decimals, so 45.1234567 is
  // shown as 45.12346.
  FromIns(InsFrameOf(517, {45.1234567, 190.0, 12.5, 1000.0, 0.05, -10.0, 181.0, 0, 0}));
  EXPECT_EQ(d->panLatitude->text(), "45.12346");
  EXPECT_EQ(d->panLongitude->text(), "0.000");
  EXPECT_EQ(d->panDepth->text(), "12.500");
  EXPECT_EQ(d->panAltitude->text(), "N/A");
  EXPECT_EQ(d->panHeading->text(), ""); // below 0.1
  EXPECT_EQ(d->panPitch->text(), "-10.000");
  EXPECT_EQ(d->panRoll->text(), ""); // beyond 180
  FromIns(InsFrameOf(517, {45.0, 2.0, 9999.5, -1.0, 90.0, 0, 0, 0, 0}));
  EXPECT_EQ(d->panDepth->text(), "12.500"); // above 9999: not shown
  EXPECT_EQ(d->panAltitude->text(), "N/A");
  EXPECT_EQ(d->panHeading->text(), "90.000");

  // Relative: three decimals, values within 1000 shown.
  node.SetUSBLMode(umRel);
  // The same two fields now hold X and Y, so the limits of a latitude and longitude no longer
  // apply: 500.25 is shown, while -1500 lies beyond 1000 and gives 0.000.
  FromIns(InsFrameOf(517, {500.25, -1500.0, 10, 5, 90, 0, 0, 0, 0}));
  EXPECT_EQ(d->panLatitude->text(), "500.250");
  EXPECT_EQ(d->panLongitude->text(), "0.000");
  // Rates and accelerations up to 999; beam altitudes from 0.
  FromIns(InsFrameOf(533, {0, 1.5, 1000.0, -999.0, 0, 0, 0, 0}));
  EXPECT_EQ(d->panXAccel->text(), "1.500");
  EXPECT_EQ(d->panYAccel->text(), "");
  EXPECT_EQ(d->panZAccel->text(), "-999.000");
  node.SetGetDVL(true);
  // Beam altitudes start at the sixth value, so beam 1 is 10.0 and beam 2 is -1.0, which is below
  // zero and left blank. Velocities may be negative; they start at the third value.
  FromIns(InsFrameOf(522, {0, 0, 1.25, -0.5, 0.0, 10.0, -1.0, 12.0, 13.0, 0}));
  EXPECT_EQ(d->panXVel->text(), "1.250");
  EXPECT_EQ(d->panBeam1->text(), "10.000");
  EXPECT_EQ(d->panBeam2->text(), "");
  // The USBL fix only while the INS talks.
  d->ShowUSBLPosition(1.0, 2.0, 3.0, true);
  EXPECT_EQ(d->panUsbl1->text(), "1.000");
  // Five ticks without a frame put the popup into "No Comms", after which the second fix is
  // ignored and the first one stays on show.
  Ticks(5);
  d->ShowUSBLPosition(7.0, 8.0, 9.0, true);
  EXPECT_EQ(d->panUsbl1->text(), "1.000");
}

// --- Setup ---

namespace {

// Adds the setup popup to the rig. The form is held in a QPointer, which turns null by itself when
// the popup is deleted, so a test can check that closing really destroys it.
struct SetupRig : PopupRig {
  QPointer<TfrmPopupSolvaneSetup> form;
  QPoint pos{10, 10};
  TfrmPopupSolvaneSetup *Open() {
    TfrmPopup::ShowPopup(&node, &owner, &pos, form);
    return form;
  }
  // A configuration whose two ports differ in nearly every value, so a control filled from the
  // wrong port or field shows up. The port values run baud rate, data bits, parity, stop bits,
  // timeout and power; the last one is not checked through a control.
  void Configured() {
    TSolvaneCfg cfg;
    cfg.Declination = -2.5;
    cfg.CoordMode = umRel;
    cfg.Orientation = 13;
    cfg.Ports[0] = TSolvanePort{4, {38400, 7, 2, kStopBits15, 5, 1, 0}};
    cfg.Ports[1] = TSolvanePort{10, {115200, 8, 0, 2, 9, 0, 0}};
    node.ApplyConfig(cfg);
  }
};

} // namespace

// Walks the panels as a tree: "Return" goes up one level at a time, from ports to INS setup to
// options, and only on the options panel does the same button close the popup.
TEST_F(SetupRig, LayoutOfEveryPanel) {
  TfrmPopupSolvaneSetup *s = Open();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Caption(), "Pellix INS Setup");
  EXPECT_EQ(s->butExit->text(), "Exit");
  EXPECT_EQ(LayoutFaults(s), Faults{}) << "options";
  QTest::mouseClick(s->butChangeConfig, Qt::LeftButton);
  EXPECT_EQ(s->ShownPanel(), TfrmPopupSolvaneSetup::pkInsSetup);
  EXPECT_EQ(s->butExit->text(), "Return");
  EXPECT_EQ(LayoutFaults(s), Faults{}) << "INS setup";
  QTest::mouseClick(s->butPort1, Qt::LeftButton);
  EXPECT_EQ(LayoutFaults(s), Faults{}) << "ports";
  QTest::mouseClick(s->butExit, Qt::LeftButton);
  EXPECT_EQ(s->ShownPanel(), TfrmPopupSolvaneSetup::pkInsSetup);
  QTest::mouseClick(s->butExit, Qt::LeftButton);
  EXPECT_EQ(s->ShownPanel(), TfrmPopupSolvaneSetup::pkOptions);
  QTest::mouseClick(s->butCalMode, Qt::LeftButton);
  EXPECT_EQ(LayoutFaults(s), Faults{}) << "calibration";
  QTest::mouseClick(s->butExit, Qt::LeftButton);
  node.SetCommsMode(cmMic);
  node.ApplyConfig(node.Config()); // the listeners refill the controls
  EXPECT_TRUE(s->cmbStatSel->isVisible());
  EXPECT_EQ(LayoutFaults(s), Faults{}) << "sonar aux";
  QTest::mouseClick(s->butExit, Qt::LeftButton);
  // The closed popup is deleted through a deferred event. No event loop runs here to deliver it,
  // so it is sent by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

TEST_F(SetupRig, ConfigurationFilledEditedAndSaved) {
  Configured();
  TfrmPopupSolvaneSetup *s = Open();
  EXPECT_EQ(s->seDeclination->value(), -2.5);
  EXPECT_EQ(s->cbCoords->ItemIndex(), 1);
  EXPECT_EQ(s->cmbOrientation->currentText(), "-180,0,90");
  EXPECT_EQ(s->imgOrientation->Orientation(), 13);
  EXPECT_EQ(s->cmbPort1Device->currentText(), "USBL (GGA,RMC,GLL)");
  EXPECT_EQ(s->cmbPort2Device->currentText(), "DVL (PD4/5 Binary)");
  EXPECT_EQ(s->cmbBaud[0]->currentText(), "38400");
  EXPECT_EQ(s->cmbDataBits[0]->currentText(), "7 Bits");
  EXPECT_EQ(s->cmbParity[0]->currentText(), "Even");
  EXPECT_EQ(s->cmbStopBits[0]->currentText(), "1.5 Bits");
  EXPECT_EQ(s->cmbStopBits[1]->currentText(), "2 Bits");
  EXPECT_EQ(s->cmbTimeout[1]->currentText(), "9");
  EXPECT_EQ(s->cmbPower[0]->currentText(), "Power On");
  EXPECT_FALSE(s->butSaveConfig->isEnabled());
  EXPECT_FALSE(s->cbAuto->isEnabled());

  // The upright and the upside-down unit look different.
  const QRgb upsideDown = Centre(s->imgOrientation);
  // Changing the selection alone must redraw the picture, before anything is saved.
  s->cmbOrientation->setCurrentIndex(1);
  EXPECT_NE(Centre(s->imgOrientation), upsideDown);

  QTest::mouseClick(s->butChangeConfig, Qt::LeftButton);
  s->cmbStopBits[1]->setCurrentIndex(1);
  EXPECT_TRUE(s->butSaveConfig->isEnabled());
  // "Save Config" is pressed after returning to the options panel, so the edits made on the INS
  // setup panel have to survive the change of panel.
  QTest::mouseClick(s->butExit, Qt::LeftButton);
  QTest::mouseClick(s->butSaveConfig, Qt::LeftButton);
  EXPECT_FALSE(s->butSaveConfig->isEnabled());
  EXPECT_EQ(node.Config().Orientation, 1);
  EXPECT_EQ(node.Config().Ports[1].StopBits(), kStopBits15);
  EXPECT_EQ(node.Config().Ports[0], (TSolvanePort{4, {38400, 7, 2, kStopBits15, 5, 1, 0}}));
  EXPECT_TRUE(node.ChangesPending());
  // The coordinate mode is masked out, so this check holds whether or not it is pending too. Of
  // the rest, exactly the orientation and the second port may be marked; an untouched declination
  // or first port must not be sent again.
  EXPECT_EQ(node.ChangedItems() & ~TConSolvane::ciCoordMode, TConSolvane::ciOrientation | TConSolvane::ciSens2Cfg);

  // Ports never read (baud 0) leave the controls as they are.
  TSolvaneCfg unread = node.Config();
  // A baud rate of 0 in one port is enough to skip the whole refill: the declination of 9.0 in the
  // same record does not reach its box, which keeps -2.5.
  unread.Ports[0].Values[0] = 0;
  unread.Declination = 9.0;
  node.ApplyConfig(unread);
  EXPECT_EQ(s->seDeclination->value(), -2.5);
}

// The declination typed key by key and finished with Enter, Tab or the
// click that leaves the panel: "Save Config" sends it as typed (negative
// too), one beyond -180..180 is refused whole and nothing changes.
TEST_F(SetupRig, TheDeclinationIsSavedAsTypedOrRefusedWhole) {
  using testing_support::TFinish;
  Configured();
  TfrmPopupSolvaneSetup *s = Open();
  const TSolvaneCfg held = node.Config();
  ASSERT_EQ(held.Declination, -2.5);
  testing_support::CheckDecimalBox({"Declination",
                                    -180,
                                    180,
                                    12.25,
                                    -2.5,
                                    {TFinish::Enter, TFinish::Tab, TFinish::Ok},
                                    [&](const auto &type, TFinish) {
                                      // One round as the operator would do it: open the panel,
                                      // type, return, save. The result is read from the node and
                                      // not from the box, and the held configuration is put back
                                      // so that each round starts from -2.5.
                                      QTest::mouseClick(s->butChangeConfig, Qt::LeftButton);
                                      type(s->seDeclination);
                                      QTest::mouseClick(s->butExit, Qt::LeftButton);
                                      QTest::mouseClick(s->butSaveConfig, Qt::LeftButton);
                                      const double saved = node.Config().Declination;
                                      node.ApplyConfig(held);
                                      return saved;
                                    }});
}

TEST_F(SetupRig, OptionsAndCommandsReachTheNode) {
  TfrmPopupSolvaneSetup *s = Open();
  EXPECT_TRUE(s->cbGetDVL->isVisible());
  EXPECT_FALSE(s->cmbStatSel->isVisible());
  EXPECT_EQ(s->cmbDataRate->currentText(), "2Hz");
  s->cmbDataRate->setCurrentIndex(3);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it to play the operator. Entry 3 stands for a rate of 4; the index is not the rate
  // itself.
  emit s->cmbDataRate->activated(3);
  EXPECT_EQ(node.DataRate(), 4);
  Click(s->cbGetDVL);
  EXPECT_FALSE(node.GetDVL());
  Click(s->cbPlotAll);
  EXPECT_TRUE(node.PlotAllTrails());
  Click(s->cbEnabled);
  EXPECT_FALSE(node.Enabled());
  // Switches the node back on, so the commands further down are tried on an enabled node.
  Click(s->cbEnabled);

  // The sonar's aux port: the statistics choice, the rate fixed at 1 Hz.
  s->cmbCommsMode->setCurrentIndex(cmMic);
  emit s->cmbCommsMode->activated(cmMic);
  EXPECT_EQ(node.CommsMode(), cmMic);
  EXPECT_TRUE(s->cmbStatSel->isVisible());
  EXPECT_FALSE(s->cbGetDVL->isVisible());
  EXPECT_EQ(s->cmbDataRate->currentText(), "1Hz");
  EXPECT_FALSE(s->cmbDataRate->isEnabled());
  s->cmbCommsMode->setCurrentIndex(cmSer);
  emit s->cmbCommsMode->activated(cmSer);

  // Discards what the option changes above have sent, so the list below holds only the codes of
  // the three buttons, in the order they were clicked.
  SentCodes();
  QTest::mouseClick(s->butZero, Qt::LeftButton);
  QTest::mouseClick(s->butResetTrips, Qt::LeftButton);
  QTest::mouseClick(s->butReboot, Qt::LeftButton);
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{263, 259, 267}));
  node.SetForceCoordMode(false);
  // Resetting the position is seen here as a pending change of the coordinate mode, not as a code
  // sent at once, so the check looks at the changed items.
  QTest::mouseClick(s->butResetPosition, Qt::LeftButton);
  EXPECT_TRUE(node.ChangedItems() & TConSolvane::ciCoordMode);
  QTest::mouseClick(s->butDiag, Qt::LeftButton);
  EXPECT_TRUE(node.IsDiagFormVisible());
  s->EnableCommands(false);
  EXPECT_FALSE(s->butReboot->isEnabled());
  s->SetPlotAllCheck(false);
  EXPECT_TRUE(node.PlotAllTrails()) << "the window's own setting is not an operator's edit";
}

TEST_F(SetupRig, StatusLampsAndTheirHold) {
  TfrmPopupSolvaneSetup *s = Open();
  FromIns(InsFrameOf(513, {1.0}));
  s->ShowPcommsStatus();
  EXPECT_EQ(s->ledPcomms->toolTip(), "Pcomms OK = 1");
  TSTAT_System sys;
  // Five status values, one per eight bytes, all 1 except the fourth, which belongs to the
  // attitude. That lamp alone must go to unlit yellow while the others turn green.
  for (size_t i = 0; i < 5; ++i) sys.SetDoubleAt(8 * i, i == 3 ? 0.0 : 1.0);
  s->ShowSystemStatus(sys);
  EXPECT_EQ(Centre(s->ledSystem), LampPixel(LED_Green, true));
  EXPECT_EQ(Centre(s->ledAttitude), LampPixel(LED_Yellow, false));
  EXPECT_EQ(Centre(s->ledBottomLock), LampPixel(LED_Green, true));
  EXPECT_EQ(Centre(s->ledPcomms), LampPixel(LED_Green, true));
  // The lamps hold for five ticks after the last status: still green after four, unlit yellow
  // after the fifth. A lamp that has expired thus looks the same as one reporting a fault.
  Ticks(4);
  EXPECT_EQ(Centre(s->ledSystem), LampPixel(LED_Green, true));
  Ticks(1);
  for (TLED *led : {s->ledSystem, s->ledInit, s->ledBottomLock, s->ledPcomms})
    EXPECT_EQ(Centre(led), LampPixel(LED_Yellow, false)) << led->objectName().toStdString();
  TSTAT_Rev rev;
  // The revision is shown as a whole number, 20301.4 as 20301. The value 1.0 that follows is not
  // taken as a revision, and the earlier text stays.
  rev.SetDoubleAt(0, 20301.4);
  s->ShowRevision(rev);
  EXPECT_EQ(s->panRevision->text(), "20301");
  rev.SetDoubleAt(0, 1.0);
  s->ShowRevision(rev);
  EXPECT_EQ(s->panRevision->text(), "20301");
}

// Follows the wizard through sixteen samples without sending them all: the sample number in each
// status sets the step, so a status of 3 offers sample 4 and a status of 16 goes straight to the
// result.
TEST_F(SetupRig, CalibrationWizard) {
  TfrmPopupSolvaneSetup *s = Open();
  auto status = [s] { return s->lblCalStatus->text().toStdString(); };
  // A calibration status from the INS, handed to the popup as the
  // navigation window does with the node's event.
  auto cal = [this, s](double sample, double score) {
    FromIns(InsFrameOf(538, {sample, score}));
    s->ShowCalSample(node.CalStatus());
  };
  QTest::mouseClick(s->butCalMode, Qt::LeftButton);
  EXPECT_EQ(s->butExit->text(), "Return");
  EXPECT_EQ(status(), "Press 'Start Calibration' to begin...");
  EXPECT_FALSE(s->butTakeSample->isEnabled());
  SentCodes();
  QTest::mouseClick(s->butStartCal, Qt::LeftButton);
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{0, 12, 4}));
  EXPECT_TRUE(node.CalibrationMode());
  EXPECT_EQ(s->butTakeSample->text(), "Take Sample #1");
  EXPECT_EQ(s->butExitCal->text(), "Abort Calibration");
  EXPECT_FALSE(s->butStartCal->isEnabled());
  // While a calibration runs the popup cannot be left by its usual button; the way out is "Abort
  // Calibration", which also takes the node out of calibration mode.
  EXPECT_FALSE(s->butExit->isEnabled());
  EXPECT_EQ(status(), "Set unit at start heading then press 'Take Sample #1' to begin.");
  EXPECT_EQ(LayoutFaults(s), Faults{});

  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  EXPECT_EQ(SentCodes(), std::vector<uint16_t>{16});
  EXPECT_EQ(s->butTakeSample->text(), "In Progress...");
  EXPECT_FALSE(s->butTakeSample->isEnabled());
  EXPECT_EQ(status(), "Acquiring Sample... ");
  Ticks(2);
  EXPECT_EQ(SentCodes(), std::vector<uint16_t>{538}); // the status, at the second tick
  cal(1, 0);
  EXPECT_EQ(s->butTakeSample->text(), "Take Sample #2");
  EXPECT_EQ(status(), "Rotate unit to new heading, then press 'Take Sample #2'.");
  // A status ahead of the wizard moves it on.
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  cal(3, 0);
  EXPECT_EQ(s->butTakeSample->text(), "Take Sample #4");
  EXPECT_EQ(s->panSample->text(), "3");
  // No status: "Retry" after five ticks.
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  // These five ticks also poll for the status, so the recorder is emptied before "Retry" is
  // clicked and the single 16 in the list can only come from that click.
  Ticks(5);
  EXPECT_EQ(status(), "No sample produced. Ensure unit is stationary then press 'Retry'.");
  EXPECT_TRUE(s->butRetry->isEnabled());
  SentCodes();
  QTest::mouseClick(s->butRetry, Qt::LeftButton);
  EXPECT_EQ(SentCodes(), std::vector<uint16_t>{16});
  // Fifteen samples done makes the next one the last, which is why the following click shows the
  // text about the final score.
  cal(15, 0);
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  EXPECT_EQ(status(), "Acquiring final Sample and awaiting final score calculation...");
  // The last sample: the score is polled every tick until it comes.
  cal(16, 0);
  SentCodes();
  Ticks(2);
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{538, 538}));
  cal(16, 2.0); // exactly 2: too high
  EXPECT_EQ(s->butTakeSample->text(), "Click to End");
  EXPECT_EQ(status(), "Calibration Score too high. Press 'Click to End' to Restart");
  EXPECT_EQ(s->panScore->text(), "2.00");
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  EXPECT_EQ(status(), "Press 'Exit Calibration' and recycle power before next attempt.");
  EXPECT_EQ(s->butExitCal->text(), "Exit Calibration");
  EXPECT_TRUE(s->butExit->isEnabled());
  QTest::mouseClick(s->butExitCal, Qt::LeftButton);
  // Leaving sends 5 and then 254, the same pair for a finished calibration and for an aborted one.
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{5, 254}));
  EXPECT_FALSE(node.CalibrationMode());
  EXPECT_EQ(s->ShownPanel(), TfrmPopupSolvaneSetup::pkOptions);

  // A good score, and an abort.
  QTest::mouseClick(s->butCalMode, Qt::LeftButton);
  QTest::mouseClick(s->butStartCal, Qt::LeftButton);
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  // The limit is strict: 1.5 is valid, while exactly 2.0 was refused above.
  cal(16, 1.5);
  EXPECT_EQ(status(), "Valid Calibration Score. Press 'Click to End' to end.");
  QTest::mouseClick(s->butTakeSample, Qt::LeftButton);
  EXPECT_EQ(status(), "Calibration complete. Press 'Exit Calibration' to exit.");
  QTest::mouseClick(s->butExitCal, Qt::LeftButton);
  // The score can still be read from the node after calibration mode has ended.
  EXPECT_EQ(node.CalScore(), 1.5);
  QTest::mouseClick(s->butCalMode, Qt::LeftButton);
  QTest::mouseClick(s->butStartCal, Qt::LeftButton);
  SentCodes();
  QTest::mouseClick(s->butExitCal, Qt::LeftButton); // "Abort Calibration"
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{5, 254}));
  EXPECT_EQ(status(), "Press 'Start Calibration' to begin...");
  EXPECT_TRUE(s->butStartCal->isEnabled());
  EXPECT_FALSE(node.CalibrationMode());
}
