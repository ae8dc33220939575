// The serial port's two windows and the interface-card channel dialog: the
// diagnostic memo keeps what its height shows, the settings window is
// filled from the port and copied back on OK only (the port re-opened when
// it was open), the flow-control shortcuts, and the card channel's values
// stored in its key when the dialog goes after OK.
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "LinkTestSupport.h"
#include "TestSettings.h"
#include "WhenModal.h"
#include "core/widgets/RadioGroup.h"
#include "links/ComDiag.h"
#include "links/CommFrm.h"
#include "links/DcComPort.h"
#include "links/QelSetupForm.h"
#include "tools/headsim/Pty.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace links_test;
using testing_support::LayoutFaults;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::WhenModal;

// The limit is worked out from the memo's height: 154 pixels give 10 lines and 60 give 2. The
// height is asserted first because the expected line counts hold only for that size. A line added
// with or without a trailing line feed makes exactly one entry.
TEST(ComDiag, KeepsTheLinesItsHeightShowsWithoutTheirLineFeed) {
  TfrmComDiag d;
  d.show();
  d.resize(300, 154);
  ASSERT_EQ(d.Memo->height(), 154);
  EXPECT_EQ(d.MaxLines(), 10);
  d.AddDiagLine("ABC\n");
  d.AddDiagLine("XYZ");
  EXPECT_EQ(d.Lines(), (QStringList{"ABC", "XYZ"}));
  // The two lines above plus these twelve make 14 against a limit of 10, so the four oldest go:
  // ABC, XYZ, L0 and L1. That leaves L2 to L11.
  for (int i = 0; i < 12; ++i) d.AddDiagLine("L" + std::to_string(i) + "\n");
  ASSERT_EQ(d.Lines().size(), 10);
  EXPECT_EQ(d.Lines().front(), "L2");
  EXPECT_EQ(d.Lines().back(), "L11");
  // Shrinking the window trims the list by itself, without waiting for another line to be added,
  // and the newest lines are the ones kept.
  d.resize(300, 60);
  EXPECT_EQ(d.MaxLines(), 2);
  EXPECT_EQ(d.Lines(), (QStringList{"L10", "L11"}));
  EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
}

// The shortcuts add up: each sets its own controls and leaves the earlier ones alone. By the time
// Clear All is clicked, all four check boxes are ticked and both radio groups are away from their
// disabled choice, so each later expectation sees a real change.
TEST(CommFrm, ShortcutsSetTheFlowControlsAndClearAllClearsThem) {
  TCommFrm f;
  f.show();
  EXPECT_EQ(LayoutFaults(&f), std::vector<std::string>{});
  EXPECT_EQ(f.cbBaudRate->count(), 17);
  // The position in the list is the enum value itself. Other tests here pass br values straight to
  // setCurrentIndex, so the order of the items must follow the enum.
  EXPECT_EQ(f.cbBaudRate->itemText(brUser), "USER");
  f.sbHwRtcCts->click();
  EXPECT_EQ(f.rgRts->ItemIndex(), rtsHandshake);
  EXPECT_TRUE(f.ckCts->isChecked());
  // Unlike the RTS shortcut, which picks handshake, this one only enables DTR.
  f.sbHwDtrDsr->click();
  EXPECT_EQ(f.rgDtr->ItemIndex(), dtrEnable);
  EXPECT_TRUE(f.ckDsr->isChecked());
  f.sbSwXonXoff->click();
  EXPECT_TRUE(f.ckXOut->isChecked() && f.ckXIn->isChecked());
  f.sbClearAll->click();
  for (QCheckBox *c : {f.ckCts, f.ckDsr, f.ckXOut, f.ckXIn}) EXPECT_FALSE(c->isChecked());
  EXPECT_EQ(f.rgRts->ItemIndex(), rtsDisable);
  EXPECT_EQ(f.rgDtr->ItemIndex(), dtrDisable);
}

// Gives each test a port set up on a pseudo terminal but not yet opened, with values distinct
// enough to recognise in a window. Members are destroyed in reverse order, so the port goes while
// the terminal and the port table scope still exist.
struct PortWindows : ::testing::Test {
  PortTableScope scope;
  MessageRecorder boxes;
  headsim::Pty pty;
  TDcComPort port;
  int opens = 0;
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    // Numbers 5 and 6 lead to the same terminal, so a test can change the port number in the
    // settings window and the re-open still finds a device.
    TComPortMap::Instance().SetPath(5, pty.SlavePath());
    TComPortMap::Instance().SetPath(6, pty.SlavePath());
    port.SetPort(5);
    port.SetRaiseErrors(false); // a terminal takes no parity
    port.SetBaudRate(br57600);
    port.SetDataBits(7);
    port.SetParity(prEven);
    port.FlowControl().ControlRts = rtsToggle;
    port.FlowControl().OutDsrFlow = true;
    port.OnOpen = [this](QObject *) { ++opens; };
    port.OnRxMsg = [](QObject *, const std::string &) {};
  }
};

