/*
 * Edits a transponder's record: five receiver pages with the same controls, one transmitter and a
 * set of control flags. The constructor creates the pages in a loop, keeps their edits in RxPages,
 * and then binds them to two runs of equal blocks, followed by the single fields. Bandwidth is the
 * value others depend on: ShowRxDisplay works out the sampling figures of the page on view from
 * it, and StoreControls works out the sampling rate of each page that has one. That rate has no
 * control of its own and reaches the record only through StoreControls.
 */
#include "heads/dialogs/TransponderV4CfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/RxSampling.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// Both tables are indexed by page number, as are the record blocks, so they must keep the same
// order and have an entry for each of the kPages pages.
const char *const kPageNames[] = {"DDS", "LUT 0", "LUT 1", "LUT 2", "LUT 3"};
const char *const kPageSuffix[] = {"Dds", "Lut0", "Lut1", "Lut2", "Lut3"};
// The blocks adjoin: five receiver blocks of 22 bytes run from 46 to 155, and five timing blocks
// of 12 bytes from 156 to 215, just before the transmitter's first field at 216. A change of size
// or page count moves what follows.
constexpr uint16_t kRxBlock = 46, kRxBlockSize = 22;
constexpr uint16_t kTimingBlock = 156, kTimingBlockSize = 12;
// Counted from the start of a receiver block; the rate fills the four bytes between the bandwidth
// field at 8 and the alpha shading at 16.
constexpr uint16_t kRateOffset = 12;

// A bandwidth edit's value, or none while it shows none.
std::optional<double> Bandwidth(const TFloatSpinEdit *e) {
  const double v = e->value();
  // A Qt spin box shows its special text in place of the number only at its minimum. Both
  // conditions are needed, since without such a text the minimum is an ordinary value.
  if (!e->specialValueText().isEmpty() && v == e->minimum()) return std::nullopt;
  return v;
}

} // namespace

