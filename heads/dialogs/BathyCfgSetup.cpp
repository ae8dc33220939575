/*
 * Edits the calibration of a pressure and conductivity sensor, kept as bytes in UserCfg. The
 * shared constructor builds the number boxes and binds them to record fields at the offsets of a
 * layout. Loading and storing then run through that one binder, so fields a subclass adds to it
 * need no load or store code of their own. Storing writes the controls first and then works out
 * further bytes from what was written. The V3 subclass also writes the record's coefficients to a
 * text file and reads such a file into the controls, while the V4 subclass binds settings that lie
 * behind the calibration.
 */
#include "heads/dialogs/BathyCfgSetup.h"

#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/CfgControls.h"
#include "heads/dialogs/BathyCoeffFile.h"
#include "platform/Print.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>

using namespace cfg;

namespace {

// The order is that of the record and of ceDq, because index i gives both the name and the offset.
// The names also become part of the object names, such as ceDqU0.
const char *const kDqNames[] = {"U0", "Y1", "Y2", "Y3", "C1", "C2", "C3", "D1", "D2", "T1", "T2", "T3", "T4", "T5"};
// These form the object names, such as ceCtTl, while the captions below are what the user reads.
// Both share the index of ceCt.
const char *const kCtNames[] = {"Tl", "Th", "Cl", "Ch", "K"};
const char *const kCtCaptions[] = {"TL", "TH", "CL", "CH", "K"};

constexpr double kCounterClock = 10000000.0;
// The CT probe's ADC step: 5 V over 4096 counts.
constexpr double kCtStep = 5.0 / 4096.0;
// Coefficients are shown with every digit they have.
constexpr int kAllDecimals = 323;

// The areas follow one another without gaps: 14 doubles from 50 end at 162, the clock as a double
// ends at 170, the CT serial number at 174, 5 doubles at 214 and 3 derived doubles at 238.
// Changing one offset or type shifts what comes after it.
constexpr TBathyLayout kV3{TFieldType::F64, 50, 162, TFieldType::F64, 170, 174, 214, 238, 12};
// With 4-byte coefficients the first area ends at 50 + 14 * 4 = 106, and the clock is a 4-byte
// integer up to 110. The 12 cleared bytes are 178 to 189, so a larger count would wipe the setting
// at 190.
constexpr TBathyLayout kV4{TFieldType::F32, 50, 106, TFieldType::U32, 110, 114, 154, 178, 12};

TRecordField DqField(const TBathyLayout &l, int i) {
  // The stride follows the stored type: C1, index 4, lies at 50 + 8 * 4 = 82 in the V3 record and
  // at 50 + 4 * 4 = 66 in the V4 one.
  const uint16_t size = l.DqType == TFieldType::F64 ? 8 : 4;
  return rec::Field(uint16_t(l.DqCoeffs + size * i), l.DqType).Named(kDqNames[i]);
}
TRecordField CtField(const TBathyLayout &l, int i) {
  // These are doubles in both layouts, so the stride stays 8 whatever DqType says.
  return rec::F64(uint16_t(l.CtCoeffs + 8 * i)).Named(kCtCaptions[i]);
}

} // namespace

