// The chart list (with the ship-relative chart made when there is none),
// choosing a chart with the view it was left at, switching between chart
// and PPI, the chart cursor's read-out, and the chart popup's commands that
// place the fixed platform or a sonar at the cursor.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Geodesy.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr const char *kRelativeChartName = "RelativeChart";

QSize ChartScreenSize() {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) return screen->size();
  return QSize(1024, 768);
}

// Whether the widget with the keyboard focus is one the operator types
// into: a number or text box, an editable list.
bool TakesTyping(const QWidget *w) {
  if (!w) return false;
  if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QTextEdit *>(w) ||
      qobject_cast<const QPlainTextEdit *>(w))
    return true;
  if (const auto *line = qobject_cast<const QLineEdit *>(w)) return !line->isReadOnly();
  if (const auto *combo = qobject_cast<const QComboBox *>(w)) return combo->isEditable();
  return false;
}

} // namespace

// --- Chart list ---

void TbaKorNavForm::FillChartCombo(const std::vector<std::string> &roots) {
  TRegistryCtrl *reg = WindowSettings();
  const QSignalBlocker quiet(cbCharts_);
  cbCharts_->clear();
  for (const std::string &root : roots) {
    std::vector<std::string> names;
    reg->GetKeyNames(root.empty() || root[0] == '\\' ? root : "\\" + root, names);
    for (const std::string &name : names) cbCharts_->addItem(QString::fromStdString(name));
  }
  const int current = cbCharts_->findText(QString::fromStdString(chart_->GetCurrentChartName()));
  if (current >= 0)
    cbCharts_->setCurrentIndex(current);
  else if (cbCharts_->count() > 0)
    cbCharts_->setCurrentIndex(0);
}

void TbaKorNavForm::BuildChartList() {
  TRegistryCtrl *reg = WindowSettings();
  chart_->ChartRootKey = reg->GetRootKey();
  std::vector<std::string> &roots = chart_->ChartRoots;
  const auto addRoot = [&roots](const std::string &root) {
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  };
  addRoot(reg->RegPath() + "\\Charts");
  if (!jobKey_.empty()) addRoot(reg->RegPath() + "\\" + jobKey_ + "\\Charts");
  FillChartCombo(roots);
  const QSize screen = ChartScreenSize();
  if (cbCharts_->count() == 0)
    CreateRelativeChart(screen.width(), screen.height());
  else
    cbChartsChange();
  const bool relativeMissing =
      cbCharts_->findText(QString::fromLatin1(kRelativeChartName)) < 0 ||
      (CurrentChartName() == kRelativeChartName &&
       !QFileInfo::exists(QString::fromStdString(RelativeChartFolder() + TChartDisplay::kRelativeChartFile)));
  if (relativeMissing) CreateRelativeChart(screen.width(), screen.height());
  if (LogReplaying() && !jobKey_.empty())
    gbChart_->setTitle(QStringLiteral("Chart Display -  Job : ") + QString::fromStdString(CurrentJob.Name) +
                       QStringLiteral(" - Chart Path: ") + QString::fromStdString(chart_->ChartPath()));
  CentreChart(false);
  TENRec stored = viewCentre_;
  stored.East = reg->ReadFloat(RegPath(), "CentreE", 0);
  stored.North = reg->ReadFloat(RegPath(), "CentreN", 0);
  if (stored.East == 0 || stored.North == 0) {
    chart_->CentreChartImage();
    RefreshViewCentre();
    chart_->CentreOn(viewCentre_);
  } else if (stored.East != viewCentre_.East || stored.North != viewCentre_.North) {
    viewCentre_.East = stored.East;
    viewCentre_.North = stored.North;
    chart_->CentreOn(viewCentre_);
  }
}

std::string TbaKorNavForm::RelativeChartFolder() {
  if (LogReplaying()) {
    if (!replayChartsFolder_) replayChartsFolder_ = std::make_unique<QTemporaryDir>();
    if (replayChartsFolder_->isValid()) return replayChartsFolder_->path().toStdString() + "/";
  }
  if (!chartsFolder_.empty()) return chartsFolder_;
  return (context_.ProgramFolder.empty() ? std::string(".") : context_.ProgramFolder) + "/Charts/";
}

std::string TbaKorNavForm::RelativeChartRoot() const {
  // The "Charts" key of the store the window reads now: the replayed
  // settings while a log is replayed.
  const std::string path = WindowSettings()->RegPath();
  return (path.empty() || path[0] != '\\' ? "\\" + path : path) + "\\Charts";
}