TfrmTransponderV4CfgSetup::TfrmTransponderV4CfgSetup(QObject *owner, QWidget *parent)
    : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("V4 Transponder Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  // The receiver: five pages and the figures of the one on view.
  QGroupBox *rx = NewGroup(c, "gbReceiver", tr("Receiver"));
  auto *rxLayout = new QVBoxLayout(rx);
  pgRxCfg = new QTabWidget(rx);
  pgRxCfg->setObjectName("pgRxCfg");
  for (int p = 0; p < kPages; ++p) {
    auto *page = new QWidget(pgRxCfg);
    TRows rows(page);
    TRxPage &e = RxPages[size_t(p)];
    // Joins the stem and the page suffix into the object name: RxFStart on page 1 becomes
    // "seRxFStartLut0". The character pointer from qPrintable is valid only until the NewEdit call
    // has finished.
    auto edit = [&](const char *stem) {
      return NewEdit(page, qPrintable(QString("se%1%2").arg(stem, kPageSuffix[p])), 0);
    };
    rows.Add(tr("Start Frequency"), e.RxFStart = edit("RxFStart"), "Hz");
    rows.Add(tr("End Frequency"), e.RxFEnd = edit("RxFEnd"), "Hz");
    rows.Add(tr("Bandwidth"), e.RxFiltBW = edit("RxFiltBW"), "Hz");
    rows.Add(tr("Alpha Shading"), e.RxFiltAlpha = edit("RxFiltAlpha"));
    // Four decimals match the record's step of 0.0001; with fewer, a loaded value could be rounded
    // and stored back changed.
    e.RxFiltAlpha->setDecimals(4);
    rows.Add(tr("Threshold"), e.RxThreshold = edit("RxThreshold"));
    rows.Add(tr("Detect Width"), e.RxDetectWidth = edit("RxDetectWidth"), "us");
    rows.Add(tr("Turn Around Time"), e.TurnAroundTime = edit("TurnAroundTime"), "us");
    rows.Add(tr("Lockout Time"), e.LockoutTime = edit("LockoutTime"), "us");
    rows.Add(tr("Responder TMO"), e.ResponderTMOTime = edit("ResponderTMOTime"), "us");
    pgRxCfg->addTab(page, kPageNames[p]);
    for (TFloatSpinEdit *w : {e.RxFStart, e.RxFEnd, e.RxFiltBW, e.RxFiltAlpha})
      connect(w, &QDoubleSpinBox::valueChanged, this, [this] { ShowRxDisplay(); });
  }
  // Connected only after the pages are in, because adding the first tab already changes the
  // current page, and the panels that ShowRxDisplay hands on are created further down.
  connect(pgRxCfg, &QTabWidget::currentChanged, this, [this] { ShowRxDisplay(); });
  rxLayout->addWidget(pgRxCfg);
  auto *figures = new QHBoxLayout;
  figures->addWidget(new QLabel(tr("Frequency"), rx));
  figures->addWidget(panRxFrequency = NewPanel(rx, "panRxFrequency"));
  figures->addWidget(new QLabel(tr("MAC Taps"), rx));
  figures->addWidget(panMAC_Taps = NewPanel(rx, "panMAC_Taps"));
  figures->addWidget(new QLabel(tr("MAC Time"), rx));
  figures->addWidget(panMAC_Time = NewPanel(rx, "panMAC_Time"));
  rxLayout->addLayout(figures);
  auto *frontEnd = new QHBoxLayout;
  frontEnd->addWidget(cbRxGain1 = NewCheck(rx, "cbRxGain1", tr("Gain1")));
  frontEnd->addWidget(cbRxGain2 = NewCheck(rx, "cbRxGain2", tr("Gain2")));
  frontEnd->addWidget(new QLabel(tr("ADC Offset"), rx));
  frontEnd->addWidget(seRxADCOffset = NewEdit(rx, "seRxADCOffset", 0));
  rxLayout->addLayout(frontEnd);
  top->addWidget(rx);

  auto *right = new QVBoxLayout;
  QGroupBox *tx = NewGroup(c, "gbTransmitter", tr("Transmitter"));
  TRows txRows(tx);
  txRows.Add(tr("Start Frequency"), seTxFStart = NewEdit(tx, "seTxFStart", 0), "Hz");
  txRows.Add(tr("End Frequency"), seTxFEnd = NewEdit(tx, "seTxFEnd", 0), "Hz");
  txRows.Add(tr("Pulse Length"), seTxPulseLen = NewEdit(tx, "seTxPulseLen", 0), "us");
  txRows.Add(tr("Pulse Interval"), seTxPulseInterval = NewEdit(tx, "seTxPulseInterval", 0), "us");
  txRows.Add(tr("Pulses"), seNTxPulses = NewEdit(tx, "seNTxPulses", 0));
  txRows.Add(tr("Voltage"), cmbTxVoltage = NewList(tx, "cmbTxVoltage", {"Off", "2V", "3V", "6 V", "12 V", "20V"}));
  txRows.Add(tr("Duty Cycle"), seTxDuty = NewEdit(tx, "seTxDuty", 0), "/16");
  txRows.Add(tr("Tx Mode"), cmbTxMode = NewList(tx, "cmbTxMode", {"DDS", "LUT0", "LUT1", "LUT2", "LUT3"}));
  txRows.Add(tr("Delay"), seStartupDelay = NewEdit(tx, "seStartupDelay", 0), "s");
  right->addWidget(tx);
  QGroupBox *flags = NewGroup(c, "gbControl", tr("Control"));
  auto *flagRows = new QVBoxLayout(flags);
  flagRows->addWidget(chkInhibitMk1 = NewCheck(flags, "chkInhibitMk1", tr("InhibitMk1")));
  flagRows->addWidget(chkMk1OverWrite = NewCheck(flags, "chkMk1OverWrite", tr("Mk1 OverWrite")));
  flagRows->addWidget(chkSendStatusOnPing = NewCheck(flags, "chkSendStatusOnPing", tr("Send Status On Ping")));
  flagRows->addWidget(chkInhibitRx = NewCheck(flags, "chkInhibitRx", tr("Inhibit Rx")));
  flagRows->addWidget(chkHalfDuplex = NewCheck(flags, "chkHalfDuplex", tr("Half Duplex")));
  flagRows->addWidget(chkDebugTestMode = NewCheck(flags, "chkDebugTestMode", tr("TestMode")));
  flagRows->addWidget(chkDebugShowInfo = NewCheck(flags, "chkDebugShowInfo", tr("ShowInfo")));
  right->addWidget(flags);
  right->addLayout(NewBoardRevRow(c, panBoardRev));
  panBoardRev->setText("TRANSPONDER");
  right->addWidget(NewFpgaGroup(c));
  right->addLayout(NewFileButtons(c, btnSaveCfg, btnLoadCfg));
  right->addStretch(1);
  top->addLayout(right);
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);

  // The receiver blocks, then their timing, then the rest; each block's
  // sampling rate is worked out from its bandwidth when storing.
  for (int p = 0; p < kPages; ++p) {
    const TRxPage &e = RxPages[size_t(p)];
    const auto b = uint16_t(kRxBlock + kRxBlockSize * p);
    // Page 1 starts at 46 + 22 = 68, which puts its frequencies at 68 and 72, the filter at 76,
    // alpha at 84, threshold at 86 and detect width at 88. The filter field is the inverse of the
    // bandwidth: a length of 100 stands for 1000000 / 100 = 10000 Hz. An alpha of 0.5 is held as
    // 5000.
    binder_.Number(e.RxFStart, rec::U32(b).Limits(1000, 300000).Named("Start Frequency"))
        .Number(e.RxFEnd, rec::U32(b + 4).Limits(1000, 300000).Named("End Frequency"))
        .Number(e.RxFiltBW, rec::U32(b + 8).Inverse(1000000).Limits(100, 100000).Named("Bandwidth"))
        .Number(e.RxFiltAlpha, rec::U16(b + 16).Scaled(0.0001).Limits(0, 1).Named("Alpha Shading"))
        .Number(e.RxThreshold, rec::U16(b + 18).Named("Threshold"))
        .Number(e.RxDetectWidth, rec::U16(b + 20).Named("Detect Width"));
  }
  for (int p = 0; p < kPages; ++p) {
    const TRxPage &e = RxPages[size_t(p)];
    const auto t = uint16_t(kTimingBlock + kTimingBlockSize * p);
    // Page 4 starts at 156 + 48 = 204, with its three times at 204, 208 and 212. The responder
    // timeout may be 0, while the other two start at 10.
    binder_.Number(e.TurnAroundTime, rec::U32(t).Limits(10, 10000000).Named("Turn Around Time"))
        .Number(e.LockoutTime, rec::U32(t + 4).Limits(10, 10000000).Named("Lockout Time"))
        .Number(e.ResponderTMOTime, rec::U32(t + 8).Limits(0, 25000000).Named("Responder TMO"));
  }
  // These fields are packed without padding, so the 16-bit values at 237 and 247 lie at odd
  // offsets. A new field must not overlap its neighbours; the last one here ends at byte 248.
  binder_.Number(seTxFStart, rec::U32(216).Limits(10000, 300000).Named("Tx Start Frequency"))
      .Number(seTxFEnd, rec::U32(220).Limits(10000, 300000).Named("Tx End Frequency"))
      .Number(seTxPulseLen, rec::U32(224).Limits(10, 250000).Named("Pulse Length"))
      .Number(seTxPulseInterval, rec::U32(228).Limits(10, 50000).Named("Pulse Interval"))
      .Number(seNTxPulses, rec::U8(232).Limits(0, 10).Named("Pulses"))
      .Choice(cmbTxVoltage, rec::U8(233))
      .Number(seTxDuty, rec::U8(234).Limits(1, 16).Named("Duty Cycle"))
      .Check(cbRxGain1, rec::U8(235))
      .Check(cbRxGain2, rec::U8(236))
      .Number(seRxADCOffset, rec::S16(237).Limits(-20000, 20000).Named("ADC Offset"))
      .Choice(cmbTxMode, rec::U8(239))
      .Check(chkInhibitMk1, rec::U8(240))
      .Check(chkMk1OverWrite, rec::U8(241))
      .Check(chkSendStatusOnPing, rec::U8(242))
      .Check(chkInhibitRx, rec::U8(243))
      .Check(chkHalfDuplex, rec::U8(244))
      .Check(chkDebugTestMode, rec::U8(245))
      .Check(chkDebugShowInfo, rec::U8(246))
      .Number(seStartupDelay, rec::U16(247).Limits(0, 1000).Named("Delay"));
}

