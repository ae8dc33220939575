/*
 * Translates between an inertial module's record bytes and a form that shows its identity and
 * self-test and edits its rate, format, filter and flags. LoadControls decodes the fields out of
 * UserCfg and remembers the rate as the edit shows it. StoreControls writes the flags, filter and
 * format first and the rate last, because it returns early when the rate is unchanged. Load must
 * therefore run before store, or loadedRate_ has nothing to compare with.
 */
#include "heads/dialogs/NavAHRSCfgSetup.h"

#include "core/base/Arith.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "heads/controls/CfgControls.h"
#include "platform/Trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// Byte offsets into UserCfg. The multi-byte fields are little-endian and are read and written
// through GetLE and StoreLE, so they need no alignment.
constexpr uint16_t kAhrsSerial = 47, kPeriod = 51, kSkip = 53, kName = 119, kFirmware = 139, kBuild = 142,
                   kRevision = 146, kSelfTest = 150, kSetFlags = 155, kClearFlags = 159, kNmea = 163, kAhrsFilter = 165,
                   kAhrsRate = 177, kBinary = 184;
constexpr uint32_t kAhsBit = 1u << 4, kIccBit = 1u << 7;
// Ticks per second behind the period field: rate = 115200 / (period * (skip + 1)).
constexpr double kBaseRate = 115200;
// Self-test bit of each LED, row by row: Mag, Gyro, Accel; columns x, y, z.
constexpr int kLedBits[3][3] = {{6, 7, 8}, {3, 4, 5}, {0, 1, 2}};
const char *const kLedNames[3][3] = {{"LED_MagX", "LED_MagY", "LED_MagZ"},
                                     {"LED_GyroX", "LED_GyroY", "LED_GyroZ"},
                                     {"LED_AccelX", "LED_AccelY", "LED_AccelZ"}};

} // namespace

TfrmNavAHRSCfgSetup::TfrmNavAHRSCfgSetup(QObject *owner, QWidget *parent) : TBasicUserCfgSetupForm(owner, parent) {
  setWindowTitle(tr("Nav AHRS Setup"));
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  QGroupBox *cfgBox = NewGroup(c, "gbConfiguration", tr("Configuration data"));
  TRows rows(cfgBox);
  rows.Add(tr("Serial Number"), se_SerialNumber = new QLineEdit(cfgBox));
  se_SerialNumber->setObjectName("se_SerialNumber");
  se_SerialNumber->setReadOnly(true);
  rows.Add(tr("Firmware Rev"), se_FirmwareRev = new QLineEdit(cfgBox));
  se_FirmwareRev->setObjectName("se_FirmwareRev");
  se_FirmwareRev->setReadOnly(true);
  // Wide enough for the longest possible text: three bytes at 255 and two 32-bit numbers at their
  // maximum.
  se_FirmwareRev->setMinimumWidth(
      se_FirmwareRev->fontMetrics().horizontalAdvance("255.255.255(b4294967295 rev4294967295)"));
  rows.Add(tr("Output Format"),
           cb_OpFormat = NewList(cfgBox, "cb_OpFormat", {"MTData2 (HPR)", "NMEA (DID)", "NMEA (HDM/TRO)"}));
  rows.Add(tr("Filter Select"),
           cb_Filter =
               NewList(cfgBox, "cb_Filter", {"General", "High_mag_dep", "Dynamic", "Low_mag_dep", "VRU_general"}));
  rows.Add(tr("Rate Hz"), se_IntervalTime = NewEdit(cfgBox, "se_IntervalTime", 0));
  se_IntervalTime->SetLimits(1, 30);
  // The edit shows this text at its minimum, which is where LoadControls puts it when the record
  // gives no rate.
  se_IntervalTime->setSpecialValueText("N/A");
  rows.AddWide(ck_AHS = NewCheck(cfgBox, "ck_AHS", tr("Active Heading Stabilisation")));
  rows.AddWide(ck_ICC = NewCheck(cfgBox, "ck_ICC", tr("In-Run Compass Calibration")));
  rows.AddWide(ck_UnitInverted = NewCheck(cfgBox, "ck_UnitInverted", tr("Unit Inverted")));
  ck_UnitInverted->setEnabled(false);
  ck_UnitInverted->hide();
  top->addWidget(cfgBox);

  QGroupBox *selfTest = NewGroup(c, "gbSelfTest", tr("Self Test Results"));
  auto *grid = new QGridLayout(selfTest);
  const char *const axes[3] = {"x", "y", "z"};
  const char *const rowsNames[3] = {"Mag", "Gyro", "Accel"};
  for (int col = 0; col < 3; ++col) grid->addWidget(new QLabel(axes[col], selfTest), 0, col + 1, Qt::AlignHCenter);
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(new QLabel(tr(rowsNames[row]), selfTest), row + 1, 0);
    for (int col = 0; col < 3; ++col) {
      auto *led = new TLED(selfTest);
      led->setObjectName(kLedNames[row][col]);
      led->setToolTip(tr("System Okay"));
      led->SetLEDColour(LED_Green);
      led->SetLEDState(LED_Off);
      // Indexed by self-test bit, not by place in the grid, so that LoadControls can run straight
      // through the bits: LED_MagX, first in the grid, is Leds[6].
      Leds[size_t(kLedBits[row][col])] = led;
      grid->addWidget(led, row + 1, col + 1, Qt::AlignHCenter);
    }
  }
  grid->setRowStretch(4, 1);
  top->addWidget(selfTest, 0, Qt::AlignTop);

  btnBaudRates->setEnabled(false);
  filter_.Choice(cb_Filter, rec::U16(kAhrsFilter), {39});
}

void TfrmNavAHRSCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  const ByteSpan r(UserCfg);
  ck_AHS->setEnabled(ServiceMode());
  // Two 16-bit halves, the one at the lower offset printed first, each padded to four hex digits.
  // Bytes 34 12 78 56 (hex) read as 12345678.
  se_SerialNumber->setText(QString("%1%2")
                               .arg(GetLE<uint16_t>(r, kAhrsSerial), 4, 16, QChar('0'))
                               .arg(GetLE<uint16_t>(r, kAhrsSerial + 2), 4, 16, QChar('0'))
                               .toUpper());

  // The rate from the period and skip factor, or as the binary output
  // keeps it; none for a period or factor that gives none.
  std::optional<double> rate;
  // With binary output the rate is stored directly. Otherwise a period of 1152 and a skip factor
  // of 9 give 115200 / (1152 * 10) = 10 Hz. The product is formed in double, so a skip factor of
  // 65535 plus one cannot wrap to zero.
  if (r[kBinary])
    rate = GetLE<uint16_t>(r, kAhrsRate);
  else
    rate = Quotient(kBaseRate, double(GetLE<uint16_t>(r, kPeriod)) * (double(GetLE<uint16_t>(r, kSkip)) + 1));
  rateKnown_ = rate.has_value();
  se_IntervalTime->setValue(rateKnown_ ? *rate : se_IntervalTime->minimum());
  // Read back from the edit rather than taken from the record, so that it carries whatever
  // limiting or rounding the edit applied. An untouched edit then compares equal in StoreControls.
  loadedRate_ = se_IntervalTime->value();

  // The name may fill all 20 bytes without a terminating zero, so it is copied at full length and
  // then cut at the first zero, if there is one.
  QByteArray name(reinterpret_cast<const char *>(UserCfg.data() + kName), 20);
  name.truncate(int(qstrnlen(name.constData(), 20)));
  while (name.endsWith(' ')) name.chop(1);
  setWindowTitle(tr("Nav AHRS Setup") + " (" + QString::fromLatin1(name) + ")");
  se_FirmwareRev->setText(QString("%1.%2.%3(b%4 rev%5)")
                              .arg(r[kFirmware])
                              .arg(r[kFirmware + 1])
                              .arg(r[kFirmware + 2])
                              .arg(GetLE<uint32_t>(r, kBuild))
                              .arg(GetLE<uint32_t>(r, kRevision)));
  const uint16_t bits = GetLE<uint16_t>(r, kSelfTest);
  for (int b = 0; b < 9; ++b) Leds[size_t(b)]->SetLEDState(bits & (1u << b) ? LED_On : LED_Off);

  const uint32_t set = GetLE<uint32_t>(r, kSetFlags);
  ck_AHS->setChecked(set & kAhsBit);
  ck_ICC->setChecked(set & kIccBit);

  const uint8_t nmea = r[kNmea];
  // Binary output wins over the NMEA bits. Otherwise bit 4 selects entry 1, and bits 0 and 3
  // together select entry 2; 0x01 alone matches neither and leaves the list empty, which
  // StoreControls takes as no change.
  cb_OpFormat->setCurrentIndex(r[kBinary] ? 0 : (nmea & 0x10) ? 1 : (nmea & 0x09) == 0x09 ? 2 : -1);
  filter_.Load(r);
  FitToContents();
}

void TfrmNavAHRSCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  const MutableByteSpan r(UserCfg);
  // Flags to set and flags to clear: a box switched off clears its flag.
  const uint32_t before = GetLE<uint32_t>(r, kSetFlags);
  // Both words are built from zero. If the record had only AHS set and the user unticks it and
  // ticks ICC, set becomes 0x80 and clear 0x10; a flag that was off and stays off appears in
  // neither. The old set word has to be read before it is overwritten below.
  uint32_t set = 0, clear = 0;
  for (auto [box, bit] : {std::pair{ck_AHS, kAhsBit}, std::pair{ck_ICC, kIccBit}}) {
    if (box->isChecked())
      set |= bit;
    else if (before & bit)
      clear |= bit;
  }
  StoreLE<uint32_t>(r, kSetFlags, set);
  StoreLE<uint32_t>(r, kClearFlags, clear);
  filter_.Store(r);
  switch (cb_OpFormat->currentIndex()) {
  case 0:
    r[kBinary] = 1;
    // A 16-bit store, so both bytes at 163 and 164 are replaced, although LoadControls looks only
    // at the low one.
    StoreLE<uint16_t>(r, kNmea, 0);
    break;
  case 1:
    r[kBinary] = 0;
    StoreLE<uint16_t>(r, kNmea, 16);
    break;
  case 2:
    r[kBinary] = 0;
    StoreLE<uint16_t>(r, kNmea, 9);
    break;
  default:
    break; // none chosen: the bytes stay
  }
  // The rate as the module takes it: a skip factor of the 100 Hz base and
  // the period that gives the rate with it. A rate left as loaded keeps its
  // bytes.
  const double shown = se_IntervalTime->value();
  // Leaves the whole method, so a new field must be stored above this line. Exact comparison works
  // because both values come from the same edit.
  if (shown == loadedRate_) return;
  const int64_t f = Round(shown);
  // Checked before the divisions below, which need f to be at least 1.
  if (f < 1 || f > 30) throw ERecordValue("Rate Hz: " + std::to_string(f) + " is outside 1 .. 30");
  // This is ceil(100 / f) - 1. Rounding up keeps the period at or below 1152, well inside 16 bits.
  // For 30 Hz: ceil(3.33) - 1 = 3, and the period is 115200 / (30 * 4) = 960, which LoadControls
  // turns back into 30.
  const int skip = int(std::ceil(kBaseRate / (double(f) * 1152))) - 1;
  platform::Trace("SkipFactor = " + std::to_string(skip));
  StoreLE<uint16_t>(r, kSkip, uint16_t(skip));
  StoreLE<uint16_t>(r, kPeriod, uint16_t(Round(kBaseRate / (double(f) * (skip + 1)))));
  // Stored whatever the format, so the rate is also there in the form that LoadControls reads for
  // binary output.
  StoreLE<uint16_t>(r, kAhrsRate, uint16_t(f));
}