void TbaKorNavForm::CreateRelativeChart(int width, int height) {
  const std::string folder = RelativeChartFolder();
  QDir().mkpath(QString::fromStdString(folder));
  const std::string file = folder + TChartDisplay::kRelativeChartFile;
  QImage picture(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
  picture.fill(QColor(255, 255, 255, 255));
  picture.save(QString::fromStdString(file), "BMP");
  // The range the chart spans is the head's chart range-ring range.
  TRegistryCtrl *reg = WindowSettings();
  const int range = reg->ReadInteger(conKorNav1_->Key(), "PPIRange", 10);
  const navrules::TRelativeChartGeometry g = navrules::RelativeChartGeometry(width, height, range);
  const std::string root = RelativeChartRoot();
  const std::string key = root + "\\" + kRelativeChartName;
  reg->WriteString(key, "BmpPath", file);
  reg->WriteInteger(key, "Ellipsoid", 9);
  reg->WriteFloat(key, "SizeX", g.SizeX);
  reg->WriteFloat(key, "SizeY", g.SizeY);
  reg->WriteFloat(key, "OriginX", g.OriginX);
  reg->WriteFloat(key, "OriginY", g.OriginY);
  reg->WriteString(key, "ZoneP", "N");
  reg->WriteInteger(key, "ZoneM", 30);
  reg->WriteFloat(key, "LatDeg", 0);
  reg->WriteFloat(key, "LonDeg", 0);
  reg->WriteBool(key, "HaveGeogs", true);
  reg->WriteBool(key, "Convergence", false);
  reg->WriteFloat(key, "SkewAngle", 0);
  if (chart_->ChartRoots.empty()) return;
  FillChartCombo({root});
  cbChartsChange();
}

void TbaKorNavForm::RefreshViewCentre() {
  const TENRec at = chart_->ScreenToMap(chart_->GetViewCentre());
  viewCentre_.East = at.East;
  viewCentre_.North = at.North;
  viewCentre_.Height = at.Height;
  if (IsValidZone(at.Band, at.Zone)) {
    viewCentre_.Band = at.Band;
    viewCentre_.Zone = at.Zone;
  }
}

void TbaKorNavForm::CentreChart(bool resetAutoCentre) {
  chart_->CentreChartImage();
  RefreshViewCentre();
  chart_->CentreOn(viewCentre_);
  chart_->CentreChartImage();
  if (resetAutoCentre) {
    const QSignalBlocker quiet(cbAutoCentre_);
    cbAutoCentre_->setCurrentIndex(0);
  }
}

// --- Choosing a chart ---

void TbaKorNavForm::cbChartsChange() {
  if (cbCharts_->count() == 0) return;
  chart_->ClearPoints(TTrackPointManager::pkUnit);
  chart_->ClearPoints(TTrackPointManager::pkShip);
  // The chart that was shown keeps where it was looked at.
  if (chart_->ChartLoaded() && viewCentre_.East != 0 && viewCentre_.North != 0) chart_->SaveChartView(viewCentre_);
  const std::string name = CurrentChartName();
  const bool relative = name == kRelativeChartName;
  if (!relative) chart_->LoadChart(cbCharts_->findText(QStringLiteral("Relative")) >= 0 ? "Relative" : "");
  if (!chart_->LoadChart(name) && relative && !creatingRelativeChart_) {
    // The relative chart is made again when its picture is gone (once: a
    // picture that cannot be written is not retried for ever).
    creatingRelativeChart_ = true;
    const QSize screen = ChartScreenSize();
    CreateRelativeChart(screen.width(), screen.height());
    creatingRelativeChart_ = false;
    chart_->SetImageScale(0.25);
    chart_->LoadChart(name);
    viewCentre_.East = 0;
    viewCentre_.North = 0;
    CentreChart(true);
    chart_->SaveChartView(viewCentre_);
    return;
  }
  // A chart whose picture cannot be shown (too large for this machine, or
  // unreadable) shows the placeholder; the operator learns why.
  if (!chart_->LastChartError().empty()) StatusMessage(QString::fromStdString(chart_->LastChartError()));
  if (QCheckBox *show = findChild<QCheckBox *>(QStringLiteral("ck_ShowChart"))) show->setChecked(chart_->ShowMap());
  if (relative) {
    viewCentre_.East = viewCentre_.North = 0;
    vesselGrid_.East = vesselGrid_.North = 0;
  }
  if (name == "WorldChart") {
    cbTrackedPosType_->setCurrentIndex(tpWorld);
    cb_TrackedPosTypeChange();
  }
  const int centre = cbAutoCentre_->currentIndex();
  if (centre == 1 && vesselGrid_.East != 0 && vesselGrid_.North != 0) {
    UpdatePlatformNavPoint(relative);
    chart_->SetPPIPosition(vesselGrid_);
    UpdatePPICentre();
    chart_->CentreOn(vesselGrid_);
  } else {
    TENRec stored;
    chart_->ReadChartView(stored);
    if (relative) stored.East = stored.North = 0;
    if (stored.East != 0 && stored.North != 0) {
      stored.Height = 0;
      if (stored.East != viewCentre_.East || stored.North != viewCentre_.North) {
        chart_->CentreChartImage();
        viewCentre_ = stored;
        chart_->CentreOn(viewCentre_);
      }
    } else {
      chart_->CentreChartImage();
      RefreshViewCentre();
    }
  }
  chart_->RefreshMarkerScale();
  if ((centre == 0 || relative) && !chart_->PanMode())
    chart_->CentreOn(viewCentre_);
  else if (!chart_->Manager().ShipTrack().empty() && centre == 1)
    chart_->CentreOn(vesselGrid_);
  else if (centre == 3)
    CentreOnSelection();
}

// --- Chart or PPI ---

void TbaKorNavForm::sbDisplayChartClick() {
  if (firstPaint_) return;
  chartMode_ = sbDisplayChart_->isChecked();
  UpdateVehiclePanel();
  // Each display has its set-up popup: the one of the display left is
  // recorded as open or not and goes, the other comes back if it was open.
  TRegistryCtrl *reg = WindowSettings();
  const bool record = reg && HasRegPath() && !createdReplaying_;
  const TNavPopup left = chartMode_ ? TNavPopup::PPIDisplay : TNavPopup::ChartConfig;
  const TNavPopup shown = chartMode_ ? TNavPopup::ChartConfig : TNavPopup::PPIDisplay;
  bool &leftOpen = chartMode_ ? settings_.PPISetupFormVisible : settings_.ConfigFormVisible;
  leftOpen = OwnPopup(left) && !OwnPopup(left)->isHidden();
  if (record) reg->WriteBool(RegPath(), chartMode_ ? "PPISetupFormVisible" : "ConfigFormVisible", leftOpen);
  if (OwnPopup(left)) ToggleOwnPopup(left);
  if ((chartMode_ ? settings_.ConfigFormVisible : settings_.PPISetupFormVisible) && !OwnPopup(shown))
    ToggleOwnPopup(shown);
  SetVOSControlsVisible(IsVOSShown(), chartMode_);
  ApplyChartMode();
  if (chartMode_) {
    chart_->CentreOn(viewCentre_);
    if (cbAutoCentre_->currentIndex() == 1) {
      UpdatePlatformNavPoint(CurrentChartName() == kRelativeChartName);
      chart_->SetPPIPosition(vesselGrid_);
      UpdatePPICentre();
      chart_->CentreOn(vesselGrid_);
    }
  }
  if (vehicleLayout_) ArrangeVehicleLayout();
}

// --- Cursor ---

void TbaKorNavForm::ChartTrackerDisplayChartCursorEvent(const TENRec &pos) {
  // Keys and the wheel go to the chart unless something is being typed (the
  // velocity, a pop-up's box): typing stays where the operator put it.
  if (!sbChartVOS_->hasFocus() && !TakesTyping(QApplication::focusWidget())) {
    if (QWidget *centre = Panel("BitBtnCentreMap"); centre && centre->isVisible())
      centre->setFocus();
    else if (panScroll_ && panScroll_->isVisible())
      panScroll_->setFocus();
  }
  chart_->WheelZoomEnabled = true;
  auto *label = chart_->findChild<QLabel *>(QStringLiteral("lbl_ChCursor"));
  std::string text;
  if (CurrentChartName() != kRelativeChartName) {
    UTMToLatLong(cursorGeo_, pos, chart_->ChartEllipsoid());
    const int style = std::min<int>(settings_.CoordinateSystem, 3);
    if (style == csUTM) {
      text = std::to_string(pos.Zone) + std::string(1, pos.Band) + " " + FormatFixed(pos.East, 3) + "E " +
             FormatFixed(pos.North, 3) + "N";
    } else {
      FormatLatLongText(cursorGeo_, style, text);
    }
  } else {
    // In the units the chart measures in (the window's units switch sets
    // them).
    const double k = RangeUnitFactor(chart_->MeasurementSystem());
    text = FormatFixed(pos.East * k, 3) + " " + FormatFixed(pos.North * k, 3);
    // The place in the world the position commands ("Set As Sonar
    // Position", the sonar's reference markers) put things: the ship's
    // place plus the offset pointed at; none while the ship's place is
    // unknown (the commands then do nothing rather than use a place left
    // from another chart).
    cursorGeo_ = TLLRec{};
    if (chart_->RelativeOrigin()) {
      UTMToLatLong(cursorGeo_, chart_->InWorld(pos), chart_->ChartEllipsoid());
      cursorGeo_.Height = 0;
    }
  }
  if (context_.VehicleMode) {
    // A marker under the pointer shows its picture (on the ship-relative
    // chart the pointer's offset from the ship is where it lies in the
    // world).
    if (const TTrackPoint *found = MarkerNear(chart_->InWorld(pos)))
      ShowTargetThumbnail(chart_->Manager().MarkerRowNumber(found));
    else
      panThumbnail_->setVisible(false);
  }
  label->setText(FromCp1252(text));
  label->adjustSize();
  const int top = chart_->height() - label->height();
  const int left = chart_->width() / 2 - label->width() / 2;
  if (label->y() != top && label->x() != left) label->move(left, top);
  label->setVisible(true);
}

bool TbaKorNavForm::ChartMouseInside() const { return chart_->WheelZoomEnabled; }

bool TbaKorNavForm::ChartViewEvent(QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    NoteChartPress(TPoint{at.x(), at.y()});
    break;
  }
  case QEvent::MouseMove:
    // Dragging the view ends following anything.
    if (chart_->Dragging()) {
      const QSignalBlocker quiet(cbAutoCentre_);
      cbAutoCentre_->setCurrentIndex(0);
    }
    break;
  case QEvent::Leave:
    chart_->WheelZoomEnabled = false;
    break;
  case QEvent::Wheel:
    // The wheel zooms the view while the pointer is over it, also while
    // another control has the focus: where the pointer is now decides.
    chart_->WheelZoomEnabled = chart_->rect().contains(chart_->mapFromGlobal(QCursor::pos()));
    break;
  case QEvent::Resize:
    chart_->RedrawAll();
    FormResize();
    break;
  default:
    break;
  }
  return false;
}

