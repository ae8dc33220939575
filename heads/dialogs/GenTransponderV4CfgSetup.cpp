/*
 * Builds the transponder dialog and carries its settings between the controls and the byte record
 * UserCfg. The constructor creates the widgets first and then ties them to fixed byte offsets in
 * binder_, so loading and storing come down to one binder call plus the few bytes the binder does
 * not cover. LoadControls clears Loaded while it fills the controls and sets it again before
 * Generate works out the sampling figures. Later edits of the receive frequencies, filter length
 * or alpha, and changes of tab, run Generate again. Those figures are for display only and are not
 * stored.
 */
#include "heads/dialogs/GenTransponderV4CfgSetup.h"

#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/RxSampling.h"
#include "heads/node/ConHead.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace cfg;

namespace {

// Receive configurations and timing blocks of "DDS", "LUT 0", "LUT 1".
constexpr uint16_t kRxCfg[3] = {61, 90, 119};
// The blocks follow one another without gaps: the last receive configuration takes 29 bytes from
// 119 and ends at 148, where the first timing block starts. A timing block takes 17 bytes, so the
// last one ends at 199, the offset of the first gain byte. Resizing a block moves everything
// behind it.
constexpr uint16_t kTiming[3] = {148, 165, 182};
constexpr uint16_t kTransponderMacBlocks = 20;            // within a receive configuration
constexpr uint16_t kPulseInterval = 12, kPulseCount = 16; // within a timing block
constexpr uint16_t kTxMode = 201;
const char *const kTabNames[3] = {"Dds", "Lut0", "Lut1"};

} // namespace

