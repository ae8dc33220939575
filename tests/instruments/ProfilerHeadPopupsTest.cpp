// The head popups of the profiler node (Setup, Agc, Profiler Config): each
// control's value reaches the node and comes back, limits refuse whole,
// a head that is not master has its mode controls disabled, Config's
// "Save" writes the tables and the range list and "Cancel" discards, and,
// on a pseudo-terminal with the simulated pair, the head receives the
// bytes the Setup popup set.
#include "instruments/profiler/PopupProfilerConfig.h"
#include "instruments/profiler/PopupProfilerHead.h"
#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/ProfilerForm.h"

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgGrid.h"
#include "heads/controls/HeadControls.h"
#include "sonar/node/SonarParamRec.h"
#include "sonar/popups/RangeListGrid.h"
#include "tests/instruments/ProfilerWindowRig.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/support/DecimalBoxTyping.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// A node with its block and settings, and a window for its popups.
struct PrfHeadPopupRig {
  // Members are destroyed in reverse order, so the node goes first, while the window, globals and
  // settings it was given pointers to still exist.
  testing_support::TempSettings settings;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  QWidget window;
  TConProfiler node;
  PrfHeadPopupRig() {
    globals.SetVOS(1500);
    window.resize(700, 500);
    node.DisplayControl = &window;
    node.OnMakePopup = MakeProfilerNodePopup;
    node.SetRegCtrl(&settings.reg);
    node.SetKey("Heads\\Profiler 20");
    // The lists are written before LoadSettings so that the node reads them. The Config test
    // counts on them: three ranges make three table rows, and 32 is the first step.
    settings.reg.WriteString("Heads\\Profiler 20", "RangesDM", "50,100,200");
    settings.reg.WriteString("Heads\\Profiler 20", "Steps", "32,16,8,4");
    settings.reg.WriteString("Heads\\Profiler 20", "TxPulse", "10,200,20,5");
    node.LoadSettings();
    node.ApplyParams(TConProfiler::DefaultBlock());
    // No head is connected to make this node master, and without mastership the popups disable
    // their mode controls, so the edits in these tests could not be made.
    node.SetForcedMaster(true);
    window.show();
  }
  // The popup is looked up by kind after it is shown. The cast gives null both when there is no
  // popup and when it is of another class, so the callers' ASSERT_NE covers both.
  template <class T> T *Open(TPrfNodePopup kind) {
    node.ShowPopup(kind, true);
    return qobject_cast<T *>(node.Popup(kind));
  }
};

} // namespace

TEST(ProfilerHeadPopups, SetupControlsReachTheNodeAndComeBack) {
  PrfHeadPopupRig r;
  // Set before the popup opens, so the first check proves that opening reads the node: 2500 mm
  // shows as 2.5.
  r.node.SetLockout(2500);
  auto *popup = r.Open<TfrmPopupProfilerSetup>(TPrfNodePopup::Setup);
  ASSERT_NE(popup, nullptr);
  EXPECT_DOUBLE_EQ(popup->seLockout->value(), 2.5);
  EXPECT_EQ(popup->cbSyncMode->currentIndex(), r.node.GetSyncMode());

  // Each row reads its value through a function, so the node is asked after the choice and not
  // when the table is built. The last row puts the sync mode back to 0, which gives the node's own
  // change to 2 further down something to show.
  struct Case {
    QComboBox *box;
    int index;
    std::function<int()> stored;
  } boxes[] = {
      {popup->cbSyncMode, 2, [&] { return r.node.GetSyncMode(); }},
      {popup->cbScanMode, 1, [&] { return r.node.GetScanMode(); }},
      {popup->cbDetectMode, 2, [&] { return r.node.GetDetectMode(); }},
      {popup->cbUnits, 1, [&] { return r.node.RangeUnits(); }},
      {popup->cbSyncMode, 0, [&] { return r.node.GetSyncMode(); }},
  };
  for (const Case &c : boxes) {
    Choose(c.box, c.index);
    EXPECT_EQ(c.stored(), c.index) << c.box->objectName().toStdString();
  }
  // The node's own change shows after its notification.
  r.node.SetSyncMode(2);
  EXPECT_EQ(popup->cbSyncMode->currentText(), "Ping Sync");

  // The rows run in order on one node. 0.1 is accepted as 100 mm, and the three refused entries
  // after it (0.05, 30.01 and -3) must leave that 100 standing. 30 is accepted, so the upper limit
  // itself is allowed.
  const struct {
    const char *typed;
    int32_t lockoutMm;
  } lockouts[] = {{"7.5", 7500}, {"0.1", 100}, {"0.05", 100}, {"30.01", 100}, {"-3", 100}, {"30", 30000}};
  for (const auto &c : lockouts) {
    EnterInto(popup->seLockout, c.typed);
    EXPECT_EQ(r.node.GetLockout(r.node.SelectedChannel()), c.lockoutMm) << c.typed;
  }
  EnterInto(popup->seThreshold, "200");
  EXPECT_EQ(r.node.ADCThresholdProp()->GetValue(), 200);

  Click(popup->chkInvert);
  EXPECT_TRUE(r.node.HeadControlWord() & TConProfiler::p_invert);
  // Slaves start out enabled here, so a single click switches the slave off.
  Click(popup->chkSlaveEn);
  EXPECT_FALSE(r.node.SlaveEnable());
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_setup");
}