TEST_F(PortWindows, SettingsWindowShowsThePortAndCopiesBackOnlyOnOk) {
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  // The handler is set up before ShowSettings, which does not return until the dialog is closed.
  // The same order is needed for each modal window here.
  WhenModal<TCommFrm>([](TCommFrm *f) {
    EXPECT_EQ(f->windowTitle(), "Communication Settings");
    EXPECT_EQ(f->edComPort->value(), 5);
    EXPECT_EQ(f->cbBaudRate->currentText(), "57600");
    EXPECT_EQ(f->cbDataBits->currentText(), "7");
    EXPECT_EQ(f->cbParity->currentText(), "Even");
    EXPECT_EQ(f->rgRts->ItemIndex(), rtsToggle);
    EXPECT_TRUE(f->ckDsr->isChecked());
    // These edits differ from the port's values, so the unchanged port after Cancel shows that
    // nothing was copied back.
    f->edComPort->setValue(6);
    f->cbBaudRate->setCurrentIndex(br115200);
    f->sbClearAll->click();
    f->Button2->click(); // Cancel
  });
  EXPECT_FALSE(port.ShowSettings());
  EXPECT_EQ(port.Port(), 5u);
  EXPECT_EQ(port.BaudRate(), br57600);

  WhenModal<TCommFrm>([](TCommFrm *f) {
    f->edComPort->setValue(6);
    f->cbBaudRate->setCurrentIndex(br115200);
    f->cbStopBits->setCurrentIndex(sbTwoStopBits);
    // Text that is no number does not stop OK: the other fields are still taken, and the user rate
    // reads 115200 afterwards.
    f->meUserBaud->setText("abc");
    // Clearing must come before the XON/XOFF shortcut, or it would untick the two boxes just set.
    // It also removes the RTS toggle and DSR flow from SetUp.
    f->sbClearAll->click();
    f->sbSwXonXoff->click();
    f->Button1->click(); // OK
  });
  // The count already includes the opening at the top of the test, so only the difference shows
  // the re-open.
  const int before = opens;
  EXPECT_TRUE(port.ShowSettings());
  EXPECT_EQ(port.Port(), 6u);
  EXPECT_EQ(port.BaudRate(), br115200);
  EXPECT_EQ(port.StopBits(), sbTwoStopBits);
  EXPECT_EQ(port.DataBits(), 7);
  EXPECT_EQ(port.BaudRateUser(), 115200u); // not a number
  EXPECT_EQ(port.FlowControl().ControlRts, rtsDisable);
  EXPECT_FALSE(port.FlowControl().OutDsrFlow);
  EXPECT_TRUE(port.FlowControl().XonXoffOut && port.FlowControl().XonXoffIn);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(opens, before + 1); // re-opened once
}

// Typed keys in the number boxes of the port settings and of the card line's
// setup: a minus is never dropped to leave a positive number, and a number
// beyond a box's limits is refused whole when OK takes the settings.
TEST_F(PortWindows, NumberBoxesTakeOnlyANumberWithinTheirLimits) {
  using testing_support::CheckIntegerBox;
  // Through the settings window of the port, OK pressed with the mouse.
  const auto settings = [this](QWidget *(*box)(TCommFrm *), uint32_t (*taken)(const TDcComPort &)) {
    // Returns a callable that runs one whole round: open the window, type into the chosen box,
    // press OK and read the value the port now holds. The port stays closed in this test, so a
    // number with no path, such as 9, can be taken without opening a device.
    return [this, box, taken](const std::function<void(QWidget *)> &type) {
      WhenModal<TCommFrm>([&](TCommFrm *f) {
        type(box(f));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
      });
      EXPECT_TRUE(port.ShowSettings());
      return int(taken(port));
    };
  };
  // The 5 is the port number from SetUp, the value held before typing. The 2400 and the 3 in the
  // later calls likewise match what is stored just before them.
  CheckIntegerBox({"Comm Port", 9, 300, 5,
                   settings([](TCommFrm *f) -> QWidget * { return f->edComPort; },
                            [](const TDcComPort &p) { return p.Port(); })});
  port.SetBaudRateUser(2400);
  CheckIntegerBox({"User Baud Rate", 4800, 12345678, 2400,
                   settings([](TCommFrm *f) -> QWidget * { return f->meUserBaud; },
                            [](const TDcComPort &p) { return p.BaudRateUser(); })});

  TempSettings s;
  const std::string key = "Comms\\Qel_1";
  s.reg.WriteInteger(key, "ComRxSleepTime", 3);
  CheckIntegerBox({"Rx Thread Sleep time", 9, 20, 3, [&](const std::function<void(QWidget *)> &type) {
                     {
                       // The inner block ends the dialog's life before the key is read, since the
                       // form writes its values when it is destroyed.
                       TQelSetupForm d(nullptr, key, &s.reg);
                       d.show();
                       type(d.seRxSleepTime);
                       QTest::mouseClick(d.btnOK, Qt::LeftButton);
                     }
                     return int(s.reg.ReadInteger(key, "ComRxSleepTime", -1));
                   }});
}

