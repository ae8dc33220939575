// The overlay chart editor's checks, chart results, saving, deleting and
// reading of definitions.

#include "navigation/mapeditor/MapEditorForm.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "logging/Geodesy.h"
#include "logging/NavGeometry.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "positioning/charts/ChartTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kSaveFeetPerMetre = 3.2808399;

QString SaveText(const std::string &s) { return FromCp1252(s); }
std::string SaveStd(const QString &s) { return ToCp1252(s); }
bool SaveIsFile(const std::string &path) { return QFileInfo(SaveText(path)).isFile(); }

void SaveMessage(const QString &text) { platform::ShowMessage(text, QString(), platform::MsgKind::Error); }

} // namespace

QByteArray TMapEditorForm::FileDigest(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result();
}

QString TMapEditorForm::FreeFileName(const QString &path) {
  const QFileInfo info(path);
  for (int n = 2;; ++n) {
    const QString candidate = info.path() + "/" + info.completeBaseName() + QString(" (%1).").arg(n) + info.suffix();
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

std::string TMapEditorForm::ChartNameFault(const std::string &name) {
  if (Trim(name).empty()) return "The chart needs a name.";
  if (name.find_first_of("\\/") != std::string::npos || name.find("..") != std::string::npos)
    return "A chart name may not hold \\, / or \"..\".";
  return {};
}

bool TMapEditorForm::Validate() {
  if (bsbMode_) {
    if (!bsbChart_) SaveMessage(tr("No BSB chart loaded. please load a valid BSB chart!"));
    return bsbChart_;
  }
  bool ok = true;
  // 1. The save folder, made when missing.
  if (!saveFolder_.empty() && saveFolder_.back() != '/' && saveFolder_.back() != '\\') saveFolder_ += '/';
  EditFilePath->setText(SaveText(saveFolder_));
  if (saveFolder_.empty() || !QDir().mkpath(SaveText(saveFolder_))) {
    SaveMessage(tr("Invalid path!. please enter a valid path or directory"));
    Mark(EditFilePath, false);
    ok = false;
  }
  // 2. A picture.
  const bool havePicture = !picture_.isNull();
  if (!havePicture) {
    SaveMessage(tr("No image. please select a valid image!"));
    Mark(EditBitmapFile, false);
    ok = false;
  }
  // 3. Size.
  const double length = EditValue(EditLength), height = EditValue(EditHeight);
  if (!(length > 0) || !(height > 0)) {
    if (!(length > 0)) Mark(EditLength, false);
    if (!(height > 0)) Mark(EditHeight, false);
    SaveMessage(tr("Length or height must be positive and greater than 0!"));
    ok = false;
  } else if (havePicture) {
    // 4. The size must keep the picture's proportions.
    const double r = (length / height) / (double(picture_.width()) / picture_.height());
    if (r < 0.95 || r > 1.05) {
      if (!IsRelativeChart()) {
        SaveMessage(tr("Chart Length and Height don't match Bitmap dimensions"));
        Mark(EditLength, false);
        Mark(EditHeight, false);
        ok = false;
      } else {
        const int w = int(std::max<int64_t>(1, Round(length))), h = int(std::max<int64_t>(1, Round(height)));
        picture_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::white);
        pictureSize_ = picture_.size();
        if (host_) host_->CreateRelativeChart(w, h);
      }
    }
  }
  // 5. Empty degree, minute and second fields read 0.
  if (RadioButton2->isChecked()) {
    for (QLineEdit *e : {EditLatitudeNumber1, EditLatitudeNumber2, EditLatitudeNumber3, EditLongitudeNumber1,
                         EditLongitudeNumber2, EditLongitudeNumber3})
      if (e->text().isEmpty()) e->setText("0");
  }
  // 6. The zone of a grid position, its letter read against where the
  // position lies.
  TUTMZoneRec zone;
  if (RadioButton3->isChecked()) {
    if (!ParseZone(SaveStd(EditZone->text()), zone)) {
      SaveMessage(tr("Zone is invalid!"));
      Mark(EditZone, false);
      ok = false;
    } else if (!IsRelativeChart() && !CheckZoneLetterTyped(zone)) {
      Mark(EditZone, false);
      ok = false;
    }
  }
  return ok;
}

namespace {

QString LatitudeText(double lat, int decimals) {
  return SaveText(FormatFixed(std::fabs(lat), decimals)) + QChar(0xB0) + (lat < 0 ? " S" : " N");
}

} // namespace

// The letter of a typed zone is a latitude band, and it tells which
// hemisphere the northing is counted in: one that names another band than
// the position's is corrected, with a word, to the position's band in the
// hemisphere the letter stands for ("S" standing for south where band S,
// in the north, is out of reach); one that cannot be read so is refused.
bool TMapEditorForm::CheckZoneLetterTyped(const TUTMZoneRec &zone) {
  double height = EditValue(EditHeight);
  if (imperial_) height /= kSaveFeetPerMetre;
  if (!(height > 0) || !std::isfinite(height)) height = 0;
  TENRec top{EditValue(EditEasting), EditValue(EditNorthing), 0, zone.Band, zone.Zone};
  // The chart lies below a top corner and above a bottom one.
  const int corner = cmbCoordPosition->currentIndex();
  if (corner == 1 || corner == 3) top.North += height;
  const int ellipsoid = std::clamp(ComboBoxEllipsoid->currentIndex(), 0, EllipsoidCount - 1);
  const TZoneLetterCheck check = CheckZoneLetter(top, ellipsoid, height);
  if (check.Fits) return true;
  const QString typed = SaveText(FormatUTMZone(zone));
  double south = 0, north = 0;
  if (!BandLatitudes(zone.Band, south, north)) {
    SaveMessage(tr("Zone is invalid!") + "\n" +
                tr("%1 is no latitude band letter (C to X, without I and O).").arg(QChar(zone.Band)));
    return false;
  }
  if (check.Band == 0) {
    SaveMessage(tr("Zone is invalid!") + "\n" +
                tr("At this easting and northing zone %1 lies outside the latitudes of UTM zones (80%2 S to 84%2 N).")
                    .arg(typed, QChar(0xB0)));
    return false;
  }
  const TUTMZoneRec fitted{check.Band, zone.Zone};
  const QString taken = SaveText(FormatUTMZone(fitted));
  const QString band = tr("Zone %1: band %2 lies from %3 to %4").arg(typed, QChar(zone.Band), LatitudeText(south, 0),
                                                                       LatitudeText(north, 0));
  const QString where = SouthernBand(fitted.Band) != SouthernBand(zone.Band)
                            ? tr(", which this position does not reach; counted in the southern hemisphere "
                                 "(\"S\" for south) it lies at %1, in band %2.")
                                  .arg(LatitudeText(check.Lat, 2), QChar(fitted.Band))
                            : tr("; this position lies at %1, in band %2.").arg(LatitudeText(check.Lat, 2), QChar(fitted.Band));
  EditZone->setText(taken);
  platform::ShowMessage(band + where + " " + tr("The zone is taken as %1.").arg(taken), QString(),
                        platform::MsgKind::Information);
  return true;
}

// The top-left corner of a BSB chart from its reference point. The chart is
// shown turned by grid convergence about the origin and by its skew about the
// reference point; the origin is the point from which the reference pixel,
// (xRef x XRes, -yRef x YRes) along the picture, lands on the reference
// position after both turns.
TENRec TMapEditorForm::BSBOrigin(const TENRec &reference, double skewAngle, bool convergence) const {
  const double vx = bsbRef_.XRef * bsbXRes_, vy = -bsbRef_.YRef * bsbYRes_;
  double gamma = 0;
  if (convergence) {
    TLLRec ll;
    UTMToLatLong(ll, reference, ellipsoid_);
    gamma = GridConvergence(UTMZoneCentralMeridian(reference.Zone), ll, eccentricity_);
  }
  // v = (I + S (G - I)) D with S, G the turns by -skew and -gamma and D the
  // reference less the origin.
  const double s = -skewAngle * 3.14159265358979323846 / 180, g = -gamma * 3.14159265358979323846 / 180;
  const double S[2][2] = {{std::cos(s), -std::sin(s)}, {std::sin(s), std::cos(s)}};
  const double G[2][2] = {{std::cos(g) - 1, -std::sin(g)}, {std::sin(g), std::cos(g) - 1}};
  double M[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) M[i][j] = (i == j ? 1 : 0) + S[i][0] * G[0][j] + S[i][1] * G[1][j];
  const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
  TENRec origin = reference;
  if (std::fabs(det) < 1e-12) return origin;
  const double dx = (M[1][1] * vx - M[0][1] * vy) / det, dy = (-M[1][0] * vx + M[0][0] * vy) / det;
  origin.East = reference.East - dx;
  origin.North = reference.North - dy;
  return origin;
}

void TMapEditorForm::ComputeChart() {
  length_ = EditValue(EditLength);
  height_ = EditValue(EditHeight);
  if (imperial_) {
    length_ /= kSaveFeetPerMetre;
    height_ /= kSaveFeetPerMetre;
  }
  ellipsoid_ = std::clamp(ComboBoxEllipsoid->currentIndex(), 0, EllipsoidCount - 1);
  eccentricity_ = EllipsoidEccentricity(EllipsoidTable[size_t(ellipsoid_)]);
  TUTMZoneRec zone;
  ParseZone(SaveStd(EditZone->text()), zone);
  if (IsRelativeChart()) {
    origin_ = TENRec{};
    origin_.East = -length_ / 2;
    origin_.North = height_ / 2;
    origin_.Band = zone.Band;
    origin_.Zone = zone.Zone;
    return;
  }
  const TENRec entered = ReadPosition();
  if (bsbMode_ && bsbFieldsAtReference_) {
    // Just imported: the fields hold the reference point.
    origin_ = BSBOrigin(entered, skewAngle_, convergence_);
  } else {
    origin_ = ShiftCorner(entered, length_, height_);
    if (bsbMode_ && bsbSaved_.valid) {
      // A saved BSB chart shows its origin: the fields are the corner and
      // move the chart only by what the operator changed in them. A new skew
      // or convergence moves the origin so that the reference pixel stays on
      // the reference point.
      TENRec reference;
      LatLongToUTMInZone(reference, TLLRec{bsbRef_.Lat, bsbRef_.Lon, 0}, ellipsoid_,
                         TUTMZoneRec{origin_.Band, origin_.Zone});
      const TENRec now = BSBOrigin(reference, skewAngle_, convergence_);
      const TENRec before = BSBOrigin(reference, bsbSaved_.skewAngle, bsbSaved_.convergence);
      origin_.East += now.East - before.East;
      origin_.North += now.North - before.North;
    }
  }
  TLLRec ll;
  UTMToLatLong(ll, origin_, ellipsoid_);
  originLat_ = ll.Lat;
  originLon_ = ll.Lon;
}

// The picture's place in the save folder. An equal file of the same name
// there is used as it is; a different one is replaced only when the
// operator says so, else the copy takes a free name.
bool TMapEditorForm::PlacePicture(std::string &picturePath) {
  const QString source = SaveText(sourceFolder_ + fileName_);
  if (saveFolder_.empty()) {
    picturePath = SaveStd(source);
    return true;
  }
  if (saveFolder_.back() != '/' && saveFolder_.back() != '\\') saveFolder_ += '/';
  QDir().mkpath(SaveText(saveFolder_));
  QString target = SaveText(saveFolder_ + fileName_);
  picturePath = SaveStd(target);
  if (!QFileInfo(source).isFile()) return true;
  if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) return true;
  if (QFileInfo::exists(target)) {
    if (FileDigest(source) == FileDigest(target)) return true;
    const platform::MsgButton answer = platform::ShowMessage(
        tr("A different picture named %1 is already in %2. Replace it? (No keeps it and saves this picture under "
           "another name.)")
            .arg(SaveText(fileName_), SaveText(saveFolder_)),
        QString(), platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo);
    if (answer == platform::mbYes) {
      QFile::remove(target);
    } else {
      target = FreeFileName(target);
      picturePath = SaveStd(target);
    }
  }
  return QFile::copy(source, target);
}