TEST(ProfilerHeadPopups, ANodeThatIsNotMasterHasItsModeControlsDisabled) {
  PrfHeadPopupRig r;
  r.node.SetForcedMaster(false);
  // With service mode on, the hidden "ignore sensor" box can only be due to the node not being
  // master.
  r.globals.SetServiceMode(true);
  auto *setup = r.Open<TfrmPopupProfilerSetup>(TPrfNodePopup::Setup);
  auto *agc = r.Open<TfrmPopupProfilerAgc>(TPrfNodePopup::Agc);
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(agc, nullptr);
  for (QWidget *w :
       std::initializer_list<QWidget *>{setup->chkInvert, setup->chkMirror, setup->seLockout, setup->cbUnits,
                                        setup->cbSyncMode, setup->cbScanMode, setup->cbDetectMode, agc->chkAGC})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // The two enable boxes stay usable without mastership, unlike the mode controls above.
  EXPECT_TRUE(setup->chkMasterEn->isEnabled());
  EXPECT_TRUE(setup->chkSlaveEn->isEnabled());
  EXPECT_FALSE(setup->chkIgnoreSensor->isVisible()) << "service mode shows it on the master only";

  // Master again: the node tells its popups.
  r.node.SetForcedMaster(true);
  r.node.ConNodeListChanged(20);
  // Both popups have stayed open since before the change, so these checks prove an update in
  // place, not a fresh opening.
  EXPECT_TRUE(setup->cbSyncMode->isEnabled());
  EXPECT_TRUE(agc->chkAGC->isEnabled());
  EXPECT_TRUE(setup->chkIgnoreSensor->isVisible());
  EXPECT_EQ(LayoutFaults(setup), Faults{});
}

TEST(ProfilerHeadPopups, AgcEditsTheSelectedChannel) {
  PrfHeadPopupRig r;
  auto *popup = r.Open<TfrmPopupProfilerAgc>(TPrfNodePopup::Agc);
  ASSERT_NE(popup, nullptr);
  // Compared with the node's own value, so no particular default is assumed.
  EXPECT_EQ(popup->seSetpoint->value(), r.node.AgcSetpointProp()->GetValue());
  EnterInto(popup->seSetpoint, "40");
  EnterInto(popup->seFilterGain, "75");
  EXPECT_EQ(r.node.AgcSetpointProp()->GetValue(), 40);
  EXPECT_EQ(r.node.AgcFilterGainProp()->GetValue(), 75);
  Click(popup->chkAGC);
  EXPECT_TRUE(r.node.HeadControlWord() & TConProfiler::p_AGC);
  EXPECT_EQ(popup->seSetpoint->maximum(), 100);
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_agc");
}

