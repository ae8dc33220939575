/*
 * Binds edit controls to fixed byte positions of UserCfg, so that one binder carries values from
 * the record to the form and back. The base constructor builds the shared controls and fills the
 * binder first; the echosounder constructor then appends its own fields to the same binder.
 * Loading fills the controls and works out the receive figures from them, and later filter edits
 * work them out again. The sample rate found on the way is held in keptRate_ until the store,
 * which writes it after the bound fields because no control carries it.
 */
#include "heads/dialogs/DigTransceiverCfgSetup.h"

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
#include <QVBoxLayout>

using namespace cfg;

namespace {
// Byte position of the 32-bit sample rate, bytes 59 to 62, between the filter length at 55 and the
// alpha shading at 63. No control is bound to it; StoreControls writes it from keptRate_.
constexpr size_t kRate = 59;
// One byte holding the number of correlator blocks. It is shown and fed to SampleSetup, but no
// edit field is bound to it, so the operator can't change it here.
constexpr size_t kMacBlocks = 67;
// ADC calibration in the head's FPGA calibration record.
constexpr size_t kCalOffset = 2, kTransceiverCalQuality = 34;
} // namespace

// Builds the shared half of the form. Everything a descendant relies on, namely panCfg, Extra()
// and the first part of the binder, exists when this constructor returns, so a descendant can add
// to them in its own constructor body.
TDigTransceiverCfgSetup::TDigTransceiverCfgSetup(QObject *owner, QWidget *parent, const QString &suffix,
                                                 uint16_t lengthAfterLoad)
    : TBasicUserCfgSetupForm(owner, parent) {
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  // Appends the suffix to a control name: with "1", "seTxFStart" becomes "seTxFStart1". The
  // returned byte array is a temporary, so its constData() may be passed straight into a call but
  // must not be kept in a variable.
  auto named = [&](const char *stem) { return QString(stem + suffix).toLatin1(); };
  auto edit = [&](QWidget *p, const char *stem) { return NewEdit(p, named(stem).constData(), 0); };

  // The settings that only service mode may change.
  panCfg = new QWidget(c);
  panCfg->setObjectName(named("panCfg"));
  auto *cfgLayout = new QVBoxLayout(panCfg);
  cfgLayout->setContentsMargins(0, 0, 0, 0);
  QGroupBox *tx = NewGroup(panCfg, named("gbTransmitter").constData(), tr("Transmitter"));
  TRows txRows(tx);
  txRows.Add(tr("Start Frequency"), seTxFStart = edit(tx, "seTxFStart"), "Hz");
  txRows.Add(tr("End Frequency"), seTxFEnd = edit(tx, "seTxFEnd"), "Hz");
  txRows.Add(tr("Pulse Length"), seTxPulseLen = edit(tx, "seTxPulseLen"), "us");
  txRows.Add(tr("Duty Cycle"), seTxDuty = edit(tx, "seTxDuty"), "/16");
  cfgLayout->addWidget(tx);
  QGroupBox *filter = NewGroup(panCfg, named("gbRxFilter").constData(), tr("Receiver Filter"));
  TRows fRows(filter);
  fRows.Add(tr("Start Frequency"), seRxFStart = edit(filter, "seRxFStart"), "Hz");
  fRows.Add(tr("End Frequency"), seRxFEnd = edit(filter, "seRxFEnd"), "Hz");
  fRows.Add(tr("Filter Length"), seRxFiltLen = edit(filter, "seRxFiltLen"), "us");
  fRows.Add(tr("Alpha Shading"), seRxFiltAlpha = edit(filter, "seRxFiltAlpha"));
  // edit() creates its fields with 0 as the last argument, while the record holds alpha in steps
  // of 0.0001. Without four decimals the spin box would round 0.54 to 1, and a store would write
  // the rounded value.
  seRxFiltAlpha->setDecimals(4);
  fRows.Add(tr("MAC Blocks"), panMAC_Blocks = NewPanel(filter, named("panMAC_Blocks").constData()));
  fRows.Add(tr("Frequency"), panRxFrequency = NewPanel(filter, named("panRxFrequency").constData()));
  fRows.Add(tr("MAC Taps"), panMAC_Taps = NewPanel(filter, named("panMAC_Taps").constData()));
  fRows.Add(tr("MAC Time"), panMAC_Time = NewPanel(filter, named("panMAC_Time").constData()));
  cfgLayout->addWidget(filter);
  QGroupBox *rx = NewGroup(panCfg, named("gbReceiver").constData(), tr("Receiver"));
  TRows rxRows(rx);
  rxRows.Add(tr("TVG Slope"), seTvgSlope = edit(rx, "seTvgSlope"), "%");
  rxRows.Add(tr("RSSI Offset"), seRssiOffset = edit(rx, "seRssiOffset"));
  rxRows.Add(tr("Threshold"), seRxThreshold = edit(rx, "seRxThreshold"), "dB");
  rxRows.Add(tr("Rx Det Width"), seRxDetectWidth = edit(rx, "seRxDetectWidth"), "us");
  rxRows.Add(tr("Rx Det Offset"), seRxDetectOffset = edit(rx, "seRxDetectOffset"), "us");
  cfgLayout->addWidget(rx);
  // The stretch must stay the last item of this layout: the echosounder dialog inserts its AGC
  // group at count() - 1, counting on it.
  cfgLayout->addStretch(1);
  top->addWidget(panCfg);

  // Left without a layout here; a descendant with groups of its own sets one. The Ostrel dialog
  // adds none, so the widget stays empty there.
  extra_ = new QWidget(c);
  top->addWidget(extra_);

  auto *right = new QVBoxLayout;
  gbCalibration = NewGroup(c, named("gbCalibration").constData(), tr("Calibration"));
  TRows calRows(gbCalibration);
  calRows.Add(QString(), panCalStatus = NewPanel(gbCalibration, named("panCalStatus").constData()));
  // Wide enough for the longer of its two texts.
  panCalStatus->setText("NOT Calibrated !!");
  panCalStatus->setMinimumWidth(panCalStatus->sizeHint().width());
  calRows.Add(tr("Offset"), panAdcOffset = NewPanel(gbCalibration, named("panAdcOffset").constData()));
  calRows.Add(tr("Quality"), panAdcQuality = NewPanel(gbCalibration, named("panAdcQuality").constData()));
  calRows.Add(QString(), btnCalibrate = NewButton(gbCalibration, named("btnCalibrate").constData(), tr("Calibrate")));
  calRows.Add(QString(), btnZero = NewButton(gbCalibration, named("btnZero").constData(), tr("Zero")));
  right->addWidget(gbCalibration);
  right->addLayout(NewBoardRevRow(c, panBoardRev, suffix));
  right->addWidget(gbFpga = NewFpgaGroup(c, suffix));
  right->addLayout(NewFileButtons(c, btnSaveCfg, btnLoadCfg, suffix));
  right->addStretch(1);
  top->addLayout(right);
  // Has to follow NewFileButtons, which sets the two button pointers passed on here.
  UseFileButtons(btnSaveCfg, btnLoadCfg, lengthAfterLoad);

  // The head calibrates at once, whatever the dialog's result.
  connect(btnCalibrate, &QPushButton::clicked, this, [this] {
    // The head is looked up at each click instead of being captured, and a click without a head
    // does nothing.
    if (TConHead *head = Head()) head->DoCalibrate();
  });
  connect(btnZero, &QPushButton::clicked, this, [this] {
    if (TConHead *head = Head()) head->DoZeroCalibrate();
  });
  // DoGenerate reads only the filter length of these four fields, so a change to a frequency or to
  // alpha repeats the same calculation. The signals also fire while the binder loads the record,
  // whenever a value really changes.
  for (TFloatSpinEdit *e : {seRxFStart, seRxFEnd, seRxFiltLen, seRxFiltAlpha})
    connect(e, &QDoubleSpinBox::valueChanged, this, [this] { DoGenerate(); });

  // The numbers are byte positions, and the limits are in the units shown on the form. Alpha, for
  // example, is a 16-bit count of 0.0001 steps, so a stored 5400 shows as 0.54 and the limit of 1
  // is a stored 10000. The detector offset is the one signed field, as it may lie up to 1000 us
  // either way. A new field must not overlap the rate at 59 to 62.
  binder_.Number(seRxFStart, rec::U32(47).Limits(1000, 1000000).Named("Rx Start Frequency"))
      .Number(seRxFEnd, rec::U32(51).Limits(1000, 1000000).Named("Rx End Frequency"))
      .Number(seRxFiltLen, rec::U32(55).Limits(10, 100000).Named("Filter Length"))
      .Number(seRxFiltAlpha, rec::U16(63).Scaled(0.0001).Limits(0, 1).Named("Alpha Shading"))
      .Number(seTvgSlope, rec::U16(65).Limits(10, 300).Named("TVG Slope"))
      .Derived(
          panMAC_Blocks, [](ByteSpan r) { return std::optional<double>(r[kMacBlocks]); },
          [](double v) { return QString::number(v); })
      .Number(seRssiOffset, rec::U8(70).Limits(0, 200).Named("RSSI Offset"))
      .Number(seRxThreshold, rec::U8(71).Limits(0, 100).Named("Threshold"))
      .Number(seRxDetectWidth, rec::U16(72).Limits(0, 65535).Named("Rx Det Width"))
      .Number(seRxDetectOffset, rec::S16(74).Limits(-1000, 1000).Named("Rx Det Offset"))
      .Number(seTxFStart, rec::U32(76).Limits(10000, 1000000).Named("Tx Start Frequency"))
      .Number(seTxFEnd, rec::U32(80).Limits(10000, 1000000).Named("Tx End Frequency"))
      .Number(seTxPulseLen, rec::U32(84).Limits(10, 10000).Named("Pulse Length"))
      .Number(seTxDuty, rec::U8(88).Limits(1, 16).Named("Duty Cycle"));
}