// --- Position commands ---

void TbaKorNavForm::pmSetFixedPosClick() {
  if (!CurrentJob.Valid || CurrentJob.Platform.PlatformType != 0) return;
  if (cursorGeo_.Lat == 0 && cursorGeo_.Lon == 0) return;
  CurrentJob.Platform.Datum.Geo.Lat = cursorGeo_.Lat;
  CurrentJob.Platform.Datum.Geo.Lon = cursorGeo_.Lon;
  WriteJobPlatform(CurrentJob.Platform, WindowSettings(), jobKey_);
  ApplyCurrentJob();
}

void TbaKorNavForm::pmSetMarkerPosClick(int marker) {
  if (!chart_->HaveSonar() || (cursorGeo_.Lat == 0 && cursorGeo_.Lon == 0) || !context_.SonarPlots) return;
  const std::vector<TSonPlot *> plots = context_.SonarPlots();
  if (plots.empty()) return;
  TSonPlot &plot = *plots.front();
  const int index = marker == 1 ? plot.CalMarker1Sel : plot.CalMarker2Sel;
  if (index < 0 || index >= int(plot.MarkerLatLon.size())) return;
  plot.MarkerLatLon[size_t(index)] = TLLRec{cursorGeo_.Lat, cursorGeo_.Lon, 0};
  TLLRec position;
  if (plot.CalcPositionFromReferences(position)) {
    plot.SetSonarPosition(position);
    WindowGlobals().SonarPlotNotifyList.NotifyAll();
    plot.PublishCoverage();
  }
}