TfrmGenTransponderV4CfgSetup::TfrmGenTransponderV4CfgSetup(QObject *owner, QWidget *parent)
    : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("V4 Generic Transponder Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  auto *left = new QVBoxLayout;
  top->addLayout(left);

  QGroupBox *tx = NewGroup(c, "gbTransmitter", tr("Transmitter"));
  TRows t(tx);
  t.Add(tr("F Start"), seTxFStart = NewEdit(tx, "seTxFStart", 0), "Hz");
  t.Add(tr("F End"), seTxFEnd = NewEdit(tx, "seTxFEnd", 0), "Hz");
  t.Add(tr("Pulse Len"), seTxPulseLen = NewEdit(tx, "seTxPulseLen", 0), "us");
  // Duty counts in sixteenths and is limited to 1 to 16 below, so 8 means half.
  t.Add(tr("Duty"), seTxDuty = NewEdit(tx, "seTxDuty", 0), "/16");
  t.Add(tr("Pulse Interval"), seTxPulseInterval = NewEdit(tx, "seTxPulseInterval", 0), "us");
  t.Add(tr("No. Pulses"), seNTxPulses = NewEdit(tx, "seNTxPulses", 0));
  // The order matters: the position in this list is the mode byte StoreControls writes and the
  // index into kRxCfg that Generate uses.
  t.Add(tr("Tx Mode"), cmbTxMode = NewList(tx, "cmbTxMode", {"DDS", "LUT0", "LUT1"}));
  left->addWidget(tx);

  QGroupBox *gain = NewGroup(c, "gbRxGain", tr("Rx Gain"));
  TRows g(gain);
  g.Add(tr("Gain1"), cbRxGain1 = NewList(gain, "cbRxGain1", {"0 dB", "32 dB"}));
  g.Add(tr("Gain2"), cbRxGain2 = NewList(gain, "cbRxGain2", {"Off", "On"}));
  left->addWidget(gain);

  QGroupBox *modes = NewGroup(c, "gbModes", tr("Modes"));
  TRows m(modes);
  m.AddWide(chkInhibitMk1 = NewCheck(modes, "chkInhibitMk1", tr("InhibitMk1")));
  m.AddWide(chkMk1OverWrite = NewCheck(modes, "chkMk1OverWrite", tr("Mk1 OverWrite")));
  m.AddWide(chkSendStatusOnPing = NewCheck(modes, "chkSendStatusOnPing", tr("Send Status On Ping")));
  m.AddWide(chkInhibitRx = NewCheck(modes, "chkInhibitRx", tr("Inhibit Rx")));
  m.AddWide(chkHalfDuplex = NewCheck(modes, "chkHalfDuplex", tr("Half Duplex")));
  m.AddWide(chkDebugTestMode = NewCheck(modes, "chkDebugTestMode", tr("TestMode")));
  m.AddWide(chkDebugShowInfo = NewCheck(modes, "chkDebugShowInfo", tr("ShowInfo")));
  left->addWidget(modes);
  left->addStretch(1);

  auto *right = new QVBoxLayout;
  top->addLayout(right);
  pgRxCfg = new QTabWidget(c);
  pgRxCfg->setObjectName("pgRxCfg");
  // Fills Rx, which the binder loop and the signal connections below read, so this loop has to run
  // before them.
  for (int i = 0; i < 3; ++i) {
    TRxTab &k = Rx[size_t(i)];
    const QString n = kTabNames[i];
    // Adds the tab's suffix to the object name, giving "seRxFStartLut0" for the second tab, so the
    // same field has a distinct name on each of the three tabs. The text from qPrintable lives
    // only until the NewEdit call is over.
    auto edit = [&](QWidget *p, const char *base, int decimals = 0) {
      return NewEdit(p, qPrintable(QString(base) + n), decimals);
    };
    // Created without a parent; addTab below takes ownership of it.
    k.tab = new QWidget;
    k.tab->setObjectName("tab" + n);
    TRows r(k.tab);
    r.Add(tr("F Start"), k.seRxFStart = edit(k.tab, "seRxFStart"), "Hz");
    r.Add(tr("F End"), k.seRxFEnd = edit(k.tab, "seRxFEnd"), "Hz");
    r.Add(tr("Filter Len"), k.seRxFiltLen = edit(k.tab, "seRxFiltLen"), "us");
    r.Add(tr("Alpha"), k.seRxFiltAlpha = edit(k.tab, "seRxFiltAlpha", 3));
    r.Add(tr("RSSI Offset"), k.seRssiOffset = edit(k.tab, "seRssiOffset"));
    r.Add(tr("Threshold"), k.seRxThreshold = edit(k.tab, "seRxThreshold"));
    r.Add(tr("Detect Width"), k.seRxDetectWidth = edit(k.tab, "seRxDetectWidth"), "us");
    r.Add(tr("Detect Offset"), k.seRxDetectOffset = edit(k.tab, "seRxDetectOffset"), "us");
    r.Add(tr("Turn Around"), k.seTurnAroundTime = edit(k.tab, "seTurnAroundTime"), "us");
    r.Add(tr("Lockout"), k.seLockoutTime = edit(k.tab, "seLockoutTime"), "us");
    r.Add(tr("Responder TMO"), k.seResponderTMOTime = edit(k.tab, "seResponderTMOTime"), "us");
    r.Stretch();
    // The LUT numbers run one behind the index: 1 gives "LUT 0" and 2 gives "LUT 1".
    pgRxCfg->addTab(k.tab, i == 0 ? "DDS" : QString("LUT %1").arg(i - 1));
  }
  right->addWidget(pgRxCfg);

  // These panels are not bound to the record; Generate fills them.
  QGroupBox *fig = NewGroup(c, "gbRxFigures", tr("Rx Sampling"));
  TRows f(fig);
  f.Add(tr("Frequency"), panRxFrequency = NewPanel(fig, "panRxFrequency"));
  f.Add(tr("MAC Taps"), panMAC_Taps = NewPanel(fig, "panMAC_Taps"));
  f.Add(tr("MAC Time"), panMAC_Time = NewPanel(fig, "panMAC_Time"));
  f.Add(tr("MAC Blocks"), panMAC_Blocks1 = NewPanel(fig, "panMAC_Blocks1"));
  right->addWidget(fig);

  QGroupBox *pinger = NewGroup(c, "gbPinger", tr("Pinger"));
  TRows p(pinger);
  p.AddWide(chkEnablePinger = NewCheck(pinger, "chkEnablePinger", tr("Enable Pinger")));
  p.Add(tr("Pinger TMO"), sePingerTMOTime = NewEdit(pinger, "sePingerTMOTime", 0), "us");
  p.Add(tr("Pinger Interval"), sePingerIntervalTime = NewEdit(pinger, "sePingerIntervalTime", 0), "us");
  right->addWidget(pinger);

  QGroupBox *startup = NewGroup(c, "gbStartup", tr("Tx Voltage Startup"));
  TRows s(startup);
  s.Add(tr("Delay"), seStartupDelay = NewEdit(startup, "seStartupDelay", 0), "s");
  right->addWidget(startup);

  auto *rev = new QHBoxLayout;
  rev->addWidget(new QLabel(tr("Board Rev"), c));
  rev->addWidget(panBoardRev = NewPanel(c, "panBoardRev"), 1);
  right->addLayout(rev);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnSaveCfg = NewButton(c, "btnSaveCfg", tr("Save Cfg")));
  buttons->addWidget(btnLoadCfg = NewButton(c, "btnLoadCfg", tr("Load Cfg")));
  right->addLayout(buttons);
  right->addStretch(1);

  // The record.
  binder_.Number(seTxFStart, rec::U32(47).Limits(10000, 300000).Named("Tx F Start"))
      .Number(seTxFEnd, rec::U32(51).Limits(10000, 300000).Named("Tx F End"))
      .Number(seTxPulseLen, rec::U32(55).Limits(10, 250000).Named("Tx Pulse Len"))
      .Number(seTxDuty, rec::U8(59).Limits(1, 16).Named("Tx Duty"));
  // The labels on the three tabs are identical, so the bound names carry the tab's prefix to tell
  // the fields apart. The order within a row must match the nm[] indexes used in the loop below.
  static const char *const kNames[3][11] = {
      {"DDS Rx F Start", "DDS Rx F End", "DDS Filter Len", "DDS Alpha", "DDS RSSI Offset", "DDS Threshold",
       "DDS Detect Width", "DDS Detect Offset", "DDS Turn Around", "DDS Lockout", "DDS Responder TMO"},
      {"LUT 0 Rx F Start", "LUT 0 Rx F End", "LUT 0 Filter Len", "LUT 0 Alpha", "LUT 0 RSSI Offset", "LUT 0 Threshold",
       "LUT 0 Detect Width", "LUT 0 Detect Offset", "LUT 0 Turn Around", "LUT 0 Lockout", "LUT 0 Responder TMO"},
      {"LUT 1 Rx F Start", "LUT 1 Rx F End", "LUT 1 Filter Len", "LUT 1 Alpha", "LUT 1 RSSI Offset", "LUT 1 Threshold",
       "LUT 1 Detect Width", "LUT 1 Detect Offset", "LUT 1 Turn Around", "LUT 1 Lockout", "LUT 1 Responder TMO"}};
  for (int i = 0; i < 3; ++i) {
    const TRxTab &k = Rx[size_t(i)];
    const uint16_t a = kRxCfg[i], b = kTiming[i];
    const char *const *nm = kNames[i];
    // Offsets are relative to the start of the block. For LUT 0, with a = 90 and b = 165, the
    // filter length lies at 98, alpha at 106 and the responder timeout at 173. Alpha is kept in
    // steps of 0.0001, so a raw 5000 stands for 0.5 and 10000 for the upper limit of 1. The detect
    // offset is the one signed field, since it may run from -1000 to 1000. Bytes 12 to 15 and 18
    // to 22 of a configuration have no control; the block count Generate reads is among them.
    binder_.Number(k.seRxFStart, rec::U32(a).Limits(1000, 300000).Named(nm[0]))
        .Number(k.seRxFEnd, rec::U32(uint16_t(a + 4)).Limits(1000, 300000).Named(nm[1]))
        .Number(k.seRxFiltLen, rec::U32(uint16_t(a + 8)).Limits(10, 100000).Named(nm[2]))
        .Number(k.seRxFiltAlpha, rec::U16(uint16_t(a + 16)).Scaled(0.0001).Limits(0, 1).Named(nm[3]))
        .Number(k.seRssiOffset, rec::U8(uint16_t(a + 23)).Limits(0, 200).Named(nm[4]))
        .Number(k.seRxThreshold, rec::U8(uint16_t(a + 24)).Limits(0, 200).Named(nm[5]))
        .Number(k.seRxDetectWidth, rec::U16(uint16_t(a + 25)).Limits(0, 65000).Named(nm[6]))
        .Number(k.seRxDetectOffset, rec::S16(uint16_t(a + 27)).Limits(-1000, 1000).Named(nm[7]))
        .Number(k.seTurnAroundTime, rec::U32(b).Limits(10, 10000000).Named(nm[8]))
        .Number(k.seLockoutTime, rec::U32(uint16_t(b + 4)).Limits(10, 10000000).Named(nm[9]))
        .Number(k.seResponderTMOTime, rec::U32(uint16_t(b + 8)).Limits(0, 25000000).Named(nm[10]));
  }
  // Only the DDS timing block has controls for its pulse interval and count, at 160 and 164;
  // StoreControls clears the same fields of the LUT blocks. The last field, two bytes at 218, ends
  // at 220, which is kRecordLength, so a field added behind it needs a larger length.
  binder_.Number(seTxPulseInterval, rec::U32(kTiming[0] + kPulseInterval).Limits(10, 50000).Named("Pulse Interval"))
      .Number(seNTxPulses, rec::U8(kTiming[0] + kPulseCount).Limits(0, 10).Named("No. Pulses"))
      .Choice(cbRxGain1, rec::U8(199))
      .Choice(cbRxGain2, rec::U8(200))
      .Check(chkInhibitMk1, rec::U8(202))
      .Check(chkMk1OverWrite, rec::U8(203))
      .Check(chkSendStatusOnPing, rec::U8(204))
      .Check(chkInhibitRx, rec::U8(205))
      .Check(chkHalfDuplex, rec::U8(206))
      .Check(chkDebugTestMode, rec::U8(207))
      .Check(chkDebugShowInfo, rec::U8(208))
      .Check(chkEnablePinger, rec::U8(209))
      .Number(sePingerTMOTime, rec::U32(210).Limits(0, 1000000000).Named("Pinger TMO"))
      .Number(sePingerIntervalTime, rec::U32(214).Limits(0, 1000000000).Named("Pinger Interval"))
      .Number(seStartupDelay, rec::U16(218).Limits(0, 1000).Named("Tx Voltage Startup"));

  // Loading sets these edits one after another, and each change would run Generate on a
  // half-filled dialog; the Loaded test holds that back until LoadControls has finished.
  for (const TRxTab &k : Rx)
    for (TFloatSpinEdit *e : {k.seRxFStart, k.seRxFEnd, k.seRxFiltLen, k.seRxFiltAlpha})
      connect(e, &QDoubleSpinBox::valueChanged, this, [this] {
        if (Loaded) Generate();
      });
  // Connected after the tabs were added, because adding the first tab to a QTabWidget already
  // emits currentChanged.
  connect(pgRxCfg, &QTabWidget::currentChanged, this, [this] { Generate(); });
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);
}

