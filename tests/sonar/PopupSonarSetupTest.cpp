/*
 * Checks the head's setup, sub-bottom setup, configuration and frequency popups against a
 * simulated head. In most tests the node opens the popup through its factory, an edit goes from
 * the control into the node's parameters or tables, and a flush hands what is pending to the head.
 * Changes made in the node or arriving from the head have to show in the open popup as well. The
 * configuration popup differs in that its edits wait for Save, which checks the cells, writes the
 * settings and reloads the node.
 */
#include "sonar/popups/PopupSonarSetup.h"
#include "sonar/popups/PopupSonarConfig.h"
#include "sonar/popups/PopupSonarFrequency.h"

#include "DecimalBoxTyping.h"
#include "IntBoxTyping.h"
#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarFixtures.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/HeadControls.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/SonarPopupFactory.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace popup_test;
using namespace sonar_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// A brought-up node (master unless asked otherwise) and the plot that owns
// its popups.
struct HeadPopupRig {
  // Declared first and so destroyed last: the window goes before the node, taking the plot with
  // it.
  Rig<> rig;
  PopupHost host;
  // Owned by the window through Qt's parent link, so it is not deleted here.
  TSonPlot *plot = new TSonPlot(&host.window);
  explicit HeadPopupRig(bool master = true) {
    // Priority 0 makes the node come up without mastership. It is written before BringUp() so that
    // the store already holds it when the node starts.
    if (!master) rig.settings.reg.WriteInteger("Sonar", "Priority", 0);
    rig.BringUp();
    plot->setGeometry(0, 0, 600, 500);
    plot->show();
    // The node needs both the owner and the factory before the first ShowPopup(), which uses them
    // to build the form.
    rig.node->OwnerControl = plot;
    rig.node->PopupFactory = MakeSonarPopup;
  }
  TConSonar &node() { return *rig.node; }
  // Opened by the node, as the window's commands do.
  template <class T> T *Open(QPointer<T> &form) {
    // A type not named in the chain falls through to Frequency. A new popup class therefore needs
    // its own branch, or the cast below finds a form of the wrong class and yields null.
    const TSonarPopupKind kind = std::is_same_v<T, TfrmPopupSonarSetup>      ? TSonarPopupKind::Setup
                                 : std::is_same_v<T, TfrmPopupSonarSBPSetup> ? TSonarPopupKind::SBPSetup
                                 : std::is_same_v<T, TfrmPopupSonarConfig>   ? TSonarPopupKind::Config
                                                                             : TSonarPopupKind::Frequency;
    node().ShowPopup(kind, true);
    // The node keeps the popup; form only watches it and turns null when it is deleted.
    form = qobject_cast<T *>(node().Popup(kind));
    return form;
  }
  // Shifts the wanted bit down to position 0 and masks the rest: for bit 3, a word of 0x0008 gives
  // 1.
  bool Bit(int bit) { return (node().Params().HeadControls() >> bit) & 1; }
  bool Bit2(int bit) { return (node().Params().HeadControls2() >> bit) & 1; }
};

// Deriving from the rig as well lets the tests use its members directly. The default argument
// applies, so these tests run on a master node.
struct HeadPopup : ::testing::Test, HeadPopupRig {};

// The Frequency pop-up of a digital head: the band panel with the head's
// band (670 to 680 kHz), ready to send, laid out whole.
void ExpectDigitalBand(TfrmPopupSonarFrequency *p) {
  EXPECT_TRUE(p->panUlSonar->isVisible());
  EXPECT_FALSE(p->panChirp->isVisible());
  EXPECT_EQ(p->seCh1Start->value(), 670);
  EXPECT_EQ(p->seCh1End->value(), 680);
  EXPECT_TRUE(p->butCh1Send->isEnabled());
  EXPECT_EQ(LayoutFaults(p), Faults{});
}

} // namespace

