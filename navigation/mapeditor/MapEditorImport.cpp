// The overlay chart editor's imports: world files, INI chart lists and
// BSB/KAP charts.

#include "navigation/mapeditor/MapEditorForm.h"

#include "core/base/Text.h"
#include "core/widgets/Panel.h"
#include "logging/NavGeometry.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <cstdlib>

namespace {

QString ImportText(const std::string &s) { return FromCp1252(s); }
std::string ImportStd(const QString &s) { return ToCp1252(s); }

std::string Extension(const std::string &path) { return UpperCase(QFileInfo(ImportText(path)).suffix().toStdString()); }

std::string WithExtension(const std::string &path, const char *ext) {
  const QFileInfo info(ImportText(path));
  return ImportStd(info.path() + "/" + info.completeBaseName() + "." + ext);
}

bool IsFile(const std::string &path) { return QFileInfo(ImportText(path)).isFile(); }

void Message(const QString &text) { platform::ShowMessage(text, QString(), platform::MsgKind::Error); }

} // namespace

std::string TMapEditorForm::WorldFilePartner(const std::string &path) {
  const std::string ext = Extension(path);
  if (ext == "JPG" || ext == "JPEG") return WithExtension(path, "jgw");
  if (ext == "TIF" || ext == "TIFF") return WithExtension(path, "tfw");
  if (ext == "PNG") return WithExtension(path, "pgw");
  if (ext == "BMP") return WithExtension(path, "bpw");
  if (ext == "TFW") return WithExtension(path, "tif");
  if (ext == "BPW") return WithExtension(path, "bmp");
  if (ext == "JGW") return WithExtension(path, "jpg");
  if (ext == "PGW") return WithExtension(path, "png");
  return {};
}