// This runs to its end before a subclass constructor's body, so that body can fill Extra() and add
// fields to Binder().
TBathyCfgSetup::TBathyCfgSetup(QObject *owner, QWidget *parent, const TBathyLayout &layout)
    : TBasicUserCfgSetupForm(owner, parent), layout_(layout) {
  QWidget *c = Client();
  auto *top = new QHBoxLayout(c);
  top->setContentsMargins(0, 0, 0, 0);

  QGroupBox *dq = NewGroup(c, "gbDigiQuartz", tr("DigiQuartz"));
  TRows dqRows(dq);
  dqRows.Add(tr("S/N"), seDqSerNo = NewEdit(dq, "seDqSerNo", 0));
  for (int i = 0; i < 14; ++i)
    dqRows.Add(kDqNames[i], ceDq[size_t(i)] = NewEdit(dq, qPrintable(QString("ceDq") + kDqNames[i]), kAllDecimals));
  dqRows.Stretch();
  top->addWidget(dq);
  auto *mid = new QVBoxLayout;
  QGroupBox *ct = NewGroup(c, "gbCtProbe", tr("CT Probe"));
  TRows ctRows(ct);
  ctRows.Add(tr("S/N"), seCtSerNo = NewEdit(ct, "seCtSerNo", 0));
  for (int i = 0; i < 5; ++i)
    ctRows.Add(kCtCaptions[i], ceCt[size_t(i)] = NewEdit(ct, qPrintable(QString("ceCt") + kCtNames[i]), kAllDecimals));
  mid->addWidget(ct);
  extra_ = new QWidget(c);
  mid->addWidget(extra_);
  mid->addWidget(btnPrint = NewButton(c, "btnPrint", tr("Print")), 0, Qt::AlignLeft);
  mid->addStretch(1);
  top->addLayout(mid);
  connect(btnPrint, &QPushButton::clicked, this, [this] { Print(); });

  // The serial number has the same place in both layouts: its four bytes from 46 end where the
  // coefficients start at 50.
  binder_.Number(seDqSerNo, rec::U32(46).Named("DigiQuartz S/N"));
  for (int i = 0; i < 14; ++i) binder_.Number(ceDq[size_t(i)], DqField(layout_, i));
  binder_.Number(seCtSerNo, rec::U32(layout_.CtSerial).Named("CT S/N"));
  for (int i = 0; i < 5; ++i) binder_.Number(ceCt[size_t(i)], CtField(layout_, i));
}

void TBathyCfgSetup::LoadControls() {
  TBasicUserCfgSetupForm::LoadControls();
  binder_.Load(UserCfg);
}

void TBathyCfgSetup::StoreControls() {
  TBasicUserCfgSetupForm::StoreControls();
  // This has to come before the derived values, which are read back from the record and would
  // otherwise be worked out from the previous calibration.
  binder_.Store(UserCfg);
  // What the sensor works out from the calibration: the spans of the CT
  // probe from the values just stored, the clock and the ADC step.
  const MutableByteSpan r(UserCfg);
  const auto ct = [&](int i) { return GetLE<double>(r, size_t(layout_.CtCoeffs + 8 * i)); };
  // ClockType decides the form: the V3 record takes 10000000 as a double, the V4 record as a
  // 32-bit integer.
  rec::Field(layout_.Clock, layout_.ClockType).WriteRaw(r, kCounterClock);
  // Index 1 less index 0 is TH - TL, and index 3 less index 2 below is CH - CL. With TL = -2 and
  // TH = 35 the record gets 37.
  StoreLE<double>(r, layout_.Derived, ct(1) - ct(0));
  StoreLE<double>(r, size_t(layout_.Derived + 8), ct(3) - ct(2));
  StoreLE<double>(r, size_t(layout_.Derived + 16), kCtStep);
  std::fill_n(UserCfg.begin() + layout_.Zeros, layout_.ZeroCount, uint8_t(0));
}

// The picture is rendered from the widget, so it shows what the controls hold now, including edits
// not yet stored.
void TBathyCfgSetup::Print() { platform::PrintImage({windowTitle(), grab().toImage()}); }