TEST_F(HeadPopup, SetupBoxesSwitchTheirHeadControlBits) {
  // Without service mode the transmit and sensor boxes are disabled, and the check that each box
  // is enabled would stop the test.
  rig.globals.SetServiceMode(true);
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = Open(form);
  // The second field picks the control word: false for HeadControls, true for HeadControls2. Bit 1
  // of the second word, for example, belongs to chkSendDetects.
  struct Case {
    THeadBitCheckbox *box;
    bool second;
    int bit;
  } cases[] = {{p->chk8Bit, false, 0},    {p->chkInvert, false, 3},     {p->chkIgnoreSensor, false, 15},
               {p->chkXmitOff, false, 5}, {p->chkSendDetects, true, 1}, {p->chkFlyback, true, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    ASSERT_TRUE(c.box->isEnabled());
    // The starting state is read, not assumed, so each case works from a set or a clear bit alike:
    // one click has to invert it and the next has to bring it back.
    const bool before = c.second ? Bit2(c.bit) : Bit(c.bit);
    EXPECT_EQ(c.box->isChecked(), before);
    Click(c.box);
    EXPECT_EQ(c.second ? Bit2(c.bit) : Bit(c.bit), !before);
    EXPECT_EQ(c.box->isChecked(), !before);
    EXPECT_TRUE(node().Pending().Params) << "handed to the head";
    rig.Flush();
    Click(c.box);
    EXPECT_EQ(c.second ? Bit2(c.bit) : Bit(c.bit), before);
  }
  // A change made elsewhere shows.
  node().HeadControlsProp()->SetBit(3, !p->chkInvert->isChecked());
  EXPECT_EQ(p->chkInvert->isChecked(), Bit(3));
}

TEST_F(HeadPopup, SetupLockoutIsMetresWithinItsLimitsAndFollowsTheChannel) {
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = Open(form);
  EnterInto(p->seLockout, QStringLiteral("0.25"));
  // The box is in metres and the node keeps millimetres, so 0.25 becomes 250.
  EXPECT_EQ(node().GetLockout(0), 250);
  // Clears what the accepted edit left pending. Otherwise the checks below could not tell that a
  // refused entry queues nothing.
  rig.Flush();
  // Beyond 0.1 .. 30 m, typed key by key and finished either way: refused
  // whole, the lockout in force shows again and nothing goes to the head.
  for (const char *typed : {"45", "0.05", "-5", "-0.5", "999"})
    for (Qt::Key end : {Qt::Key_Return, Qt::Key_Tab}) {
      SCOPED_TRACE(typed);
      testing_support::TypeOver(p->seLockout, QString::fromLatin1(typed));
      QTest::keyClick(p->seLockout, end);
      EXPECT_EQ(node().GetLockout(0), 250);
      EXPECT_EQ(p->seLockout->text(), QStringLiteral("0.25"));
      EXPECT_FALSE(node().Pending().Params);
      EXPECT_TRUE(rig.Flush().empty());
    }
  EnterInto(p->seLockout, QStringLiteral("30"));
  // The upper limit itself is accepted: 30 m is stored as 30000.
  EXPECT_EQ(node().GetLockout(0), 30000);
  // The other channel has its own lockout.
  node().SingleFrequency = false;
  // true selects channel 1, whose lockout has not been set yet. The box shows that 0 although 0
  // lies below what may be typed.
  node().SetFrequency(true);
  EXPECT_EQ(p->seLockout->text(), QStringLiteral("0"));
  EnterInto(p->seLockout, QStringLiteral("1.5"));
  EXPECT_EQ(node().GetLockout(1), 1500);
  // Back on channel 0 the box shows its 30 again, so the 1.5 typed for channel 1 did not overwrite
  // it.
  node().SetFrequency(false);
  EXPECT_EQ(p->seLockout->text(), QStringLiteral("30"));
}

TEST_F(HeadPopup, SetupUnitsScreenLockAndBins) {
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = Open(form);
  EXPECT_EQ(p->cbUnits->currentIndex(), node().RangeUnits());
  Choose(p->cbUnits, 1);
  EXPECT_EQ(node().RangeUnits(), 1);
  Click(p->chkScreenLock);
  EXPECT_TRUE(node().ScreenLock);
  node().SetPlotBins(321);
  // The expected text comes from the parameters and not from 321, because the label has to show
  // the bins the record really holds after the call.
  EXPECT_EQ(p->spBins->GetCaption(), QString::number(node().Params().Bins())) << "the record's bins follow the node";
  EXPECT_EQ(p->panDataBins->GetCaption(), QStringLiteral("0"));
  ReplyFields f;
  // This label counts the data bytes of the last reply, so it stands at 0 until the scan with 64
  // bytes arrives and the popups are refreshed.
  f.dataBytes = 64;
  rig.FromHead(ScanReply(f));
  node().RefreshPopups();
  EXPECT_EQ(p->panDataBins->GetCaption(), QStringLiteral("64"));
}

TEST(SetupPopup, EnablesFollowMastershipAndServiceMode) {
  // Service mode adds the transmit and sensor boxes for a master only. The last row has service
  // mode without mastership, and there everything checked stays disabled.
  struct Case {
    bool master, service;
    bool basic, invert, xmit, sensor;
  } cases[] = {{true, false, true, true, false, false},
               {true, true, true, true, true, true},
               {false, true, false, false, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.master << c.service);
    HeadPopupRig fx(c.master);
    // Set before the popup opens, so the boxes get their enabled state from it at the first fill.
    fx.rig.globals.SetServiceMode(c.service);
    ASSERT_EQ(fx.node().IsMaster(), c.master);
    QPointer<TfrmPopupSonarSetup> form;
    TfrmPopupSonarSetup *p = fx.Open(form);
    for (QWidget *w :
         std::initializer_list<QWidget *>{p->chk8Bit, p->chkSendDetects, p->chkScreenLock, p->seLockout, p->cbUnits})
      EXPECT_EQ(w->isEnabled(), c.basic) << w->objectName().toStdString();
    EXPECT_EQ(p->chkInvert->isEnabled(), c.invert);
    EXPECT_EQ(p->chkFlyback->isEnabled(), c.invert);
    EXPECT_EQ(p->chkXmitOff->isEnabled(), c.xmit);
    EXPECT_EQ(p->chkIgnoreSensor->isEnabled(), c.sensor);
    EXPECT_EQ(p->chkMotorOff->isEnabled(), c.sensor);
    // Hidden whatever the case: in the second row this box is enabled and still must not be
    // visible.
    EXPECT_FALSE(p->chkMotorOff->isVisible());
    EXPECT_FALSE(p->chkStareLL->isVisible());
    EXPECT_FALSE(p->chkFrequency->isVisible());
  }
}

TEST(SidescanSetupPopup, InvertFlybackAndSensorStayOffForASidescan) {
  Rig<TConSidescan> rig;
  rig.BringUp();
  // Service mode and mastership are both given, so the head being a sidescan is the only thing
  // left that can disable the boxes below.
  rig.globals.SetServiceMode(true);
  PopupHost host;
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = host.Open(rig.node.get(), form);
  ASSERT_TRUE(rig.node->IsMaster());
  EXPECT_TRUE(p->chk8Bit->isEnabled());
  EXPECT_TRUE(p->chkXmitOff->isEnabled());
  for (QWidget *w :
       std::initializer_list<QWidget *>{p->chkInvert, p->chkFlyback, p->chkIgnoreSensor, p->chkMotorOff, p->chkStareLL})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(HeadPopup, SetupAutomaticRangeNeedsTwoProcessorsAndSwitchesThePlot) {
  plot->SetAutoMode(true);
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = Open(form);
  // Overwrites the processor count the form works with, so the result does not depend on the
  // machine running the test. UpdateFromNode() then works out the box again.
  p->ProcessorCount = 1;
  p->UpdateFromNode();
  EXPECT_FALSE(p->AutoModeCheckBox->isEnabled());
  EXPECT_FALSE(p->AutoModeCheckBox->isChecked());
  // The box is cleared by the form and not by the operator, so that must not be passed on as a
  // choice.
  EXPECT_TRUE(plot->AutoMode()) << "the plot keeps its mode";
  p->ProcessorCount = 4;
  // This time the node starts the refresh, which shows that it reaches the form already open.
  node().RefreshSetupForms();
  EXPECT_TRUE(p->AutoModeCheckBox->isEnabled());
  EXPECT_TRUE(p->AutoModeCheckBox->isChecked());
  Click(p->AutoModeCheckBox);
  EXPECT_FALSE(plot->AutoMode());
}

TEST_F(HeadPopup, SetupShowsWholeAndHidesWhatIsHidden) {
  QPointer<TfrmPopupSonarSetup> form;
  TfrmPopupSonarSetup *p = Open(form);
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // The lockout and the bins are drawn where their controls are.
  const QImage pic = Grab(p);
  // The top left pixel has the highlight colour of the label's edge, which shows that the label is
  // drawn at its own position.
  EXPECT_EQ(PopupPixel(pic, p, p->spBins, QPoint(0, 0)), TPanel::BtnHighlight().rgb());
  // A drawn box would give the point inside it another colour than the corner. Equal pixels mean
  // plain background.
  EXPECT_EQ(pic.pixel(p->chkMotorOff->mapTo(p, QPoint(6, 6))), pic.pixel(p->chkMotorOff->mapTo(p, QPoint(1, 1))))
      << "the hidden box is not drawn";
}

// ---------------------------------------------------------------------------

TEST_F(HeadPopup, SBPCaptionsSayWhatTheBoxesChoose) {
  QPointer<TfrmPopupSonarSBPSetup> form;
  TfrmPopupSonarSBPSetup *p = Open(form);
  // 0xC0 is bits 6 and 7 of the first word. Clearing them gives the table a known start, and as
  // the form is already open its captions have to follow.
  node().HeadControlsProp()->SetWord(node().Params().HeadControls() & ~uint16_t(0xC0));
  // The rows build on each other, so their order matters; the first clicks nothing and checks the
  // start. The detect caption reads "HF Det" when either channel 2 is chosen, as in the third row,
  // or detects are forced to it, as in the last two.
  struct Step {
    THeadBitCheckbox *click;
    const char *dual, *chan2, *det;
    bool bit6, bit7, det2;
  } steps[] = {
      {nullptr, "HF or LF", "Ch1 LF", "LF Det", false, false, false},
      {p->cb_Dual, "HF + LF", "Ch1 LF", "LF Det", true, false, false},
      {p->cb_Chan2, "HF + LF", "Ch2 HF", "HF Det", true, true, false},
      {p->cb_Chan2, "HF + LF", "Ch1 LF", "LF Det", true, false, false},
      {p->cb_Ctl2_ForceCh2Detects, "HF + LF", "Ch1 LF", "HF Det", true, false, true},
      {p->cb_Dual, "HF or LF", "Ch1 LF", "HF Det", false, false, true},
  };
  for (const Step &s : steps) {
    if (s.click) Click(s.click);
    SCOPED_TRACE(s.dual);
    EXPECT_EQ(p->cb_Dual->text(), QString::fromUtf8(s.dual));
    EXPECT_EQ(p->cb_Chan2->text(), QString::fromUtf8(s.chan2));
    EXPECT_EQ(p->cb_Ctl2_ForceCh2Detects->text(), QString::fromUtf8(s.det));
    EXPECT_EQ(Bit(6), s.bit6);
    EXPECT_EQ(Bit(7), s.bit7);
    EXPECT_EQ(Bit2(7), s.det2);
  }
  EXPECT_EQ(LayoutFaults(p), Faults{});
  const QImage pic = Grab(p);
  // The middle of the button is compared with the form's bottom right corner, so equal colours
  // would mean that the button was not drawn.
  EXPECT_NE(PopupPixel(pic, p, p->btnOK, p->btnOK->rect().center()), pic.pixel(p->width() - 4, p->height() - 4));
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
}

// ---------------------------------------------------------------------------

TEST_F(HeadPopup, ConfigShowsTheTablesAndSavesThemAndTheSortedRanges) {
  // Stored before the popup opens, so that the edit has a name to show.
  node().SetFrequencyStr(0, "High");
  QPointer<TfrmPopupSonarConfig> form;
  TfrmPopupSonarConfig *p = Open(form);
  EXPECT_EQ(p->edFreqStr0->text(), QStringLiteral("High"));
  EXPECT_EQ(p->seMaxBins->value(), 800);
  EXPECT_EQ(p->seMinADI->value(), 10);
  // Cell() takes the row and then the column, and column n holds table entry n - 1. Cell(0, 1) is
  // therefore the first step and Cell(1, 2) the second number of bins per metre.
  EXPECT_EQ(p->grRes->Cell(0, 1), QStringLiteral("32"));
  EXPECT_EQ(p->grRes->Cell(1, 2), QStringLiteral("50"));
  EXPECT_EQ(p->grTxPulse->Cell(0, 4), QStringLiteral("5"));
  ASSERT_EQ(p->tsRanges->rowCount(), 4);
  EXPECT_EQ(p->tsRanges->item(3, 0)->text(), QStringLiteral("500"));

  // Reads the column afresh at each call, since every edit can move the rows.
  auto column = [&] {
    QStringList out;
    for (int r = 0; r < p->tsRanges->rowCount(); ++r) out << p->tsRanges->item(r, 0)->text();
    return out;
  };
  // A new list typed as 500, 50, 100: each edit sorts the column.
  p->tsRanges->selectAll();
  // Triggers the menu's action directly, without opening the menu. It deletes the selected rows,
  // here the whole list.
  p->pmDeleteRange->trigger();
  ASSERT_EQ(p->tsRanges->rowCount(), 0);
  for (const char *typed : {"500", "50", "100"}) {
    QTest::keyClick(p->tsRanges, Qt::Key_Insert);
    // The new row has to be on top, because the text is then set in row 0. With 50 and 500
    // present, the blank row takes 100 and the sort moves it between them.
    ASSERT_EQ(p->tsRanges->currentRow(), 0);
    p->tsRanges->item(0, 0)->setText(QString::fromUtf8(typed));
  }
  EXPECT_EQ(column(), (QStringList{"50", "100", "500"}));
  // A row inserted and left blank sorts after the numbers; 0 and negative
  // values sort as numbers.
  QTest::keyClick(p->tsRanges, Qt::Key_Insert);
  // Two blank rows now stand above the numbers. One takes -20 and the other sinks to the end,
  // where it stays for the rest of the test.
  QTest::keyClick(p->tsRanges, Qt::Key_Insert);
  p->tsRanges->item(0, 0)->setText(QStringLiteral("-20"));
  EXPECT_EQ(column(), (QStringList{"-20", "50", "100", "500", ""}));
  QTest::keyClick(p->tsRanges, Qt::Key_Insert);
  p->tsRanges->item(0, 0)->setText(QStringLiteral("0"));
  EXPECT_EQ(column(), (QStringList{"-20", "0", "50", "100", "500", ""}));

  p->edFreqStr1->setText(QStringLiteral("Low"));
  p->grRes->SetCell(0, 1, QStringLiteral("64"));
  p->grRes->SetCell(1, 1, QString()); // empty: kept, and shown again after the save
  p->grTxPulse->SetCell(0, 2, QStringLiteral("300"));
  EnterInto(p->seMaxBins, QStringLiteral("1000"));
  EnterInto(p->seMinADI, QStringLiteral("20"));
  p->btnSave->click();

  // The grid still holds -20, 0, 50, 100, 500 and a blank at this point. Only positive numbers are
  // written, already in rising order.
  EXPECT_EQ(rig.settings.reg.ReadString("Sonar", "RangesDM", ""), "50,100,500") << "0, negatives and blanks dropped";
  EXPECT_TRUE(node().Active()) << "switched on again";
  EXPECT_EQ(node().Ranges(), (std::vector<int32_t>{50, 100, 500})) << "reloaded";
  EXPECT_EQ(node().GetFrequencyStr(1), "Low");
  // Only the first entry was edited, from 32 to 64; the other three have to come through the save
  // unchanged.
  EXPECT_EQ(node().Tables().Steps, (std::array<uint16_t, 4>{64, 16, 8, 4}));
  // The first cell was emptied, and the entry behind it keeps its 25 instead of turning to 0.
  EXPECT_EQ(node().Tables().BinsPerMetre, (std::array<uint16_t, 4>{25, 50, 100, 200}));
  EXPECT_EQ(node().Tables().AdInterval, (std::array<uint16_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(node().Tables().TxPulse, (std::array<uint16_t, 4>{10, 300, 20, 5}));
  EXPECT_EQ(node().Tables().MaxBins, 1000);
  EXPECT_EQ(node().Tables().MinADInterval, 20);
  EXPECT_EQ(rig.settings.reg.ReadString("Sonar", "FrequencyStr", ""), "High,Low");
  EXPECT_EQ(p->grRes->Cell(1, 1), QStringLiteral("25")) << "the cells show the values in force";
}

// Numbers typed into the table cells that an entry cannot hold (0..65535)
// refuse the save by the cell's name: nothing reaches the node or the
// settings, and the next good save takes everything.
TEST_F(HeadPopup, ConfigRefusesTableCellsBeyondTheirRangeByName) {
  QPointer<TfrmPopupSonarConfig> form;
  TfrmPopupSonarConfig *p = Open(form);
  // A copy, because the comparison after each refused save needs the tables as they were before
  // it.
  const TConBasicSonar::TResolutionTables before = node().Tables();
  const std::string rangesBefore = rig.settings.reg.ReadString("Sonar", "RangesDM", "");
  // Collects the messages that Save raises, so that their number and text can be checked.
  testing_support::MessageRecorder boxes;
  struct Case {
    TCfgGrid *grid;
    int row, col;
    const char *keys;
    std::string message;
  };
  // The message joins the row's name and the column's name: row 1, column 1 of the first grid is
  // "BPM Low". 65536 is the first number above what an entry of 16 bits can hold.
  const Case cases[] = {{p->grRes, 1, 1, "-5", "BPM Low: -5 is outside 0 .. 65535"},
                        {p->grRes, 1, 2, "99999", "BPM Medium: 99999 is outside 0 .. 65535"},
                        {p->grRes, 2, 4, "65536", "ADI Ult: 65536 is outside 0 .. 65535"},
                        {p->grTxPulse, 0, 1, "-3", "TxPulse Min: -3 is outside 0 .. 65535"}};
  for (const Case &c : cases) {
    // Kept so that the cell can be put back at the end of the round. Each case then has just one
    // bad cell, and the message can only be about that one.
    const QString held = c.grid->Cell(c.row, c.col);
    QWidget *box = testing_support::OpenCellEditor(c.grid, c.row, c.col);
    ASSERT_NE(box, nullptr) << c.keys;
    testing_support::TypeOver(box, QString::fromUtf8(c.keys));
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor's text reaches the cell
    // The grid takes the bad text as typed; the refusal comes with Save and not while editing.
    ASSERT_EQ(c.grid->Cell(c.row, c.col), QString::fromUtf8(c.keys));
    boxes.messages.clear();
    Click(p->btnSave);
    ASSERT_EQ(boxes.messages.size(), 1u) << c.keys;
    EXPECT_EQ(boxes.messages[0].text.toStdString(), c.message);
    EXPECT_EQ(node().Tables(), before) << c.message;
    EXPECT_EQ(rig.settings.reg.ReadString("Sonar", "RangesDM", ""), rangesBefore);
    // SetCell() puts the old text straight back without going through an editor, so the next round
    // starts from a grid that can be saved.
    c.grid->SetCell(c.row, c.col, held);
  }
  QWidget *box = testing_support::OpenCellEditor(p->grRes, 1, 1);
  ASSERT_NE(box, nullptr);
  testing_support::TypeOver(box, QStringLiteral("30"));
  QTest::keyClick(box, Qt::Key_Return);
  QCoreApplication::processEvents();
  boxes.messages.clear();
  Click(p->btnSave);
  EXPECT_TRUE(boxes.messages.empty());
  // Column 1 is entry 0. The 30 gets through because no refused text is left in the grids.
  EXPECT_EQ(node().Tables().BinsPerMetre[0], 30);
}

TEST_F(HeadPopup, ConfigDeletesTheSelectedRangesOnly) {
  QPointer<TfrmPopupSonarConfig> form;
  TfrmPopupSonarConfig *p = Open(form);
  p->tsRanges->clearSelection();
  EXPECT_EQ(p->tsRanges->contextMenuPolicy(), Qt::CustomContextMenu);
  // Raises the signal a right click would. The handler decides from the selection whether the
  // delete action is enabled, so it has to run again after each change of selection.
  emit p->tsRanges->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(p->pmDeleteRange->isEnabled()) << "nothing selected";
  p->pmRange->hide();
  p->tsRanges->selectRow(1);
  // Adds row 3 to the selection through the model, because selectRow() would replace row 1. Of 50,
  // 100, 200 and 500 the rows with 100 and 500 are then selected.
  p->tsRanges->selectionModel()->select(p->tsRanges->model()->index(3, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  emit p->tsRanges->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(p->pmDeleteRange->isEnabled());
  p->pmRange->hide();
  p->pmDeleteRange->trigger();
  ASSERT_EQ(p->tsRanges->rowCount(), 2);
  EXPECT_EQ(p->tsRanges->item(0, 0)->text(), QStringLiteral("50"));
  EXPECT_EQ(p->tsRanges->item(1, 0)->text(), QStringLiteral("200"));
  EXPECT_EQ(node().Ranges().size(), 4u) << "nothing reaches the node before Save";
  EXPECT_EQ(LayoutFaults(p), Faults{});
  const QImage pic = Grab(p);
  // A centre pixel in the caption colour would mean that the form's title bar covers the grid.
  EXPECT_NE(PopupPixel(pic, p, p->grRes, QPoint(p->grRes->width() / 2, p->grRes->height() / 2)),
            TfrmChildForm::ActiveCaptionColour().rgb());
}

TEST(ConfigPopup, SaveNeedsASettingsStore) {
  // This node is built bare, with no settings attached, unlike the one in the rig.
  TConSonar node;
  PopupHost host;
  QPointer<TfrmPopupSonarConfig> form;
  TfrmPopupSonarConfig *p = host.Open(&node, form);
  p->edFreqStr0->setText(QStringLiteral("X"));
  p->btnSave->click();
  // Save gives up as a whole without a store: the name typed into the edit does not reach the node
  // either.
  EXPECT_EQ(node.GetFrequencyStr(0), "");
}

// ---------------------------------------------------------------------------

TEST_F(HeadPopup, FrequencyOfADigitalHeadSendsTheBandAsItsConfiguration) {
  ASSERT_TRUE(node().IsDigitalSonar);
  QPointer<TfrmPopupSonarFrequency> form;
  TfrmPopupSonarFrequency *p = Open(form);
  ExpectDigitalBand(p);

  EnterInto(p->seCh1Start, QStringLiteral("650"));
  EnterInto(p->seCh1End, QStringLiteral("705"));
  // The configuration is changed in place by the send, so a copy is needed to compare it byte by
  // byte.
  std::array<uint8_t, 250> before{};
  std::copy_n(node().UserCfg().begin(), 250, before.begin());
  // Sends off whatever is still pending, so that what is found in the link later was queued by the
  // button.
  rig.Flush();
  p->butCh1Send->click();
  // Exactly the two bands changed.
  std::array<uint8_t, 250> after{};
  std::copy_n(node().UserCfg().begin(), 250, after.begin());
  for (size_t i = 0; i < 250; ++i) {
    // Each band is two little-endian numbers of 4 bytes, start and then end: bytes 47 to 54 and
    // bytes 76 to 83. Any change outside these would spoil other settings of the head.
    const bool band = (i >= 47 && i < 55) || (i >= 76 && i < 84);
    if (!band) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // The edits are in kHz and the configuration holds Hz, so 650 is stored as 650000. Both bands
  // get the same limits.
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(after), 76), 650000u);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(after), 80), 705000u);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(after), 47), 650000u);
  EXPECT_EQ(GetLE<uint32_t>(ByteSpan(after), 51), 705000u);
  // Empties the link's record before flushing and returns a copy, so sent holds just the messages
  // of this flush.
  const std::vector<TConMsg> sent = [&] {
    rig.link.received.clear();
    node().FlushPending();
    return rig.link.received;
  }();
  const auto cfg = std::find_if(sent.begin(), sent.end(), [](const TConMsg &m) { return m.Type() == mtBBUserData; });
  ASSERT_NE(cfg, sent.end()) << "the configuration goes back to the head";
  // The message body has the layout of the stored configuration, so the band's start is at offset
  // 76 there too.
  EXPECT_EQ(GetLE<uint32_t>(cfg->Body(), 76), 650000u);
}

// Left open at the last run, the popup opens again before the head has
// said what it is: once the head answers, it is of the head's kind, with
// the head's band.
TEST(HeadPopupBeforeTheHead, FrequencyTakesTheKindTheHeadAnswersWith) {
  Rig<> rig;
  PopupHost host;
  auto *plot = new TSonPlot(&host.window);
  plot->setGeometry(0, 0, 600, 500);
  plot->show();
  rig.node->OwnerControl = plot;
  rig.node->PopupFactory = MakeSonarPopup;
  // Only switches the node on. No reply has been fed in yet, so the kind of head is still unknown
  // when the popup opens.
  rig.node->SetActive(true);
  rig.node->ShowPopup(TSonarPopupKind::Frequency, true);
  // The same form is used before and after the replies: it has to change its panels in place. A
  // form replaced by a new one would leave this pointer null.
  QPointer<TfrmPopupSonarFrequency> p = qobject_cast<TfrmPopupSonarFrequency *>(rig.node->Popup(TSonarPopupKind::Frequency));
  ASSERT_TRUE(p);
  ASSERT_FALSE(rig.node->IsDigitalSonar);
  EXPECT_TRUE(p->panChirp->isVisible());

  rig.FromHead(rig.head.VersionReply());
  rig.FromHead(rig.head.UserCfgReply());
  ASSERT_TRUE(rig.node->IsDigitalSonar);
  ExpectDigitalBand(p);

  // A band the operator typed and has not sent stays through the next
  // configuration the head sends.
  EnterInto(p->seCh1Start, QStringLiteral("650"));
  rig.FromHead(rig.head.UserCfgReply());
  EXPECT_EQ(p->seCh1Start->value(), 650);
}

TEST_F(HeadPopup, FrequencyOfAnEmptyBandCannotBeSent) {
  std::array<uint8_t, 250> cfg{};
  std::copy_n(node().UserCfg().begin(), 250, cfg.begin());
  // Offset 80 is the end of the band. With 0 there the band is empty, while the rest of the
  // configuration stays as the head sent it.
  StoreLE<uint32_t>(MutableByteSpan(cfg), 80, 0);
  node().Payload = cfg;
  QPointer<TfrmPopupSonarFrequency> form;
  TfrmPopupSonarFrequency *p = Open(form);
  EXPECT_FALSE(p->butCh1Send->isEnabled());
}

TEST_F(HeadPopup, FrequencyOfAnAnalogueHeadShowsOnlyTheDeviation) {
  // The flags are set by hand and before the popup opens, since the form chooses its panel from
  // them.
  node().IsDigitalSonar = false;
  node().IsV4SonarBoard = true;
  // The channel's base frequencies: 325 kHz out, 330 in.
  StoreLE<uint16_t>(MutableByteSpan(node().BBUserRec), kMsgHdrLen + 88, 325);
  // The record includes the message header, so offsets into the body have the header's length
  // added.
  StoreLE<uint16_t>(MutableByteSpan(node().BBUserRec), kMsgHdrLen + 92, 330);
  QPointer<TfrmPopupSonarFrequency> form;
  TfrmPopupSonarFrequency *p = Open(form);
  EXPECT_FALSE(p->panUlSonar->isVisible());
  EXPECT_TRUE(p->panChirp->isVisible());
  EXPECT_EQ(p->spFreqDev->GetCaption(), QStringLiteral("0 kHz"));
  EXPECT_EQ(LayoutFaults(p), Faults{});

  p->tbFreqDev->setValue(-120);
  // 325 - 120 leaves 205 kHz, well above the lower limit, so the value is taken as it is.
  EXPECT_EQ(node().GetFreqDev(0), -120);
  EXPECT_EQ(p->spFreqDev->GetCaption(), QStringLiteral("-120 kHz"));
  // A click at the panel's right end.
  QTest::mouseClick(p->spFreqDev, Qt::LeftButton, {}, QPoint(p->spFreqDev->width() - 3, p->spFreqDev->height() / 2));
  // The right end of the panel steps up by 10, from -120 to -110.
  EXPECT_EQ(node().GetFreqDev(0), -110);
  EXPECT_EQ(p->tbFreqDev->value(), -110) << "the bar follows the spin";
  // The node keeps the transmit frequency at 10 kHz at least.
  p->tbFreqDev->setValue(-1000);
  // The limit follows from the base frequency: 10 - 325 = -315. The node cuts the value, and the
  // bar has to move back from where it was set.
  EXPECT_EQ(node().GetFreqDev(0), -315);
  EXPECT_EQ(p->tbFreqDev->value(), -315);
  p->btnReset->click();
  EXPECT_EQ(node().GetFreqDev(0), 0);
  EXPECT_EQ(p->tbFreqDev->value(), 0);
  // Gives the double click a value other than 0 to clear, as the reset has just zeroed it.
  node().FreqDevProp()->SetValue(200);
  // The ends of the panel are for stepping, so the point has to lie within the caption for the
  // double click to mean zero.
  ASSERT_TRUE(p->spFreqDev->CaptionRect().contains(p->spFreqDev->rect().center()));
  QTest::mouseDClick(p->spFreqDev, Qt::LeftButton, {}, p->spFreqDev->rect().center());
  EXPECT_EQ(node().GetFreqDev(0), 0) << "a double click on the caption zeroes";
}