// The order counts: Loaded stays false until the binder has filled the edits and the transmit mode
// is set, because Generate depends on both. The explicit Generate call then gives one calculation
// for the whole load.
void TfrmGenTransponderV4CfgSetup::LoadControls() {
  Loaded = false;
  TBasicUserCfgSetupForm::LoadControls();
  panBoardRev->setText(GenericHeadName());
  cmbTxMode->setEnabled(false);
  // Hiding a tab leaves its edits in place, so the binder still loads and stores them.
  pgRxCfg->setTabVisible(1, false);
  pgRxCfg->setTabVisible(2, false);
  binder_.Load(UserCfg);
  // The transponder transmits from its DDS: OK stores mode 0.
  cmbTxMode->setCurrentIndex(0);
  Loaded = true;
  Generate();
  FitToContents();
}

// The bytes written by hand come after the binder's and lie outside its fields, so neither
// overwrites the other.
void TfrmGenTransponderV4CfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  // Starts at 1 to leave the DDS block alone. It clears the four interval bytes at 177 and 194 and
  // the count bytes at 181 and 198, whatever the loaded record held there.
  for (int i = 1; i < 3; ++i) {
    StoreLE<uint32_t>(MutableByteSpan(UserCfg), kTiming[i] + kPulseInterval, 0);
    UserCfg[kTiming[i] + kPulseCount] = 0;
  }
  // A list with nothing selected has index -1, which would turn into 255 as a byte; the lower
  // bound makes it 0.
  UserCfg[kTxMode] = uint8_t(std::max(0, cmbTxMode->currentIndex()));
}