TEST(ProfilerHeadPopups, ConfigSavesTheTablesAndRangesAndCancelDiscards) {
  PrfHeadPopupRig r;
  auto *popup = r.Open<TfrmPopupProfilerConfig>(TPrfNodePopup::Config);
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->tsRanges->rowCount(), 3);
  EXPECT_EQ(popup->tsRanges->item(2, 0)->text(), "200");
  // Column c of the grid holds table entry c - 1: column 1 is Steps[0], and further down column 2
  // is Steps[1] and column 4 of the pulse grid is TxPulse[3].
  EXPECT_EQ(popup->grRes->Cell(0, 1), "32");
  EXPECT_EQ(LayoutFaults(popup), Faults{});
  SavedGrab(popup, "prf_config");

  // Cancel: nothing of the edits reaches the node or the settings.
  popup->tsRanges->item(0, 0)->setText("75");
  popup->grRes->SetCell(0, 1, "64");
  popup->edFreqStr0->setText("Low");
  popup->CancelButton->click();
  RunDeferredDeletes();
  EXPECT_EQ(r.node.Popup(TPrfNodePopup::Config), nullptr);
  // Both places are checked: the stored list, and below it the tables and names the node holds in
  // memory.
  EXPECT_EQ(r.settings.reg.ReadString("Heads\\Profiler 20", "RangesDM", ""), "50,100,200");
  EXPECT_EQ(r.node.Tables().Steps[0], 32);
  EXPECT_NE(r.node.GetFrequencyStr(0), "Low");

  // Save: the ranges sorted as typed, 0 and negative left out, an empty
  // cell keeps the table's value.
  popup = r.Open<TfrmPopupProfilerConfig>(TPrfNodePopup::Config);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->grRes->Cell(0, 1), "32") << "reopened with the node's values";
  popup->tsRanges->setRowCount(6);
  // New rows have no items, and item() gives null for such a cell, so each needs one before
  // setText. The table takes ownership of them.
  for (int row = 3; row < 6; ++row) popup->tsRanges->setItem(row, 0, new QTableWidgetItem());
  // Each edit sorts the rows, so the next row number must still be a free one. With empty cells
  // staying below the numbers the column becomes 0, 50, 100, 200, then -20, 0, 50, 100, 200, which
  // leaves row 5 for 150.
  popup->tsRanges->item(3, 0)->setText("0");
  popup->tsRanges->item(4, 0)->setText("-20");
  popup->tsRanges->item(5, 0)->setText("150");
  EXPECT_EQ(popup->tsRanges->item(0, 0)->text(), "-20") << "sorted on each edit";
  popup->grRes->SetCell(0, 2, "24");
  popup->grRes->SetCell(0, 3, "");
  popup->grTxPulse->SetCell(0, 4, "7");
  popup->edFreqStr1->setText("High");
  popup->SaveButton->click();
  EXPECT_EQ(r.settings.reg.ReadString("Heads\\Profiler 20", "RangesDM", ""), "50,100,150,200");
  // Reloading makes the checks below read what was written to the settings, not what the popup
  // left in memory.
  r.node.LoadSettings();
  EXPECT_EQ(r.node.RangeCount(), 4);
  EXPECT_EQ(r.node.Tables().Steps[1], 24);
  EXPECT_EQ(r.node.Tables().Steps[2], 8);
  EXPECT_EQ(r.node.Tables().TxPulse[3], 7);
  EXPECT_EQ(r.node.GetFrequencyStr(1), "High");
  EXPECT_EQ(popup->grRes->Cell(0, 3), "8") << "the cells show the values in force";
}