bool TMapEditorForm::ReadWorldFile(const std::string &path) {
  worldLoaded_ = false;
  QFile file(ImportText(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  double v[6] = {};
  for (double &value : v) {
    if (file.atEnd()) return false;
    const std::string line = file.readLine(4096).toStdString();
    if (!TryStrToFloat(line, value)) return false;
  }
  worldA_ = v[0];
  worldD_ = v[1];
  worldB_ = v[2];
  worldE_ = -v[3];
  worldC_ = v[4];
  worldF_ = v[5];
  worldLoaded_ = true;
  return true;
}

void TMapEditorForm::ShowWorldData() {
  if (!worldLoaded_) return;
  SetLengthText(EditLength, pictureSize_.width() * worldA_);
  SetLengthText(EditHeight, pictureSize_.height() * std::fabs(worldE_));
  if (worldC_ > 180) {
    EditEasting->setText(ImportText(FloatToStr(worldC_)));
    EditNorthing->setText(ImportText(FloatToStr(worldF_)));
    RadioButtonClick(2);
  } else {
    EditLatWholeNumber->setText(ImportText(FloatToStr(worldF_)));
    EditLongWholeNumber->setText(ImportText(FloatToStr(worldC_)));
    RadioButtonClick(0);
  }
  cmbCoordPosition->setCurrentIndex(0);
}

void TMapEditorForm::btnImportClick() {
  // A refused import leaves the editor as it was: the chart it held (a BSB
  // chart included), its picture and its figures.
  const TImportState before = KeepImportState();
  std::string path;
  if (!ChooseOpenFile(
          tr("Import World File..."),
          "All Supported Files|*.jpeg;*.jpg;*.jgw;*.bmp;*.bpw;*.tiff;*.tif;*.tfw;*.png;*.pnw|JPEG|*.jpeg;*.jpg;*.jgw|"
          "Bitmap|*.bmp;*.bpw|TIFF|*.tiff;*.tif;*.tfw|Portable Network Graphics|*.png;*.pnw",
          path))
    return;
  const std::string ext = Extension(path);
  const QString failed = tr("Error loading image. Check image file is valid and exists!");
  const auto refuse = [&](bool tell) {
    if (tell) Message(failed);
    RestoreImportState(before);
    worldLoaded_ = false;
  };
  std::string picture, world;
  if (ext == "JPEG" || ext == "JPG" || ext == "PNG" || ext == "BMP" || ext == "TIF" || ext == "TIFF") {
    picture = path;
    world = WorldFilePartner(path);
  } else if (ext == "JGW" || ext == "BPW" || ext == "PGW" || ext == "TFW") {
    world = path;
    picture = WorldFilePartner(path);
    if (!IsFile(picture) && ext == "TFW") picture = WithExtension(path, "tiff");
    if (!IsFile(picture)) return refuse(true);
  } else {
    return;
  }
  LeaveBSBChart();
  // A picture this machine cannot take was refused by LoadImage, which
  // said why.
  if (!LoadImage(picture) && !pictureFault_.empty()) return refuse(false);
  if (!IsFile(world) || !ReadWorldFile(world)) return refuse(true);
  ShowWorldData();
}

// A "CHART1=" line: picture, size, grid and geographic position, ellipsoid
// and zone of a chart, comma-separated after the key.
void TMapEditorForm::ParseChartLine(const std::string &line) {
  std::vector<std::string> f;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    f.push_back(Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
  double v = 0;
  if (!field(1).empty()) {
    const std::string picture = saveFolder_ + field(1);
    if (IsFile(picture)) {
      LoadImage(picture);
    } else {
      EditBitmapFile->clear();
    }
  }
  if (TryStrToFloat(field(2), v)) SetLengthText(EditLength, v);
  if (TryStrToFloat(field(3), v)) SetLengthText(EditHeight, v);
  if (TryStrToFloat(field(4), v)) EditEasting->setText(ImportText(field(4)));
  if (TryStrToFloat(field(5), v)) EditNorthing->setText(ImportText(field(5)));
  int64_t ellipsoid = 0;
  if (TryStrToInt(field(8), ellipsoid) && ellipsoid >= 0 && ellipsoid < EllipsoidCount)
    ComboBoxEllipsoid->setCurrentIndex(int(ellipsoid));
  double lat = 0, lon = 0;
  const bool haveLat = TryStrToFloat(field(9), lat), haveLon = TryStrToFloat(field(10), lon);
  if (haveLat || haveLon) ShowGeoPosition(lat, lon);
  if (!field(11).empty()) EditZone->setText(ImportText(field(11)));
}

void TMapEditorForm::BtnOpenClick() {
  std::string path;
  if (!ChooseOpenFile(tr("Open INI File..."), "INI|*.ini", path)) return;
  QFile file(ImportText(path));
  if (!file.open(QIODevice::ReadOnly)) return;
  while (!file.atEnd()) {
    QByteArray line = file.readLine(1 << 16);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.contains("CHART1=")) ParseChartLine(line.toStdString());
  }
  cmbCoordPosition->setCurrentIndex(1);
}

// ---------------------------------------------------------------------------
// BSB charts

// Where the chart's picture goes: the save folder (the data folder's charts
// when none is set), named after the chart. A different picture already there
// is kept and the new one takes a free name.
std::string TMapEditorForm::BSBPicturePath(const std::string &kapPath) const {
  std::string folder = saveFolder_;
  if (folder.empty()) folder = platform::DataFile("Charts/");
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  QDir().mkpath(ImportText(folder));
  return folder + QFileInfo(ImportText(kapPath)).completeBaseName().toStdString() + ".tif";
}

// A step of the import that failed: its message, then why, when the library
// says.
void TMapEditorForm::BSBFailed(const QString &text) {
  const std::string reason = bsb_->BsbLastError();
  Message(reason.empty() ? text : text + "\n" + ImportText(reason));
  worldLoaded_ = false;
}

TMapEditorForm::TImportState TMapEditorForm::KeepImportState() const {
  TImportState s;
  s.bsbMode = bsbMode_;
  s.bsbChart = bsbChart_;
  s.convergence = convergence_;
  s.convergenceBeforeImport = convergenceBeforeImport_;
  s.ellipsoidIndex = ComboBoxEllipsoid->currentIndex();
  s.ellipsoid = ellipsoid_;
  s.eccentricity = eccentricity_;
  s.bsbRef = bsbRef_;
  s.bsbXRes = bsbXRes_;
  s.bsbYRes = bsbYRes_;
  s.bsbSkew = bsbSkew_;
  s.bsbDatum = bsbDatum_;
  s.bsbProjection = bsbProjection_;
  s.bsbFieldsAtReference = bsbFieldsAtReference_;
  s.bsbSavedValid = bsbSaved_.valid;
  s.bsbSavedSkew = bsbSaved_.skewAngle;
  s.bsbSavedConvergence = bsbSaved_.convergence;
  s.picture = picture_;
  s.pictureSize = pictureSize_;
  s.pictureFault = pictureFault_;
  s.fileName = fileName_;
  s.sourceFolder = sourceFolder_;
  s.pictureText = EditBitmapFile->text();
  s.previewCaption = Panel1->GetCaption();
  s.previewShown = !ImageBitmapFile->isHidden();
  s.referenceMiss = lblReferenceMiss->text();
  s.referenceMissShown = !lblReferenceMiss->isHidden();
  s.positionForm = RadioButton3->isChecked() ? 2 : RadioButton2->isChecked() ? 1 : 0;
  return s;
}

void TMapEditorForm::RestoreImportState(const TImportState &s) {
  SetBSBMode(s.bsbMode);
  bsbChart_ = s.bsbChart;
  SetConvergence(s.convergence);
  convergenceBeforeImport_ = s.convergenceBeforeImport;
  ComboBoxEllipsoid->setCurrentIndex(s.ellipsoidIndex);
  ellipsoid_ = s.ellipsoid;
  eccentricity_ = s.eccentricity;
  bsbRef_ = s.bsbRef;
  bsbXRes_ = s.bsbXRes;
  bsbYRes_ = s.bsbYRes;
  bsbSkew_ = s.bsbSkew;
  bsbDatum_ = s.bsbDatum;
  bsbProjection_ = s.bsbProjection;
  bsbFieldsAtReference_ = s.bsbFieldsAtReference;
  bsbSaved_ = {s.bsbSavedValid, s.bsbSavedSkew, s.bsbSavedConvergence};
  picture_ = s.picture;
  pictureSize_ = s.pictureSize;
  pictureFault_ = s.pictureFault;
  fileName_ = s.fileName;
  sourceFolder_ = s.sourceFolder;
  EditBitmapFile->setText(s.pictureText);
  Panel1->SetCaption(s.previewCaption);
  ImageBitmapFile->setVisible(s.previewShown);
  if (s.previewShown) {
    ImageBitmapFile->clear();
    ShowPreview();
  }
  lblReferenceMiss->setText(s.referenceMiss);
  lblReferenceMiss->setVisible(s.referenceMissShown);
  // The form the operator had, where the position may be edited at all.
  if (RadioButton1->isEnabled()) RadioButtonClick(s.positionForm);
}

void TMapEditorForm::LeaveBSBChart() {
  SetBSBMode(false);
  if (convergenceBeforeImport_) SetConvergence(*convergenceBeforeImport_);
  convergenceBeforeImport_.reset();
}

void TMapEditorForm::BtnBSBLoadClick() {
  // A refused import leaves the editor as it was: its mode, convergence,
  // ellipsoid, picture and the chart it held. The picture a refused import
  // wrote goes too.
  const TImportState before = KeepImportState();
  QString written;
  bool wroteNew = false;
  const auto refuse = [&](const QString &text) {
    if (!text.isEmpty()) BSBFailed(text);
    if (wroteNew) QFile::remove(written);
    RestoreImportState(before);
    worldLoaded_ = false;
  };
  SetBSBMode(true);
  SetConvergence(true);
  std::string kap;
  if (!ChooseOpenFile(tr("Load BSB Chart..."), "All Supported Files|*.Kap", kap) || Extension(kap) != "KAP") {
    RestoreImportState(before);
    return;
  }
  // The chart held before is replaced, whole or not at all.
  bsbChart_ = false;
  if (!bsb_->BsbLoadChart(kap)) {
    refuse(tr("Error loading BSB chart! Process aborted"));
    return;
  }
  // The picture is written to a new file and compared with one of its name
  // in the save folder: an equal one is used, a different one kept.
  const QString target = ImportText(BSBPicturePath(kap));
  written = QFileInfo::exists(target) ? FreeFileName(target) : target;
  wroteNew = true;
  if (!bsb_->BsbConvertToTif(ImportStd(written))) {
    refuse(tr("Error converting BSB chart image! Try another chart"));
    return;
  }
  QString picture = written;
  if (written != target && FileDigest(written) == FileDigest(target)) {
    QFile::remove(written);
    wroteNew = false;
    picture = target;
  }
  // A picture this machine cannot hold ends the import (LoadImage said why):
  // saved, it would only ever show as a placeholder.
  if (!LoadImage(ImportStd(picture)) && !pictureFault_.empty()) {
    refuse(QString());
    return;
  }
  TBsbLibrary::ReferencePoint ref;
  if (!bsb_->BsbGetReferencePoint(ref)) {
    refuse(tr("Error loading BSB cartographic info! Try another chart"));
    return;
  }
  // The reader gives the chart's positions on WGS 84, the GPS's datum. With
  // the user's datum shift on, the ship is drawn where the GPS's positions
  // lie once put into the user's datum, projected on the job's ellipsoid:
  // the chart goes there too, or it would lie off the ship by the shift.
  int ellipsoid = WorldwideEllipsoid;
  if (shipUserDatum_) {
    TLLRec shifted;
    TransformDatum(shifted, *shipUserDatum_, TLLRec{ref.Lat, ref.Lon, 0});
    ref.Lat = shifted.Lat;
    ref.Lon = shifted.Lon;
    ellipsoid = shipEllipsoid_;
  }
  const double xRes = bsb_->BsbGetXResolution(), yRes = bsb_->BsbGetYResolution();
  if (!(xRes > 0 && yRes > 0)) {
    refuse(tr("Error loading BSB cartographic info! Try another chart"));
    return;
  }
  bsbRef_ = ref;
  bsbXRes_ = xRes;
  bsbYRes_ = yRes;
  bsbSkew_ = bsb_->BsbGetSkewAngle();
  bsbDatum_ = bsb_->BsbGetDatum();
  ComboBoxEllipsoid->setCurrentIndex(ellipsoid);
  ellipsoid_ = ellipsoid;
  eccentricity_ = EllipsoidEccentricity(EllipsoidTable[size_t(ellipsoid)]);
  bsbProjection_ = "MERCATOR";
  // The convergence the operator had goes back when the editor leaves this
  // chart for a world file or a picture.
  convergenceBeforeImport_ = before.convergenceBeforeImport ? before.convergenceBeforeImport : before.convergence;
  worldA_ = bsbXRes_;
  worldD_ = worldB_ = 0;
  worldE_ = bsbYRes_;
  worldC_ = ref.Lon;
  worldF_ = ref.Lat;
  worldLoaded_ = true;
  ShowWorldData();
  const TLLRec reference{ref.Lat, ref.Lon, 0};
  TENRec grid;
  const int gridZone = bsb_->BsbGetGridZone();
  if (gridZone != 0) {
    // The picture lies on the UTM grid of that zone, north up: there is no
    // convergence to turn by, and the reference point is given in that zone
    // (whichever its own position falls in) and read back as a grid
    // position, so that the chart is saved on the grid of its picture.
    SetConvergence(false);
    LatLongToUTMInZone(grid, reference, ellipsoid, TUTMZoneRec{UTMZoneOf(reference).Band, int32_t(std::abs(gridZone))});
  } else {
    LatLongToUTM(grid, reference, ellipsoid);
  }
  SetSkewAngle(bsbSkew_);
  ShowCorner(grid);
  if (gridZone != 0) RadioButtonClick(2);
  bsbFieldsAtReference_ = true;
  bsbSaved_ = {};
  bsbChart_ = true;
  // The reader converts the chart's positions from the datum its header
  // names; a header that names none is taken as on the GPS's own.
  if (Trim(bsbDatum_).empty())
    platform::ShowMessage(
        shipUserDatum_
            ? tr("The chart's header names no datum: it is placed as drawn on WGS 84, the GPS's datum, and put into "
                 "the user's datum \"%1\" as the GPS's positions are.")
                  .arg(ImportText(shipUserDatum_->Name))
            : tr("The chart's header names no datum: it is placed as drawn on WGS 84, the GPS's datum."),
        QString(), platform::MsgKind::Warning);
  ShowReferenceMiss(bsb_->BsbGetReferenceMiss());
}

// How far the chart's reference points lie from where it shows them; a chart
// that misses them by more than two of its pixels is taken with a warning.
void TMapEditorForm::ShowReferenceMiss(double metres) {
  lblReferenceMiss->setVisible(metres >= 0);
  if (metres < 0) return;
  lblReferenceMiss->setText(tr("Reference points within %1 m").arg(ImportText(FormatFixed(metres, 1))));
  const double pixels = metres / std::min(bsbXRes_, bsbYRes_);
  if (pixels > kMaxReferenceMissPixels)
    platform::ShowMessage(tr("The chart's reference points lie up to %1 m (%2 pixels) from where the chart shows them: "
                             "positions drawn on it may be out by as much.")
                              .arg(ImportText(FormatFixed(metres, 1)), ImportText(FormatFixed(pixels, 1))),
                          QString(), platform::MsgKind::Warning);
}