// Takes the filter length from the tab on view but the block count from the configuration of the
// transmit mode. With the LUT tabs hidden and the mode at 0, both are the DDS configuration.
void TfrmGenTransponderV4CfgSetup::Generate() {
  const int shown = std::max(0, pgRxCfg->currentIndex());
  const double length = Rx[size_t(shown)].seRxFiltLen->value();
  TConHead *head = Head();
  // Without a positive filter length or a head there is nothing to calculate, and the panels keep
  // their previous text.
  if (!(length > 0) || !head) return;
  // The blocks of the configuration the transmit mode chooses.
  const int mode = std::clamp(cmbTxMode->currentIndex(), 0, 2);
  // Read from the record, as no control shows it: byte 81 for mode 0. Editing the filter length
  // therefore leaves the block count as it is.
  const uint8_t blocks = UserCfg[kRxCfg[mode] + kTransponderMacBlocks];
  uint32_t taps = 0;
  uint16_t divider = 0;
  // The edit holds microseconds and the head is given seconds, so 5000 becomes 0.005. The divider
  // is needed for the call but not shown.
  const uint32_t rate = head->SampleSetup(blocks, taps, divider, length / 1000000.0);
  ShowRxSampling({rate, taps}, panRxFrequency, panMAC_Taps, panMAC_Time);
  panMAC_Blocks1->setText(QString::number(blocks));
}