void TMapEditorForm::BtnSaveClick() {
  if (deleteMode_) {
    const std::string name = SaveStd(cmbCharts->currentText());
    // An empty or unsafe name would name the whole charts key or another.
    if (!ChartNameFault(name).empty()) {
      SaveMessage(SaveText(ChartNameFault(name)));
      return;
    }
    const platform::MsgButton answer =
        platform::ShowMessage(tr("Are you you sure you want to delete the chart ") + SaveText(currentName_), QString(),
                              platform::MsgKind::Warning, platform::mbOK | platform::mbCancel);
    if (answer == platform::mbOK) {
      if (reg_) reg_->DeleteKeyTree(ChartKey(name));
      currentName_.clear();
      if (host_) host_->SetNewChartName("Delete");
    }
    accept();
    return;
  }
  if (!Validate()) return;
  try {
    ComputeChart();
    std::string name = updateMode_ ? SaveStd(cmbCharts->currentText()) : SaveStd(edtChartName->text());
    if (!updateMode_ && name.empty()) name = QFileInfo(SaveText(fileName_)).completeBaseName().toStdString();
    const std::string fault = ChartNameFault(name);
    if (!fault.empty()) {
      SaveMessage(SaveText(fault));
      Mark(updateMode_ ? static_cast<QWidget *>(cmbCharts) : static_cast<QWidget *>(edtChartName), false);
      return;
    }
    if (name == "WorldChart") {
      if (SaveIsFile(saveFolder_ + "WorldChart.jpg") || SaveIsFile(platform::DataFile("Charts/WorldChart.jpg")))
        fileName_ = "WorldChart.jpg";
      else if (SaveIsFile(saveFolder_ + "RelativeChart.bmp"))
        fileName_ = "RelativeChart.bmp";
    }
    std::string picturePath;
    if (!PlacePicture(picturePath)) throw std::runtime_error("copy");
    if (!reg_) throw std::runtime_error("no settings");
    const std::string key = ChartKey(name);
    bool written = reg_->WriteString(key, "BmpPath", picturePath);
    written &= reg_->WriteBool(key, "IsBSB", bsbMode_);
    written &= reg_->WriteFloat(key, "SkewAngle", skewAngle_);
    written &= reg_->WriteFloat(key, "SizeX", length_);
    written &= reg_->WriteFloat(key, "SizeY", height_);
    written &= reg_->WriteFloat(key, "OriginX", origin_.East);
    written &= reg_->WriteFloat(key, "OriginY", origin_.North);
    written &=
        reg_->WriteString(key, "ZoneP", std::string(1, char(std::toupper(static_cast<unsigned char>(origin_.Band)))));
    written &= reg_->WriteInteger(key, "ZoneM", origin_.Zone);
    written &= reg_->WriteInteger(key, "Ellipsoid", ellipsoid_);
    written &= reg_->WriteFloat(key, "LatDeg", originLat_);
    written &= reg_->WriteFloat(key, "LonDeg", originLon_);
    written &= reg_->WriteBool(key, "HaveGeogs", true);
    written &= reg_->WriteBool(key, "Convergence", convergence_);
    if (bsbMode_) {
      bsbSkew_ = skewAngle_;
      const std::string bsb = key + "\\BSB";
      written &= reg_->WriteInteger(bsb, "xRef", bsbRef_.XRef);
      written &= reg_->WriteInteger(bsb, "yRef", bsbRef_.YRef);
      written &= reg_->WriteFloat(bsb, "Lon", bsbRef_.Lon);
      written &= reg_->WriteFloat(bsb, "Lat", bsbRef_.Lat);
      written &= reg_->WriteFloat(bsb, "XRes", bsbXRes_);
      written &= reg_->WriteFloat(bsb, "YRes", bsbYRes_);
      written &= reg_->WriteFloat(bsb, "Skew", bsbSkew_);
      written &= reg_->WriteString(bsb, "Datum", bsbDatum_);
      written &= reg_->WriteString(bsb, "Projection", bsbProjection_);
    }
    if (!written) throw std::runtime_error("settings");
    currentName_ = name;
    if (host_) host_->SetNewChartName(name);
  } catch (const std::exception &) {
    SaveMessage(tr("Invalid data"));
    return;
  }
  accept();
}