TfrmBathyV3CfgSetup::TfrmBathyV3CfgSetup(QObject *owner, QWidget *parent) : TBathyCfgSetup(owner, parent, kV3) {
  setWindowTitle(tr("V3 Bathy Setup"));
  auto *row = new QHBoxLayout(Extra());
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(btnSaveCoeffs = NewButton(Extra(), "btnSaveCoeffs", tr("Save Coeffs")));
  row->addWidget(btnLoadCoeffs = NewButton(Extra(), "btnLoadCoeffs", tr("Load Coeffs")));
  // Coefficient files are service work.
  btnSaveCoeffs->setVisible(ServiceMode());
  btnLoadCoeffs->setVisible(ServiceMode());
  connect(btnSaveCoeffs, &QPushButton::clicked, this, [this] { SaveCoeffs(); });
  connect(btnLoadCoeffs, &QPushButton::clicked, this, [this] { LoadCoeffs(); });
  // Until a file has been chosen, this folder is the one handed to both file requests.
  folder_ = QCoreApplication::applicationDirPath();
}

void TfrmBathyV3CfgSetup::LoadControls() {
  TBathyCfgSetup::LoadControls();
  // A coefficient that holds no number shows 0 and is stored as 0.
  const auto zeroIfNaN = [this](TFloatSpinEdit *e, const TRecordField &f) {
    // The test looks at the record, not the control, and must follow the base class's load, which
    // would put the bound value back over the 0.
    if (std::isnan(f.Read(UserCfg))) e->setValue(0);
  };
  for (int i = 0; i < 14; ++i) zeroIfNaN(ceDq[size_t(i)], DqField(kV3, i));
  for (int i = 0; i < 5; ++i) zeroIfNaN(ceCt[size_t(i)], CtField(kV3, i));
}

void TfrmBathyV3CfgSetup::SaveCoeffs() {
  platform::FileRequest r;
  r.save = true;
  r.title = tr("Save Bathy Coefficients");
  r.filter = kCoeffFilter;
  r.defaultExtension = "ZQB";
  r.folder = folder_;
  r.fileName = "BathySNxxxxxx";
  QString name;
  // A cancelled choice leaves the remembered folder and name as they were.
  if (!platform::ChooseFile(r, name) || name.isEmpty()) return;
  folder_ = QFileInfo(name).absolutePath();
  fileName_ = name;
  SaveCoeffsFile(name);
}

bool TfrmBathyV3CfgSetup::SaveCoeffsFile(const QString &fileName) {
  TBathyCoeffs c;
  const ByteSpan r(UserCfg);
  c.DqSerial = GetLE<uint32_t>(r, 46);
  for (int i = 0; i < 14; ++i) c.Dq[size_t(i)] = DqField(kV3, i).ReadRaw(r);
  c.CtSerial = GetLE<uint32_t>(r, kV3.CtSerial);
  for (int i = 0; i < 5; ++i) c.Ct[size_t(i)] = CtField(kV3, i).ReadRaw(r);
  const std::string text = WriteBathyCoeffs(c);
  QSaveFile file(fileName);
  // QSaveFile writes to a temporary file and puts it in place on commit. The chain commits after a
  // complete write, so a failed write leaves a file already under that name as it was.
  if (file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
      file.commit())
    return true;
  platform::ShowMessage(tr("Cannot write %1: %2").arg(fileName, file.errorString()), windowTitle(),
                        platform::MsgKind::Error);
  return false;
}

void TfrmBathyV3CfgSetup::LoadCoeffs() {
  platform::FileRequest r;
  r.title = tr("Select Bathy Coefficients File");
  r.filter = kCoeffFilter;
  r.defaultExtension = "ZQB";
  r.folder = folder_;
  r.fileName = fileName_;
  QString name;
  if (!platform::ChooseFile(r, name) || name.isEmpty()) return;
  folder_ = QFileInfo(name).absolutePath();
  fileName_ = name;
  LoadCoeffsFile(name);
}

