// The navigation window's test group: the modem buttons, leaving modem
// mode, the sound-velocity labels, the scopes' double clicks, the modem
// dump in the log folder; and the test graph pop-up: channels kept and
// plotted, stages chosen, the CSV file (nothing after Cancel).
#include "navigation/window/KorNavTest.h"

#include "DecimalBoxTyping.h"
#include "IntBoxTyping.h"
#include "KorNavRig.h"
#include "LayoutCheck.h"
#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "navigation/popups/PopupKorNavTestGraph.h"
#include "navigation/window/KorNavAttitude.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/processing/USBLProcessor.h"

#include <QChartView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QValueAxis>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using kornav_test::KorNavRig;

TEST(KorNavTestGroup, ModemButtons) {
  KorNavRig rig;
  auto w = rig.Window();
  TKorNavTest &t = w->Test();
  TConKorNav &nav = *w->ConKorNav1();
  auto *bw = w->findChild<QCheckBox *>("ck_4kHzBW");
  struct Case {
    const char *edit;
    QPushButton *button;
    bool bandwidth;
    std::string sent;
    const char *mode;
  };
  const Case cases[] = {
      {"", t.bt_ModemRng(), true, "rng\n", "Modem"}, {"ABCDEF", t.bt_TestTxRx(), true, "ABCD", "Modem"},
      {"", t.bt_TestTxRx(), false, "png\n", "Nav"},  {"", t.bt_ModemSTM(), true, "stm\n", "Modem"},
      {"xy", t.bt_ModemRng(), true, "xy", "Modem"},  {"", t.bt_TestTxRx(), false, "png\n", "Nav"},
  };
  const int modemLength = int(std::lround(nav.SampleRate() * 25.0 / 1000 * 33));
  for (const Case &c : cases) {
    t.ed_Modem()->setText(QString::fromLatin1(c.edit));
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(nav.ModemText(), c.sent) << c.edit;
    EXPECT_EQ(nav.GetModemMode(), std::string(c.mode) == "Modem") << c.edit;
    EXPECT_EQ(t.lbl_ModemMode()->text(), c.mode) << c.edit;
    EXPECT_EQ(bw->isChecked(), c.bandwidth) << c.edit;
    EXPECT_EQ(nav.kHz4BandWidth(), c.bandwidth) << c.edit;
    // In modem mode the head records the message after the trigger;
    // leaving it sets that length, and the "PTL" edit, to 0.
    const int ptl = c.bandwidth ? modemLength : 0;
    EXPECT_EQ(GetLE<int32_t>(ByteSpan(nav.Params().Bytes), 91), ptl) << c.edit;
    EXPECT_EQ(t.se_DataPostTrigLen()->value(), ptl) << c.edit;
  }
  // The master LED's switch out of modem mode takes the bandwidth off too.
  QTest::mouseClick(t.bt_ModemRng(), Qt::LeftButton);
  ASSERT_TRUE(bw->isChecked());
  nav.SetModemMode(false);
  EXPECT_FALSE(bw->isChecked());
  EXPECT_EQ(t.lbl_ModemMode()->text(), "Nav");
  // The least-squares filter follows its box.
  auto *lsq = w->findChild<QCheckBox *>("ck_LSQFlt");
  lsq->setChecked(!lsq->isChecked());
  EXPECT_EQ(nav.LSQFilterOn, lsq->isChecked());
}

// Keys typed into the post-trigger length ("PTL"): a minus is never
// dropped to leave a length, a length beyond the box's limits is refused
// whole, and the box hands nothing to the head (its change does nothing).
TEST(KorNavTestGroup, PostTriggerLengthTakesOnlyANumberWithinItsLimits) {
  KorNavRig rig;
  auto w = rig.Window();
  TKorNavTest &t = w->Test();
  TConKorNav &nav = *w->ConKorNav1();
  w->show();
  const auto params = nav.Params().Bytes;
  const int held = t.se_DataPostTrigLen()->value();
  testing_support::CheckIntegerBox({"PTL", held + 25, 2000000000, held, [&](const std::function<void(QWidget *)> &type) {
                                      type(t.se_DataPostTrigLen());
                                      QTest::keyClick(t.se_DataPostTrigLen(), Qt::Key_Return);
                                      const int shown = t.se_DataPostTrigLen()->value();
                                      t.se_DataPostTrigLen()->setValue(held);
                                      return shown;
                                    }});
  EXPECT_EQ(nav.Params().Bytes, params);
}