void TfrmTransponderV4CfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  binder_.Load(UserCfg);
  // Needed besides the change signals, which the edits do not send when a loaded value equals the
  // one they already show.
  ShowRxDisplay();
}

void TfrmTransponderV4CfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  for (int p = 0; p < kPages; ++p) {
    // A filter length of 0 has no bandwidth: its rate stays as it was.
    const std::optional<double> bw = Bandwidth(RxPages[size_t(p)].RxFiltBW);
    if (!bw) continue;
    // Done for the hidden pages too, not just the one on view. Page 3 writes its rate to 46 + 66 +
    // 12 = 124, as four bytes.
    StoreLE<uint32_t>(MutableByteSpan(UserCfg), size_t(kRxBlock + kRxBlockSize * p + kRateOffset),
                      CalcRxSampling(*bw).Rate);
  }
}

void TfrmTransponderV4CfgSetup::ShowRxDisplay() {
  const int p = pgRxCfg->currentIndex();
  // The tab widget reports -1 when it has no current page, which would index outside RxPages.
  if (p < 0 || p >= kPages) return;
  const std::optional<double> bw = Bandwidth(RxPages[size_t(p)].RxFiltBW);
  // With no bandwidth, or one of 0, there is nothing to work out, and the three panels are left as
  // they are.
  if (!bw || *bw == 0) return;
  ShowRxSampling(CalcRxSampling(*bw), panRxFrequency, panMAC_Taps, panMAC_Time);
}