bool TfrmBathyV3CfgSetup::LoadCoeffsFile(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    platform::ShowMessage(tr("Cannot open %1: %2").arg(fileName, file.errorString()), windowTitle(),
                          platform::MsgKind::Error);
    return false;
  }
  const QByteArray bytes = file.readAll();
  const TBathyCoeffsRead read = ReadBathyCoeffs(std::string_view(bytes.constData(), size_t(bytes.size())));
  // A file can give both coefficients and an error: the last good line before the bad one fills
  // the controls, the message follows, and the result is still false.
  if (read.Found) {
    seDqSerNo->setValue(read.Coeffs.DqSerial);
    for (int i = 0; i < 14; ++i) ceDq[size_t(i)]->setValue(read.Coeffs.Dq[size_t(i)]);
    seCtSerNo->setValue(read.Coeffs.CtSerial);
    for (int i = 0; i < 5; ++i) ceCt[size_t(i)]->setValue(read.Coeffs.Ct[size_t(i)]);
  }
  if (!read.Error.empty()) {
    platform::ShowMessage(QFileInfo(fileName).fileName() + ", " + QString::fromStdString(read.Error), windowTitle(),
                          platform::MsgKind::Error);
    return false;
  }
  // A file with nothing but a header ends here with false and no message.
  return read.Found;
}

const QStringList TfrmBathyV4CfgSetup::kOutputFormats = {
    "ASCII  V4Decimal", "ASCII V4Hex", "V4Binary", "V4CSV", "CSV (3.2,)", "CSV (p=3.2,)", "CSV (p,3.2,)"};

// The fields bound here start at byte 190, right behind the cleared bytes. The base class's
// methods load and store them through the shared binder, so this class overrides neither.
TfrmBathyV4CfgSetup::TfrmBathyV4CfgSetup(QObject *owner, QWidget *parent) : TBathyCfgSetup(owner, parent, kV4) {
  setWindowTitle(tr("V4 Bathy Setup"));
  auto *box = new QVBoxLayout(Extra());
  box->setContentsMargins(0, 0, 0, 0);
  QGroupBox *sa = NewGroup(Extra(), "gbStandAlone", tr("StandAlone Settings"));
  TRows rows(sa);
  rows.AddWide(cbStandAlone = NewCheck(sa, "cbStandAlone", tr("Stand Alone")));
  rows.Add(tr("Temp N"), ceDQTempN = NewEdit(sa, "ceDQTempN"));
  rows.Add(tr("Press N"), ceDQPressN = NewEdit(sa, "ceDQPressN"));
  rows.Add(tr("Density"), ceDensity = NewEdit(sa, "ceDensity", kAllDecimals));
  rows.Add(tr("Atm Press"), ceAtmosPress = NewEdit(sa, "ceAtmosPress"));
  rows.Add(tr("Alt Offset"), ceAltOffset = NewEdit(sa, "ceAltOffset"));
  rows.Add(tr("DQ Offset"), ceDQOffset = NewEdit(sa, "ceDQOffset"));
  rows.AddWide(cbComputeSal = NewCheck(sa, "cbComputeSal", tr("Compute Salinity")));
  rows.AddWide(cbComputeVos = NewCheck(sa, "cbComputeVos", tr("Compute VOS")));
  rows.Add(tr("Output Format"), cbOutputFormat = NewList(sa, "cbOutputFormat", kOutputFormats));
  rows.Add(tr("Slot"), seSlot = NewEdit(sa, "seSlot"));
  box->addWidget(sa);

  // Whole-number fields take the nearest whole number of what is typed.
  Binder()
      .Check(cbStandAlone, rec::U8(190))
      .Number(ceDQTempN, rec::U32(192).Named("Temp N"))
      .Number(ceDQPressN, rec::U32(196).Named("Press N"))
      .Number(ceDensity, rec::F32(206).Named("Density"))
      .Number(ceAtmosPress, rec::U32(210).Named("Atm Press"))
      .Number(ceAltOffset, rec::S32(214).Named("Alt Offset"))
      .Number(ceDQOffset, rec::S32(218).Named("DQ Offset"))
      .Check(cbComputeSal, rec::U8(222))
      .Check(cbComputeVos, rec::U8(224))
      .Choice(cbOutputFormat, rec::U8(226))
      .Number(seSlot, rec::U8(228).Named("Slot"));
}