// The thresholds and the sample rate take a typed number as typed or refuse
// it whole: the hub threshold reaches the head (its parameter block, in
// samples) only as typed, and a minus never goes missing on the way.
TEST(KorNavTestGroup, ThresholdsAndSampleRateAreTakenAsTypedOrRefusedWhole) {
  KorNavRig rig;
  rig.WriteHeadUnits({1});
  auto w = rig.Window();
  TConKorNav &nav = *w->ConKorNav1();
  // The head's side of its address (as the navigation hub's link sits
  // there): what the node commands it.
  testing_support::RecordingNode head(&rig.x, nav.Node(), TPriority(0));
  // The hub threshold as the head was last commanded: samples over the
  // samples a unit of threshold is (half the pulse at the sample rate).
  const auto commandedHub = [&](size_t from) {
    std::optional<double> last;
    for (size_t i = from; i < head.received.size(); ++i) {
      const TConMsg &m = head.received[i];
      if (m.Type() != mtKorNavParams) continue;
      const ByteSpan b = m.Bytes().subspan(kMsgHdrLen);
      const double perUnit =
          0.5 * GetLE<uint32_t>(b, kornavparams::PulseLength) / 1e6 * GetLE<uint32_t>(b, kornavparams::SampleRate);
      last = GetLE<int16_t>(b, kornavparams::Threshold) / perUnit;
    }
    return last;
  };
  nav.SetHubThreshold(w->se_Dulmar_ThresholdHub()->value());
  ASSERT_TRUE(commandedHub(0)) << "the head is commanded";
  using testing_support::TFinish;
  const std::vector<TFinish> finishes = {TFinish::Enter, TFinish::Tab};
  const auto row = [&](std::string name, double lo, double hi, double good, QDoubleSpinBox *box,
                       std::function<double()> applied) {
    const double held = box->value();
    return testing_support::TDecimalBoxRow{name, lo, hi, good, held, finishes, [=](const auto &type, TFinish) {
                                             type(box);
                                             const double now = applied();
                                             box->setValue(held);
                                             return now;
                                           }};
  };
  const testing_support::TDecimalBoxRow rows[] = {
      row("CalcThr", 0.15, 1.0, 0.35, w->se_Dulmar_ThresholdCalc(), [&] { return nav.USBLProc().ThresholdFactor; }),
      row("HubThr", 0.05, 1.0, 0.35, w->se_Dulmar_ThresholdHub(),
          [&, from = size_t(0)]() mutable {
            // What reached the head since the last edit, or what it held.
            const std::optional<double> sent = commandedHub(from);
            from = head.received.size();
            return sent ? *sent : w->se_Dulmar_ThresholdHub()->value();
          }),
      row("Sample Rate", 1000, 1000000, 20000, w->seSampleRate(), [&] { return double(nav.SampleRate()); }),
  };
  for (const auto &r : rows) testing_support::CheckDecimalBox(r);
}

TEST(KorNavTestGroup, SoundVelocityLabelsOfTheAhrsSensor) {
  KorNavRig rig;
  auto w = rig.Window();
  TUSBLProcessor &usbl = w->ConKorNav1()->USBLProc();
  usbl.TestC = 15250;
  usbl.VOSWater = 1480.5;
  w->MutableSettings().XdcrSosIsWater = false;
  w->Test().AHRSSensBBUser();
  EXPECT_EQ(w->Attitude().lbl_VOSXdcr()->text(), "1525m/s");
  EXPECT_EQ(w->Attitude().lbl_VOSWater()->text(), "1480.5m/s");
  w->MutableSettings().XdcrSosIsWater = true;
  w->Test().AHRSSensBBUser();
  EXPECT_EQ(usbl.VOSXdcr, 1480.5);
  EXPECT_EQ(w->Attitude().lbl_VOSXdcr()->text(), "1480.5m/s");
}