void TMapEditorForm::BtnCancelClick() {
  if (host_) host_->SetNewChartName("");
  reject();
}

void TMapEditorForm::LoadDefinition(const std::string &name) {
  if (!reg_ || name.empty()) return;
  const std::string key = ChartKey(name);
  SetBSBMode(reg_->ReadBool(key, "IsBSB", false));
  bsbChart_ = bsbMode_;
  bsbFieldsAtReference_ = false;
  if (bsbMode_) {
    const std::string bsb = key + "\\BSB";
    bsbRef_.XRef = reg_->ReadInteger(bsb, "xRef", 0);
    bsbRef_.YRef = reg_->ReadInteger(bsb, "yRef", 0);
    bsbRef_.Lon = reg_->ReadFloat(bsb, "Lon", 0);
    bsbRef_.Lat = reg_->ReadFloat(bsb, "Lat", 0);
    bsbXRes_ = reg_->ReadFloat(bsb, "XRes", 0);
    bsbYRes_ = reg_->ReadFloat(bsb, "YRes", 0);
    bsbSkew_ = reg_->ReadFloat(bsb, "Skew", 0);
    bsbDatum_ = reg_->ReadString(bsb, "Datum", "NAD83");
    bsbProjection_ = reg_->ReadString(bsb, "Projection", "Mercator");
    SetSkewAngle(bsbSkew_);
  } else {
    SetSkewAngle(reg_->ReadFloat(key, "SkewAngle", 0));
  }
  length_ = reg_->ReadFloat(key, "SizeX", 0);
  height_ = reg_->ReadFloat(key, "SizeY", 0);
  SetLengthText(EditLength, length_);
  SetLengthText(EditHeight, height_);
  origin_.East = reg_->ReadFloat(key, "OriginX", 0);
  origin_.North = reg_->ReadFloat(key, "OriginY", 0);
  const std::string band = reg_->ReadString(key, "ZoneP", "");
  origin_.Zone = reg_->ReadInteger(key, "ZoneM", 30);
  ellipsoid_ = std::clamp(reg_->ReadInteger(key, "Ellipsoid", WorldwideEllipsoid), 0, EllipsoidCount - 1);
  double lat = reg_->ReadFloat(key, "LatDeg", 0), lon = reg_->ReadFloat(key, "LonDeg", 0);
  if (band.empty()) {
    // Stored without a letter: the band of its corner, in the hemisphere
    // of its latitude where that was stored (else the north).
    const bool south = lat < 0;
    const TZoneLetterCheck check =
        CheckZoneLetter(TENRec{origin_.East, origin_.North, 0, south ? 'M' : 'N', origin_.Zone}, ellipsoid_);
    origin_.Band = check.Band != 0 ? check.Band : (south ? 'M' : 'N');
  } else {
    // Read as the chart display reads it: a letter that names the other
    // hemisphere than the chart's is taken as meant, and the corner's
    // latitude and longitude (stored as counted in that other hemisphere)
    // follow it.
    const TUTMZoneRec stored{band[0], origin_.Zone};
    const TUTMZoneRec meant = ChartZoneAsMeant(stored, origin_.East, origin_.North, height_, ellipsoid_);
    origin_.Band = meant.Band;
    if (meant.Band != stored.Band) {
      TLLRec ll;
      UTMToLatLong(ll, origin_, ellipsoid_);
      lat = ll.Lat;
      lon = ll.Lon;
    }
  }
  ComboBoxEllipsoid->setCurrentIndex(ellipsoid_);
  EditEasting->setText(SaveText(FormatFixed(origin_.East, 2)));
  EditNorthing->setText(SaveText(FormatFixed(origin_.North, 2)));
  EditZone->setText(SaveText(FormatUTMZone(TUTMZoneRec{origin_.Band, origin_.Zone})));
  ShowGeoPosition(lat, lon);
  ckConvergence->setChecked(reg_->ReadByte(key, "Convergence", 0) == 1);
  convergence_ = ckConvergence->isChecked();
  convergenceBeforeImport_.reset();
  bsbSaved_ = {bsbMode_, skewAngle_, convergence_};
  // A BSB chart's picture lies on the grid of its saved zone, which its
  // corner's own position need not fall in: its corner is read back as the
  // grid position saved.
  if (bsbMode_ && RadioButton3->isEnabled()) RadioButtonClick(2);
  const std::string path = reg_->ReadString(key, "BmpPath", "");
  if (SaveIsFile(path)) {
    LoadImage(path);
  } else {
    EditBitmapFile->clear();
  }
}