TEST_F(PortWindows, DiagnosticWindowShowsTheLinesWhileItIsOpen) {
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  QStringList seen;
  QString caption;
  // Caption and lines are copied out while the window exists, because it is gone once
  // ShowDiagnostic returns. The wait is needed as the bytes arrive through the port some time
  // after the write.
  WhenModal<TfrmComDiag>([&](TfrmComDiag *d) {
    caption = d->windowTitle();
    pty.Write("$GPGGA,1\nnext\n");
    WaitFor([&] { return d->Lines().size() >= 2; });
    seen = d->Lines();
    d->close();
  });
  port.ShowDiagnostic();
  // The caption is built from the port's own settings: number 5, 57600 baud, 7 data bits, even
  // parity and 1 stop bit.
  EXPECT_EQ(caption, "Diagnostic [COM5:57600,7,Even,1]");
  EXPECT_EQ(seen, (QStringList{"$GPGGA,1", "next"}));
  EXPECT_EQ(port.DiagWindow(), nullptr);
}

// Each form lives in its own block because the key is written on destruction, and only if the
// dialog was accepted. Checks on the key therefore come after the closing brace.
TEST(QelSetupForm, LoadsTheKeyAndStoresItWhenReleasedAfterOk) {
  TempSettings s;
  const std::string key = "Comms\\Qel_1";
  s.reg.WriteBool(key, "ComUseEventChar", true);
  {
    // Missing values show their defaults; Cancel stores nothing.
    TQelSetupForm d(nullptr, key, &s.reg);
    d.show();
    EXPECT_EQ(LayoutFaults(&d), std::vector<std::string>{});
    EXPECT_EQ(d.cmbComBaud->currentText(), "115200");
    EXPECT_EQ(d.seRxSleepTime->value(), 1);
    EXPECT_FALSE(d.cbComV3Mode->isChecked());
    // The key holds true for this value, yet the box is shown unticked and disabled.
    EXPECT_FALSE(d.cbUseEventChar->isChecked());
    EXPECT_FALSE(d.cbUseEventChar->isEnabled());
    d.cmbComBaud->setCurrentIndex(br9600);
    d.reject();
  }
  EXPECT_FALSE(s.reg.ValueExists(key, "Baud"));
  {
    TQelSetupForm d(nullptr, key, &s.reg);
    d.cmbComBaud->setCurrentIndex(br256000);
    d.cbComV3Mode->setChecked(true);
    d.seRxSleepTime->setValue(7);
    d.accept();
    // The caller's correction after OK is what the key receives.
    d.cmbComBaud->setCurrentIndex(d.cmbComBaud->findText("115200"));
  }
  // The byte stored is the enum value, not the rate, and it comes from the choice made after
  // accept, not from the 256000 picked before it.
  EXPECT_EQ(s.reg.ReadByte(key, "Baud", 0), br115200);
  EXPECT_TRUE(s.reg.ReadBool(key, "ComV3Mode", false));
  EXPECT_EQ(s.reg.ReadInteger(key, "ComRxSleepTime", 0), 7);
  EXPECT_TRUE(s.reg.ValueExists(key, "ComUseEventChar"));
  // The default passed is true, so reading false proves that the stored true was overwritten and
  // not merely removed.
  EXPECT_FALSE(s.reg.ReadBool(key, "ComUseEventChar", true));
}