TEST(KorNavTestGroup, ScopeDoubleClicksMakeAndReleaseTheTestGraph) {
  KorNavRig rig;
  auto w = rig.Window();
  w->ck_ShowRawData()->setVisible(true);
  w->ck_ShowRawData()->setChecked(true);
  TKorNavTest &t = w->Test();
  QChartView *scope = w->chtScope();
  QChartView *data = w->chtScopeData();
  ASSERT_TRUE(scope->isVisible());
  EXPECT_TRUE(t.bt_ModemRng()->isVisible());
  EXPECT_TRUE(w->Attitude().lbl_VOSXdcr()->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(w.get()), std::vector<std::string>{});
  // The scopes are tall enough to read a ping in (the panel's height once
  // squeezed them to a band a few pixels high): the panel scrolls instead.
  QCoreApplication::processEvents();
  for (QChartView *v : {scope, data}) EXPECT_GE(v->chart()->plotArea().height(), 100) << v->objectName().toStdString();
  rig.Grab(*w, "KorNavTestGroup.png");
  QTest::mouseDClick(scope->viewport(), Qt::LeftButton);
  ASSERT_TRUE(t.IsTestGraphShown());
  QPointer<TfrmPopupKorNavTestGraph> graph = t.TestGraph();
  EXPECT_EQ(graph->size(), QSize(500, 350));
  QTest::mouseDClick(scope->viewport(), Qt::LeftButton);
  EXPECT_FALSE(t.IsTestGraphShown());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(graph.isNull()) << "released";
  QTest::mouseDClick(data->viewport(), Qt::LeftButton);
  EXPECT_FALSE(scope->isVisibleTo(w.get()));
  QTest::mouseDClick(data->viewport(), Qt::LeftButton);
  EXPECT_TRUE(scope->isVisibleTo(w.get()));
}

TEST(KorNavTestGroup, TheModemDumpGoesToTheLogFolder) {
  KorNavRig rig;
  auto w = rig.Window();
  TUSBLProcessor &usbl = w->ConKorNav1()->USBLProc();
  usbl.Chan0 = {1.0, 2.0, 3.0, 4.0};
  ASSERT_TRUE(w->Test().bt_ModemDataSaveClick());
  const QString name = QString::fromStdString(w->Test().ModemDumpName());
  EXPECT_TRUE(name.startsWith(rig.home.path() + "/USBLModem_")) << name.toStdString();
  EXPECT_TRUE(name.endsWith(".USBLModemV4_1"));
  EXPECT_EQ(QFile(name).size(), 128 + 8 * 4);
}

std::vector<int16_t> Channels(int count) {
  std::vector<int16_t> s(size_t(4 * count));
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < count; ++i) s[size_t(ch * count + i)] = int16_t((ch + 1) * 1000 + i % 1000);
  return s;
}

struct GraphRig {
  KorNavRig rig;
  std::unique_ptr<TbaKorNavForm> w = rig.Window();
  TfrmPopupKorNavTestGraph *g = nullptr;
  GraphRig() {
    w->Test().ShowTestGraph(true);
    g = w->Test().TestGraph();
  }
};