// The order matters: ShowByHeadType adapts the form first, the binder then fills the controls, and
// DoGenerate comes last because it takes the filter length from its control and not from the
// record.
void TDigTransceiverCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  // Disabling the panel disables the groups inside it too, including the AGC group the echosounder
  // dialog adds, so no descendant has to repeat the check.
  panCfg->setEnabled(ServiceMode());
  gbCalibration->setEnabled(ServiceMode());
  panBoardRev->setText(GenericHeadName());
  // A nonzero first byte of the calibration record counts as calibrated. Offset and quality are
  // shown in both cases.
  panCalStatus->setText(FpgaCalibration[0] != 0 ? "Calibrated" : "NOT Calibrated !!");
  // Signed 16-bit, low byte first: bytes FE FF at positions 2 and 3 show as -2.
  panAdcOffset->setText(QString::number(GetLE<int16_t>(ByteSpan(FpgaCalibration), kCalOffset)));
  panAdcQuality->setText(QString::number(GetLE<int16_t>(ByteSpan(FpgaCalibration), kTransceiverCalQuality)));
  ShowByHeadType();
  binder_.Load(UserCfg);
  // Called explicitly because loading a length equal to the one already in the control emits no
  // change signal. It also means that a rate can be kept, and later stored, without the operator
  // having edited anything.
  DoGenerate();
}

