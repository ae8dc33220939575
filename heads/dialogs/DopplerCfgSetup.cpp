/*
 * Edits the Doppler head's configuration record through one binder that pairs each field on the
 * form with a byte position. The constructor builds the form and the pairings, loading copies the
 * record into the controls, and storing copies them back. A store then finishes two things the
 * binder doesn't cover, both worked out from bytes it has just written: the single transmit
 * frequency is repeated in three further places, and the unused bits of the tracking byte are
 * cleared.
 */
#include "heads/dialogs/DopplerCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/controls/CfgGrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace cfg;

namespace {
// The receive and transmit frequencies that follow the transmit frequency.
constexpr size_t kTxFrequency = 76;
// In the transceiver dialogs these positions are the transmit end frequency (80) and the receive
// start and end frequencies (47 and 51). Giving all three the value at 76 reduces both bands to a
// single frequency.
constexpr size_t kFollowers[] = {80, 47, 51};
// The tracking flags of byte 122 (bits 0-4); the other bits are cleared.
constexpr uint8_t kTrackingBits = 0x1F;
} // namespace

// Lays the form out in three columns, then fills the binder. The controls and the grid must exist
// before they are bound, so a new field needs its control created above the binder calls.
TfrmDopplerCfgSetup::TfrmDopplerCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Doppler Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);
  // Created without a parent; the addLayout calls below hand them to the top layout, which then
  // owns them.
  auto *col1 = new QVBoxLayout, *col2 = new QVBoxLayout, *col3 = new QVBoxLayout;
  top->addLayout(col1);
  top->addLayout(col2);
  top->addLayout(col3);

  QGroupBox *tx = NewGroup(c, "gbTransmitter", tr("Transmitter"));
  TRows txRows(tx);
  txRows.Add(tr("Tx Frequency Hz"), seTxF = NewEdit(tx, "seTxF", 0));
  txRows.Add(tr("Tx Pulse Length"), seTxPulseLen = NewEdit(tx, "seTxPulseLen", 0), "us");
  txRows.Add(tr("Duty Cycle"), seTxDuty = NewEdit(tx, "seTxDuty", 0), "/16");
  col1->addWidget(tx);

  QGroupBox *rx = NewGroup(c, "gbReceiver", tr("Receiver"));
  TRows rxRows(rx);
  rxRows.Add(tr("Filter Length"), seRxFiltLen = NewEdit(rx, "seRxFiltLen", 0), "us");
  rxRows.Add(tr("Alpha Shading"), seRxFiltAlpha = NewEdit(rx, "seRxFiltAlpha", 4));
  rxRows.Add(tr("Slope"), se_RxTvgSlope = NewEdit(rx, "se_RxTvgSlope", 0), "%");
  rxRows.Add(tr("Gain"), se_RxGain = NewEdit(rx, "se_RxGain", 0));
  rxRows.Add(tr("RSSI Offset"), seRssiOffset = NewEdit(rx, "seRssiOffset", 0), "dB");
  col1->addWidget(rx);

  QGroupBox *det = NewGroup(c, "gbDetector", tr("Detector"));
  TRows detRows(det);
  detRows.Add(tr("Detector Threshold"), se_RxThreshold = NewEdit(det, "se_RxThreshold", 0), "dB");
  detRows.Add(tr("Rx Det Width"), seRxDetectWidth = NewEdit(det, "seRxDetectWidth", 0), "us");
  detRows.Add(tr("Bandwidth"), se_DetectorBandwidth = NewEdit(det, "se_DetectorBandwidth", 0), "kHz");
  col1->addWidget(det);
  col1->addStretch(1);

  // One row per transducer. Column 0 holds the row names, so the values start at column 1, the
  // numbering the binder loop below uses.
  gr_AzDec = new TCfgGrid({tr("Xdcr"), tr("Azimuth"), tr("Decln")},
                          {"0 Port Fwd", "1 Stbd Fwd", "2 Stbd Aft", "3 PortAft"}, c);
  gr_AzDec->setObjectName("gr_AzDec");
  col2->addWidget(gr_AzDec);
  QGroupBox *timing = NewGroup(c, "gbTiming", tr("Timing"));
  TRows tRows(timing);
  tRows.Add(tr("Lockout"), se_Lockout = NewEdit(timing, "se_Lockout", 0), "us");
  tRows.Add(tr("Bottom Delay"), se_BottomDelay = NewEdit(timing, "se_BottomDelay", 0), "us");
  tRows.Add(tr("Acquisition Time"), se_AcquisitionTime = NewEdit(timing, "se_AcquisitionTime", 0), "us");
  tRows.Add(tr("Ping Interval"), se_PingInterval = NewEdit(timing, "se_PingInterval", 0), "ms");
  tRows.Add(tr("Scan Time"), se_ScanTime = NewEdit(timing, "se_ScanTime", 0), "ms");
  tRows.Add(tr("SampleTime"), se_SampleTime = NewEdit(timing, "se_SampleTime", 0), "us");
  tRows.Add(tr("Aux Data Rate"), se_AuxOutputRate = NewEdit(timing, "se_AuxOutputRate", 0));
  col2->addWidget(timing);
  col2->addStretch(1);

  QGroupBox *track = NewGroup(c, "gbTracking", tr("Tracking"));
  auto *trackRows = new QVBoxLayout(track);
  trackRows->addWidget(ck_GroundTrack = NewCheck(track, "ck_GroundTrack", tr("Ground Track")));
  trackRows->addWidget(ck_WaterTrack = NewCheck(track, "ck_WaterTrack", tr("WaterTrack")));
  trackRows->addWidget(ck_AutoRange = NewCheck(track, "ck_AutoRange", tr("AutoRange")));
  trackRows->addWidget(ck_AuxPortOP = NewCheck(track, "ck_AuxPortOP", tr("AuxPort O/P")));
  trackRows->addWidget(ck_AutoRun = NewCheck(track, "ck_AutoRun", tr("Auto Run")));
  col3->addWidget(track);
  QGroupBox *misc = NewGroup(c, "gbMisc", QString());
  TRows mRows(misc);
  mRows.Add(tr("VOS (mm/sec)"), se_VOSmmpersec = NewEdit(misc, "se_VOSmmpersec", 0));
  mRows.Add(tr("Clock"), se_DopClock = NewEdit(misc, "se_DopClock", 0), "Hz");
  mRows.Add(tr("Board Revision"), panBoardRev = NewPanel(misc, "panBoardRev"));
  col3->addWidget(misc);
  col3->addWidget(NewFpgaGroup(c));
  col3->addLayout(NewFileButtons(c, btnSaveCfg, btnLoadCfg));
  col3->addStretch(1);
  // Comes after NewFileButtons because that call sets both button pointers.
  UseFileButtons(btnSaveCfg, btnLoadCfg, kRecordLength);

  // The record, in the order it is stored; the frequencies that follow the
  // transmit frequency and the spare tracking bits are written after it.
  binder_.Number(seTxF, rec::U32(76).Limits(500000, 1500000).Named("Tx Frequency"))
      .Number(seTxPulseLen, rec::U32(84).Limits(10, 1000).Named("Tx Pulse Length"))
      .Number(seTxDuty, rec::U8(88).Limits(1, 16).Named("Duty Cycle"))
      .Number(se_RxGain, rec::U8(90).Limits(0, 50).Named("Gain"))
      .Number(se_RxTvgSlope, rec::U16(65).Limits(50, 200).Named("Slope"))
      .Number(se_RxThreshold, rec::U8(71).Limits(0, 100).Named("Detector Threshold"))
      .Number(seRxDetectWidth, rec::U16(72).Limits(0, 10000).Named("Rx Det Width"))
      .Number(seRxFiltLen, rec::U32(55).Limits(10, 100000).Named("Filter Length"))
      .Number(seRxFiltAlpha, rec::U16(63).Scaled(0.0001).Limits(0, 1).Named("Alpha Shading"))
      .Number(seRssiOffset, rec::U8(70).Limits(0, 200).Named("RSSI Offset"));
  // The azimuths of the four transducers are stored together, followed by their four declinations,
  // not as pairs. Row 0 uses bytes 91 and 99, row 3 uses 97 and 105, and the block ends at 106,
  // just before the lockout at 107. Both are signed 16-bit values, bound without limits or a name.
  for (int x = 0; x < 4; ++x)
    binder_.Number(gr_AzDec, x, 1, rec::S16(uint16_t(91 + 2 * x)))
        .Number(gr_AzDec, x, 2, rec::S16(uint16_t(99 + 2 * x)));
  // Five check boxes share byte 122, one bit each: a value of 0x13 ticks Ground Track, WaterTrack
  // and Auto Run. The speed of sound is bound unscaled, so the field shows mm/s and its limits
  // stand for 1000 to 2000 m/s. The last field, the clock, takes bytes 127 to 130.
  binder_.Number(se_Lockout, rec::U16(107).Limits(100, 10000).Named("Lockout"))
      .Number(se_BottomDelay, rec::U16(111).Limits(10, 10000).Named("Bottom Delay"))
      .Number(se_DetectorBandwidth, rec::U16(109).Limits(1, 500).Named("Bandwidth"))
      .Number(se_AcquisitionTime, rec::U16(113).Limits(10, 10000).Named("Acquisition Time"))
      .Number(se_PingInterval, rec::U16(115).Limits(1, 1000).Named("Ping Interval"))
      .Number(se_ScanTime, rec::U16(117).Limits(1, 1000).Named("Scan Time"))
      .Number(se_SampleTime, rec::U16(119).Limits(10, 1000).Named("SampleTime"))
      .Number(se_AuxOutputRate, rec::U8(121).Limits(1, 100).Named("Aux Data Rate"))
      .Check(ck_GroundTrack, rec::U8(122).Bits(0x01))
      .Check(ck_WaterTrack, rec::U8(122).Bits(0x02))
      .Check(ck_AutoRange, rec::U8(122).Bits(0x04))
      .Check(ck_AuxPortOP, rec::U8(122).Bits(0x08))
      .Check(ck_AutoRun, rec::U8(122).Bits(0x10))
      .Number(se_VOSmmpersec, rec::U32(123).Limits(1000000, 2000000).Named("VOS (mm/sec)"))
      .Number(se_DopClock, rec::U32(127).Limits(50000000, 150000000).Named("Clock"));
}

// Only the frequency at byte 76 reaches the form. A record whose other three frequencies differ
// from it gives no sign of that here, and the next store makes them equal.
void TfrmDopplerCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  panBoardRev->setText(GenericHeadName());
  binder_.Load(UserCfg);
}

void TfrmDopplerCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // Must run before the two steps below: they read bytes 76 to 79 and byte 122 back from the
  // record, and would otherwise work on the values from before the edit. The frequency is copied
  // as four raw bytes, so no byte order conversion is involved, and the source overlaps none of
  // the targets.
  binder_.Store(UserCfg);
  // One frequency: the receiver listens where the transmitter sends.
  for (size_t at : kFollowers) std::copy_n(UserCfg.begin() + kTxFrequency, 4, UserCfg.begin() + at);
  // Keeps bits 0 to 4 and clears the upper three: a byte of 0xE3 becomes 0x03, leaving Ground
  // Track and WaterTrack set. A further flag in this byte would need the mask widened, or each
  // store would clear it.
  UserCfg[122] &= kTrackingBits;
}