TEST(KorNavTestGraph, ChannelsAreKeptToTenThousandSamples) {
  GraphRig r;
  TfrmPopupKorNavTestGraph &g = *r.g;
  ASSERT_TRUE(g.isVisible());
  EXPECT_EQ(g.Caption(), "Test Graph");
  g.ShowRawChannels(Channels(12000), 12000);
  EXPECT_EQ(g.RawSeries(0)->count(), 12000) << "every sample plotted";
  EXPECT_EQ(g.Stored()[3][9999], int16_t(4000 + 9999 % 1000));
  // Channel 2 unticked: its samples stay as they were.
  g.RxChan(1)->setChecked(false);
  g.ShowRawChannels(std::vector<int16_t>(4 * 10, 7), 10);
  EXPECT_EQ(g.RawSeries(1)->count(), 0);
  EXPECT_EQ(g.Stored()[1][0], 2000);
  EXPECT_EQ(g.Stored()[0][0], 7);
  EXPECT_EQ(g.Stored()[0][10], 1010) << "a shorter reply leaves the later samples";
  // A reply shorter than its count gives what it has.
  g.ShowRawChannels(std::vector<int16_t>(6, 5), 4);
  EXPECT_EQ(g.RawSeries(0)->count(), 4);
  EXPECT_EQ(g.RawSeries(2)->count(), 0);

  QString error;
  const QString path = r.rig.home.filePath("chans.csv");
  ASSERT_TRUE(g.WriteCsv(path, error)) << error.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_EQ(text.count("\r\n"), 10000);
  EXPECT_TRUE(text.startsWith("5,2000,7,7\r\n5,2001,7,7\r\n")) << text.left(40).toStdString();
  EXPECT_TRUE(text.endsWith("1999,2999,3999,4999\r\n"));
  EXPECT_FALSE(g.WriteCsv(r.rig.home.filePath("missing/x.csv"), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(testing_support::LayoutFaults(&g), std::vector<std::string>{});
  r.rig.Grab(g, "TestGraph.png");
}

TEST(KorNavTestGraph, OneStageIsChosenAtATime) {
  GraphRig r;
  TfrmPopupKorNavTestGraph &g = *r.g;
  const auto ticked = [&] {
    std::string s;
    for (int i = 0; i < TfrmPopupKorNavTestGraph::kStages; ++i) s += g.Other(i)->isChecked() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(ticked(), "100000");
  g.Other(1)->click();
  EXPECT_EQ(ticked(), "010000");
  EXPECT_EQ(g.TopAxisY()->min(), -1000);
  EXPECT_EQ(g.TopAxisY()->max(), 3000);
  // Clicking the ticked "ZIS" leaves it ticked.
  g.Other(1)->click();
  EXPECT_EQ(ticked(), "010000");
  const std::vector<double> zis{1, 2, 3, 4, 5};
  g.ShowZIS(zis, 1, 3);
  EXPECT_EQ(g.TopSeries(1)->count(), 3);
  g.ShowZIS(zis, 0, 0);
  EXPECT_EQ(g.TopSeries(1)->count(), 0) << "nothing when the last index is 0";
  g.ShowZIS(zis, 2, 90);
  EXPECT_EQ(g.TopSeries(1)->count(), 3) << "nothing read beyond the values";
  g.ShowBandPass(zis, 0, 4);
  EXPECT_EQ(g.TopSeries(0)->count(), 0) << "the band-pass output is not chosen";
  // "BPF Coeff" before any coefficients: nothing; then they show at once.
  g.Other(3)->click();
  EXPECT_EQ(ticked(), "000100");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.TopSeries(i)->count(), 0) << i;
  g.ShowBandPassCoeffs(std::vector<double>{0.1, 0.2, 0.3}, 3);
  EXPECT_EQ(g.TopSeries(3)->count(), 3);
  g.ShowBandPassCoeffs({}, 0);
  EXPECT_EQ(g.TopSeries(3)->count(), 3) << "a count of 0 is ignored";
  // The shared count of 9 before any XISF coefficients: none drawn.
  g.Other(4)->click();
  EXPECT_EQ(g.TopSeries(1)->count(), 0);
  g.Other(5)->click();
  g.ShowIQCoeffs(std::vector<double>{1, 2}, std::vector<double>{3, 4, 5}, 3);
  EXPECT_EQ(g.TopSeries(2)->count(), 2);
  EXPECT_EQ(g.TopSeries(3)->count(), 3);
  // A raw reply keeps the coefficients; with a stage it clears the graph.
  g.ShowRawChannels(Channels(5), 5);
  EXPECT_EQ(g.TopSeries(3)->count(), 3);
  g.Other(2)->click();
  g.ShowIQAmplitude({std::span<const double>(zis), zis, zis, zis}, 0, 4);
  EXPECT_EQ(g.TopSeries(2)->count(), 5);
  g.ShowRawChannels(Channels(5), 5);
  EXPECT_EQ(g.TopSeries(2)->count(), 0);
}

TEST(KorNavTestGraph, TheCsvIsWrittenOnlyWhenTheSaveIsConfirmed) {
  GraphRig r;
  TfrmPopupKorNavTestGraph &g = *r.g;
  EXPECT_EQ(g.Folder, r.rig.home.path()) << "the log folder";
  EXPECT_EQ(TfrmPopupKorNavTestGraph::DefaultFileName(QDateTime(QDate(2025, 3, 3), QTime(14, 5))), "Mon_03_Mar_14_05");
  g.Now = [] { return QDateTime(QDate(2025, 3, 3), QTime(14, 5)); };
  const auto files = [&] { return QDir(r.rig.home.path()).entryList({"*.csv", "Mon_*"}, QDir::Files); };
  g.btnSaveToCSVClick();
  QFileDialog *dialog = g.SaveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Save Rx Chan Data to CSV");
  EXPECT_EQ(dialog->directory().absolutePath(), r.rig.home.path());
  dialog->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(files().isEmpty()) << "Cancel writes nothing";
  g.btnSaveToCSVClick();
  dialog = g.SaveDialog();
  ASSERT_NE(dialog, nullptr);
  static_cast<QDialog *>(dialog)->accept();
  EXPECT_EQ(files(), QStringList{"Mon_03_Mar_14_05.csv"});
}

} // namespace