// Writes the bound fields first and the rate after them.
void TDigTransceiverCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  binder_.Store(UserCfg);
  // The rate the figures gave; without one the record keeps its own.
  if (keptRate_) StoreLE<uint32_t>(MutableByteSpan(UserCfg), kRate, *keptRate_);
}

// Turns the filter length into a sample rate and tap count through the head's SampleSetup and
// shows them. Leaving early keeps both the figures on view and the rate from the last successful
// run.
void TDigTransceiverCfgSetup::DoGenerate() {
  const double length = seRxFiltLen->value();
  TConHead *head = Head();
  // Written as a negated comparison so that a NaN length is turned away along with zero and
  // negative ones.
  if (!(length > 0) || !head) return;
  uint32_t taps = 0;
  uint16_t divider = 0;
  // The field is in microseconds and SampleSetup is given seconds: 200 us goes in as 0.0002. The
  // block count comes from the record, and the divider is an output this dialog doesn't use.
  const uint32_t rate = head->SampleSetup(UserCfg[kMacBlocks], taps, divider, length / 1000000.0);
  ShowRxSampling({rate, taps}, panRxFrequency, panMAC_Taps, panMAC_Time);
  // No correlator blocks give no rate: nothing to keep.
  if (rate != 0) keptRate_ = rate;
}