void TbaKorNavForm::PlaceSonar(bool multibeam) {
  if (!chart_->HaveSonar() || (cursorGeo_.Lat == 0 && cursorGeo_.Lon == 0) || !context_.SonarPlots) return;
  TSonPlot *found = nullptr;
  for (TSonPlot *plot : context_.SonarPlots())
    if (plot->Multibeam() == multibeam) {
      found = plot;
      break;
    }
  if (!found) return;
  TSonPlot &plot = *found;
  // The entry the plotter was published on until now, which is cleared
  // below (once fixed, its entry is the placed one, which must stay).
  const int previousEntry = plot.PlotEntry();
  plot.UseFixedGPS = true;
  plot.ReferencePosition.Second = false;
  plot.FixedPosition = cursorGeo_;
  plot.SetSonarPosition(cursorGeo_);
  constexpr int kPlacedEntry = 305;
  TConGlobals &g = WindowGlobals();
  g.SetPlotRange(plot.Range() / 10, kPlacedEntry);
  g.SetPlotUnits(plot.Units(), kPlacedEntry);
  g.SetPlotHeading(kPlacedEntry, plot.Heading());
  g.SetPlotHeadingSource(plot.HeadingSource() == 1 || plot.HeadingSource() == 2, kPlacedEntry);
  const navrules::TPlotSector sector = navrules::PlacedSonarSector(multibeam, plot.SectorLL(), plot.SectorRL());
  if (sector.Change) g.SetPlotSector(kPlacedEntry, sector.First, sector.Second);
  g.SetPlotPosition(cursorGeo_, kPlacedEntry);
  g.SonarPlotNotifyList.NotifyAll();
  for (int entry : {previousEntry, 306}) {
    if (entry == kPlacedEntry) continue;
    g.SetPlotPosition(TLLRec{}, entry);
    g.SetPlotRange(0, entry);
  }
}