// A transmit-pulse or step typed beyond what the table holds refuses the
// save by the cell's name; nothing reaches the node or the settings.
TEST(ProfilerHeadPopups, ConfigRefusesTableCellsBeyondTheirRangeByName) {
  PrfHeadPopupRig r;
  auto *popup = r.Open<TfrmPopupProfilerConfig>(TPrfNodePopup::Config);
  ASSERT_NE(popup, nullptr);
  // A copy, not a reference, so the comparison after each reload is with the tables as they were
  // before the first attempt.
  const TConBasicSonar::TResolutionTables before = r.node.Tables();
  testing_support::MessageRecorder boxes;
  struct Case {
    TCfgGrid *grid;
    int col;
    const char *keys;
    std::string message;
  };
  // The message names the grid and the column, then the bounds of an unsigned 16-bit entry. The
  // second case tries the lower bound, the others the upper.
  for (const Case &c : {Case{popup->grTxPulse, 2, "99999", "TxPulse Max: 99999 is outside 0 .. 65535"},
                        Case{popup->grTxPulse, 1, "-5", "TxPulse Min: -5 is outside 0 .. 65535"},
                        Case{popup->grRes, 4, "70000", "Steps Ult: 70000 is outside 0 .. 65535"}}) {
    const QString held = c.grid->Cell(0, c.col);
    // Typed through the cell's editor as a user would. The cell takes the text as it stands, which
    // the assertion below confirms, so it is the save that refuses it.
    QWidget *box = testing_support::OpenCellEditor(c.grid, 0, c.col);
    ASSERT_NE(box, nullptr) << c.keys;
    testing_support::TypeOver(box, QString::fromUtf8(c.keys));
    QTest::keyClick(box, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor's text reaches the cell
    ASSERT_EQ(c.grid->Cell(0, c.col), QString::fromUtf8(c.keys));
    // Cleared so that the count of one belongs to this save alone.
    boxes.messages.clear();
    popup->SaveButton->click();
    ASSERT_EQ(boxes.messages.size(), 1u) << c.keys;
    EXPECT_EQ(boxes.messages[0].text.toStdString(), c.message);
    // Had the refused save written anything to the settings, this reload would bring it into the
    // tables and the comparison would fail.
    r.node.LoadSettings();
    EXPECT_EQ(r.node.Tables(), before) << c.message;
    // The old text goes back so that the next case has one bad cell only and its message names
    // that one.
    c.grid->SetCell(0, c.col, held);
  }
}

// ---------------------------------------------------------------------------
// On a pseudo-terminal with the simulated pair

namespace {

// The popups' own makers, as the program gives them.
struct PrfPopupRoad : prf_test::PrfPairRig {
  // The makers are set on construction, before Start opens the window.
  PrfPopupRoad() {
    context.MakePlotPopup = MakeProfilerPlotPopup;
    context.MakeNodePopup = MakeProfilerNodePopup;
  }
  void Start() {
    StartPair("ttyPrfPopups");
    // A failed ASSERT inside a called function returns from that function only. The flag is
    // therefore tested here after StartPair, and again by the test after Start, before anything
    // relies on a running pair.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    StartGroup();
    Open();
    master->StartAlives(40);
    slave->StartAlives(40);
  }
};

} // namespace

TEST(ProfilerHeadPopupsOnPty, TheHeadReceivesTheBytesTheSetupPopupSets) {
  PrfPopupRoad road;
  road.Start();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  TConProfiler &node = *road.form->PrfClient();
  // Mastership is not forced here; it has to come from the running pair. The popup opens only once
  // both heads have received parameters and the node is master, or its mode controls would be
  // disabled.
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return road.master->ParamsReceived() > 0 && road.slave->ParamsReceived() > 0 && node.IsMaster(); }, 30000));
  node.ShowPopup(TPrfNodePopup::Setup, true);
  auto *popup = qobject_cast<TfrmPopupProfilerSetup *>(node.Popup(TPrfNodePopup::Setup));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->cbSyncMode->isEnabled());

  Choose(popup->cbSyncMode, 2);
  EnterInto(popup->seLockout, "2.5");
  EXPECT_EQ(node.GetSyncMode(), 2);
  EXPECT_EQ(popup->cbSyncMode->currentText(), "Ping Sync");
  // The expected word is worked out from 2500 mm at 1475 m/s, the speed this test assumes, and not
  // the 1500 the other rig sets.
  const uint16_t lockoutTime = LockoutTimeOf(2500, 1475);
  auto word = [](const headsim::ProfilerSim &h, size_t at) { return GetLE<uint16_t>(h.Params(), at); };
  // The mode and the lockout are set one after the other and may reach the head in different
  // blocks, so the wait is for one block that holds both.
  ASSERT_TRUE(testing_support::WaitFor(
      [&] {
        return (word(*road.master, 0) & 0x0C00) == 0x0C00 && word(*road.master, sonarparam::LockoutTime) == lockoutTime;
      },
      20000))
      << std::hex << word(*road.master, 0) << " " << std::dec << word(*road.master, sonarparam::LockoutTime);
  // Byte for byte the block the node holds, but for what the node sets for
  // the master head alone.
  const std::array<uint8_t, 67> sent = road.master->Params();
  const auto &held = node.Params().Bytes;
  // Bytes 0 and 1 are the control word, left out here and compared below with the master bit
  // masked off.
  for (size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i], held[i]) << "byte " << i;
  EXPECT_EQ(word(*road.master, 0) & ~TConProfiler::p_Master, node.HeadControlWord() & ~TConProfiler::p_Master);
  // The slave gets its own block, possibly later than the master's, so its sync bits are waited
  // for separately.
  ASSERT_TRUE(testing_support::WaitFor([&] { return (word(*road.slave, 0) & 0x0C00) == 0x0C00; }));
}