// Adds bytes 90 to 122 to the shared fields, which makes the record 123 bytes long; the last field
// is 16 bits wide at 121. The empty suffix leaves the shared control names as they are.
TfrmDigEchosounderV4CfgSetup::TfrmDigEchosounderV4CfgSetup(QObject *owner, QWidget *parent)
    : TDigTransceiverCfgSetup(owner, parent, QString(), kRecordLength) {
  setWindowTitle(tr("Digital Echosounder Setup"));
  QWidget *x = Extra();
  auto *col = new QVBoxLayout(x);
  col->setContentsMargins(0, 0, 0, 0);

  QGroupBox *det = NewGroup(x, "gbDetector", tr("Detector"));
  TRows dRows(det);
  dRows.Add(tr("Range"), seRange = NewEdit(det, "seRange", 0), "m");
  dRows.Add(tr("Lockout"), seLockout = NewEdit(det, "seLockout", 0), "mm");
  dRows.Add(tr("Rx Det TMO"), seRxDetectTimeout = NewEdit(det, "seRxDetectTimeout", 0), "us");
  dRows.AddWide(chkFishFilter = NewCheck(det, "chkFishFilter", tr("Fish Filter")));
  dRows.AddWide(chkMaxNoEcho = NewCheck(det, "chkMaxNoEcho", tr("Max No Echo")));
  dRows.AddWide(chkTvgOn = NewCheck(det, "chkTvgOn", tr("TvgOn")));
  col->addWidget(det);
  // The AGC is a service setting like the shared ones.
  QGroupBox *agc = NewGroup(panCfg, "gbAgc", tr("AGC"));
  TRows aRows(agc);
  aRows.Add(tr("Setpoint"), seAgcSetpoint = NewEdit(agc, "seAgcSetpoint", 0), "dB");
  aRows.Add(tr("Min"), seAgcMin = NewEdit(agc, "seAgcMin", 0), "dB");
  aRows.Add(tr("Max"), seAgcMax = NewEdit(agc, "seAgcMax", 0), "dB");
  aRows.Add(tr("Gain"), seAgcGain = NewEdit(agc, "seAgcGain", 0), "%");
  aRows.Add(tr("Min TxD"), seAgcMinTxDuty = NewEdit(agc, "seAgcMinTxDuty", 0));
  aRows.AddWide(chkAgcOn = NewCheck(agc, "chkAgcOn", tr("AgcOn")));
  aRows.AddWide(chkAgcTxDutyOn = NewCheck(agc, "chkAgcTxDutyOn", tr("TxD On")));
  // panCfg holds three groups and the stretch, so count() - 1 is 3 and the AGC group lands below
  // the receiver group. The cast holds because the base constructor gave panCfg a QVBoxLayout.
  static_cast<QVBoxLayout *>(panCfg->layout())->insertWidget(panCfg->layout()->count() - 1, agc);

  QGroupBox *out = NewGroup(x, "gbOutput", tr("Output"));
  TRows oRows(out);
  oRows.Add(tr("Output Format"),
            cmbOutputFormat = NewList(out, "cmbOutputFormat", {"Debug", "3P2", "3P3", "mm", "us", "NMEA"}));
  oRows.Add(tr("Output Rate"), seRepeatRate = NewEdit(out, "seRepeatRate", 0), "ms");
  oRows.Add(tr("VOS"), seVOS = NewEdit(out, "seVOS", 3), "m/s");
  oRows.Add(tr("Address"), seAddress = NewEdit(out, "seAddress", 0));
  oRows.Add(tr("Aux Rate"), seAuxCommRate = NewEdit(out, "seAuxCommRate", 0), "ms");
  oRows.AddWide(chkHalfDuplex = NewCheck(out, "chkHalfDuplex", tr("Half Duplex")));
  oRows.AddWide(chkInterrogate = NewCheck(out, "chkInterrogate", tr("Interrogate")));
  oRows.AddWide(chkNetworded = NewCheck(out, "chkNetworded", tr("Networked")));
  oRows.AddWide(chkV4Mode = NewCheck(out, "chkV4Mode", tr("V4 Mode")));
  col->addWidget(out);
  gbCommsMode = NewGroup(x, "gbCommsMode", tr("Comms Mode"));
  TRows cRows(gbCommsMode);
  cRows.Add(tr("Main"), cbCommsModeMain = NewList(gbCommsMode, "cbCommsModeMain", {"RS232", "RS485", "ARCNET"}));
  cRows.Add(tr("Aux"), cbCommsModeAux = NewList(gbCommsMode, "cbCommsModeAux", {"RS232", "RS485"}));
  col->addWidget(gbCommsMode);
  col->addStretch(1);

  // Continues the binder the base constructor began. A stored range of 1250 shows as 125 m, and a
  // stored speed of 1500000 shows as 1500 m/s. The speed field has three decimals so that single
  // mm/s steps survive an edit.
  Binder()
      .Check(chkHalfDuplex, rec::U8(90))
      .Choice(cbCommsModeMain, rec::U8(91))
      .Choice(cbCommsModeAux, rec::U8(92))
      .Choice(cmbOutputFormat, rec::U8(94))
      .Check(chkFishFilter, rec::U8(95))
      .Check(chkMaxNoEcho, rec::U8(96))
      // Tenths of a metre, edited in whole metres.
      .Number(seRange, rec::U16(97).Scaled(0.1).Limits(1, 300).Named("Range"))
      .Number(seLockout, rec::U16(99).Limits(0, 50000).Named("Lockout"))
      .Number(seAgcSetpoint, rec::U8(101).Limits(0, 100).Named("Setpoint"))
      .Number(seAgcMin, rec::U8(102).Limits(0, 100).Named("Min"))
      .Number(seAgcMax, rec::U8(103).Limits(0, 100).Named("Max"))
      .Number(seAgcGain, rec::U8(104).Limits(1, 100).Named("Gain"))
      .Number(seAgcMinTxDuty, rec::U8(105).Limits(1, 15).Named("Min TxD"))
      .Check(chkAgcOn, rec::U8(106))
      .Check(chkAgcTxDutyOn, rec::U8(107))
      .Check(chkTvgOn, rec::U8(108))
      .Check(chkInterrogate, rec::U8(109))
      .Number(seRepeatRate, rec::U16(110).Limits(10, 10000).Named("Output Rate"))
      // mm/s, edited in m/s.
      .Number(seVOS, rec::U32(112).Scaled(0.001).Limits(1200, 1700).Named("VOS"))
      .Check(chkNetworded, rec::U8(116))
      .Number(seAddress, rec::U8(117).Limits(1, 15).Named("Address"))
      .Number(seAuxCommRate, rec::U16(118).Limits(10, 10000).Named("Aux Rate"))
      .Check(chkV4Mode, rec::U8(120))
      .Number(seRxDetectTimeout, rec::U16(121).Limits(0, 1000).Named("Rx Det TMO"));
}

// Both settings are made on each load, in either direction, so loading another head type undoes
// the previous state. Type 10 gets both groups, type 26 sees the comms modes greyed out, and type
// 16 also loses the FPGA group.
void TfrmDigEchosounderV4CfgSetup::ShowByHeadType() {
  // Head type 16 has no FPGA of its own; only head type 10 chooses its
  // comms mode.
  gbFpga->setVisible(HeadType() != 16);
  gbCommsMode->setEnabled(HeadType() == 10);
}

void TfrmDigEchosounderV4CfgSetup::StoreControls() {
  TDigTransceiverCfgSetup::StoreControls();
  // Byte 93 lies between the aux comms mode and the output format and has no control. Whatever the
  // loaded record held there is replaced by 0 on a store.
  UserCfg[93] = 0;
}

// Uses the shared form alone. The suffix gives the controls names ending in "1", and the 90-byte
// record ends just past the last shared field, the duty cycle at byte 88.
TfrmDigOstrelV4CfgSetup::TfrmDigOstrelV4CfgSetup(QObject *owner, QWidget *parent)
    : TDigTransceiverCfgSetup(owner, parent, "1", kRecordLength) {
  setWindowTitle(tr("Digital Ostrel Setup"));
}
