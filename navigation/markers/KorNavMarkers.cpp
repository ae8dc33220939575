// The navigation window's markers: the commands that add, edit, delete,
// load, save, clear, show and hide them, the marker made from each
// target-marker sentence, and the marker buttons of the chart strip.
//
// The window keeps the id of the selected marker, never its address: a
// clear or a delete leaves no pointer behind.
#include "core/base/WindowPlacement.h"
#include "core/globals/ConGlobals.h"
#include "logging/Geodesy.h"
#include "logging/Logger.h"
#include "navigation/markers/MarkerEditorForm.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/charts/TrackPointManager.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/KORNAVCalcProcessor.h"

#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Where the marker editor's top left goes: half the editor's designed size
// up and left of the window's centre.
QPoint MarkerEditorPlace(const QWidget &window) {
  // The offset stands for an editor 384 wide and 346 high, so a change of the designed size needs
  // new figures here. For a window centred on screen point (960, 540) the editor's top left lands
  // at (768, 367).
  return window.mapToGlobal(window.rect().center()) - QPoint(192, 173);
}

// The chart's double-click adds a marker; a click picks one (vehicle
// layout). Installed after the window's own filter, it sees events first
// and lets every one through.
class TKorNavChartMarkerClicks : public QObject {
public:
  // Parented to the form, the filter is deleted with it, so form_ cannot outlive its target.
  TKorNavChartMarkerClicks(TbaKorNavForm *form) : QObject(form), form_(form) {}

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize) {
      // The current docked state is handed back unchanged: a resize asks for the panel again, not
      // for a change of state.
      form_->DockTargetsPanel(form_->TargetsDocked());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      // Qt sends press, release, double-click, release. Forgetting the press here keeps that last
      // release from counting as a click as well.
      pressedAt_.reset();
      // This filter sees the event before the chart does, so the add waits for the event loop,
      // when the double-click has been dealt with. With form_ as the context, the call is dropped
      // if the form goes first.
      QTimer::singleShot(0, form_, [f = form_] { f->ChartTrackerDisplayDblClick(); });
    } else if (event->type() == QEvent::MouseButtonPress) {
      pressedAt_ = static_cast<QMouseEvent *>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && pressedAt_) {
      const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
      // A click may wander by less than 4 pixels, counted across plus down: 2 right and 1 down
      // still picks, 2 and 2 is taken as a drag.
      if ((at - *pressedAt_).manhattanLength() < 4) form_->ChartTrackerDisplayClick();
      pressedAt_.reset();
    }
    return false;
  }

private:
  TbaKorNavForm *form_;
  // Where the button went down, in the chart's coordinates. Empty when no press is waiting for its
  // release, or when it became a double-click.
  std::optional<QPoint> pressedAt_;
};

} // namespace

// Null while no editor is open. MarkerEditorClosed drops the pointer and schedules the editor's
// deletion, so a caller should not keep it.
TfrmPopupKorNavMarker *TbaKorNavForm::MarkerEditor() const { return markerEditor_; }

// The look every editor starts from is the one the settings keep, so that
// it survives the window.
TMarkerLook TbaKorNavForm::MarkerLook() const {
  // The settings hold colours as signed numbers and the look as unsigned ones. The casts keep the
  // bits: FFFF0000 is stored as -65536 and comes back as FFFF0000. MarkerEditorClosed does the
  // reverse.
  TMarkerLook look;
  look.MarkerColour = uint32_t(settings_.CurrentMarkerColour);
  look.Size = settings_.CurrentMarkerSize;
  look.LabelInner = uint32_t(settings_.CurrentMarkerTextInnerColour);
  look.LabelOuter = uint32_t(settings_.CurrentMarkerTextOutterColour);
  look.ZoneIndex = settings_.TargetZoneDeflIdx;
  return look;
}

// Call this once, when the chart and the menus exist: each call adds another row of buttons,
// another set of connections and another event filter.
void TbaKorNavForm::BuildMarkerControls() {
  // The marker buttons of the chart strip.
  if (QWidget *switches = Panel("pan_ChartSwitches")) {
    QLayout *row = switches->layout();
    // The object names matter beyond this method: the toggle, delete and docking code finds the
    // buttons by them with findChild to set their checks. Without a layout the button is still
    // made, as a child of the panel, but is not placed.
    const auto button = [&](const char *name, const char *text, const char *hint, bool checkable) {
      auto *b = new QToolButton(switches);
      b->setObjectName(QString::fromLatin1(name));
      b->setText(QString::fromLatin1(text));
      b->setToolTip(QString::fromLatin1(hint));
      b->setCheckable(checkable);
      if (row) row->addWidget(b);
      return b;
    };
    const auto focusChart = [this] {
      if (panChart_->isVisible()) panChart_->setFocus();
    };
    connect(button("sbLoadMarkers", "Load", "Load Markers from File", false), &QToolButton::clicked, this,
            [this, focusChart] {
              LoadMarkerFile1Click();
              focusChart();
            });
    connect(button("sbSaveMarkers", "Save", "Save Markers to File", false), &QToolButton::clicked, this,
            [this, focusChart] {
              SaveMarker1Click();
              focusChart();
            });
    connect(button("sbClearMarkers", "Clear", "Clear All Markers", false), &QToolButton::clicked, this,
            [this] { sbClearMarkersClick(); });
    // A checkable button flips itself when clicked. The handler then sets the check from the
    // manager's flag, which wins when the two differ.
    connect(button("sbToggleMarkers", "Markers", "Show Markers", true), &QToolButton::clicked, this,
            [this] { sbToggleMarkersClick(); });
    connect(button("sbShowTargetInfo", "Targets", "Show Target Info", true), &QToolButton::clicked, this,
            [this] { sbShowTargetInfoClick(); });
  }

  // The marker items of the menus.
  const auto wire = [this](QMenu *menu, const char *name, std::function<void()> handler) {
    // A name that a menu lacks is skipped, so the same lists of names can serve both menus. The
    // handler is captured by copy because the parameter is gone by the time the item is chosen.
    if (QAction *a = MenuAction(menu, name)) connect(a, &QAction::triggered, this, [handler] { handler(); });
  };
  for (QMenu *menu : {pmKorNavComment_, containerMenu_}) {
    for (const char *name : {"AddMarker1", "Addmarker1", "AddMarker2"})
      wire(menu, name, [this] { Addmarker1Click(true); });
    for (const char *name : {"Editmarker1", "EditMarker2"}) wire(menu, name, [this] { Editmarker1Click(); });
    for (const char *name : {"Deletemarker1", "DeleteMarker2"}) wire(menu, name, [this] { Deletemarker1Click(); });
    for (const char *name : {"LoadMarkers1", "LoadMarkerFile1"}) wire(menu, name, [this] { LoadMarkerFile1Click(); });
    for (const char *name : {"SaveMarkers1", "SaveMarker1"}) wire(menu, name, [this] { SaveMarker1Click(); });
  }
  chart_->installEventFilter(new TKorNavChartMarkerClicks(this));
}

// --- Add and edit ---

std::optional<TENRec> TbaKorNavForm::RelativeOrigin(TLLRec &geo) const {
  // A latitude and longitude both exactly 0 mean that there is no fix; geo is then left untouched.
  // Otherwise the grid figures are in the ship's own zone, whatever zone the user or the chart has
  // set, and geo holds the matching position.
  const TNAVCoord ship = conKorNav1_->KorNavCalcProc().GetShipCoord();
  if (ship.Geo.Lat == 0 && ship.Geo.Lon == 0) return std::nullopt;
  geo = ship.Geo;
  TENRec grid;
  LatLongToUTMInZone(grid, ship.Geo, chart_->ChartEllipsoid(), UTMZoneOf(ship.Geo));
  return grid;
}

// Without a fix the chart keeps the origin it had last.
void TbaKorNavForm::NoteRelativeOrigin() {
  TLLRec geo;
  if (const std::optional<TENRec> ship = RelativeOrigin(geo)) chart_->SetRelativeOrigin(*ship, geo);
}

void TbaKorNavForm::NoteChartPress(TPoint at) {
  // Everything that later adds or picks a marker starts from this point, so a press must be noted
  // before those commands run. The old world point is cleared first, lest an earlier press on the
  // relative chart be used for this one.
  lastMouseDown_ = at;
  pickedWorld_.reset();
  // The relative chart's figures are metres east and north of the ship
  // (true north), as it was drawn when the chart was pressed: a moving ship
  // has gone on by the time a pop-up's item is chosen.
  if (chart_->IsRelativeChart()) pickedWorld_ = chart_->InWorld(chart_->ScreenToMapRotated(at, false));
}

TENRec TbaKorNavForm::PressedInWorld() const {
  // The stored point counts only while the chart is still relative. Otherwise the screen point is
  // converted with the chart as it is drawn now, and labelled with the chart's zone before it goes
  // into the world.
  if (pickedWorld_ && chart_->IsRelativeChart()) return *pickedWorld_;
  TENRec at = chart_->ScreenToMapRotated(lastMouseDown_, false);
  const TUTMZoneRec zone = chart_->ChartZone();
  at.Band = zone.Band;
  at.Zone = zone.Zone;
  return chart_->InWorld(at);
}

const TTrackPoint *TbaKorNavForm::MarkerNear(const TENRec &world) const {
  // The reach is 10 pixels each way at the present scale, so it widens as the chart zooms out: at
  // half a metre a pixel it is 5 metres. The signs are dropped because a step down the screen can
  // come out as a negative distance north. The result is null when no marker is in reach.
  float east = 0, north = 0;
  chart_->PixelsToMapDistance(10, 10, east, north);
  return chart_->Manager().FindPointNear(TTrackPointManager::pkMarker, world, 0, std::abs(east), std::abs(north));
}

std::optional<TENRec> TbaKorNavForm::VesselWorldGrid() const {
  if (chart_->IsRelativeChart()) {
    // The processor's, as the vehicle's fix is.
    const TNAVCoord ship = conKorNav1_->KorNavCalcProc().GetShipCoord();
    if ((ship.Geo.Lat == 0 && ship.Geo.Lon == 0) || ship.Easting == 0 || ship.Northing == 0) return std::nullopt;
    return TENRec{ship.Easting, ship.Northing, 0, ship.ZoneLetter, ship.Zone};
  }
  // An easting or northing of exactly 0 means that no position has come yet, here as for the ship
  // above.
  if (vesselGrid_.East == 0 || vesselGrid_.North == 0) return std::nullopt;
  return vesselGrid_;
}

void TbaKorNavForm::AddMarkerAt(bool showSaveSonarBitmap, bool modal) {
  saveSonarBitmapVisible_ = showSaveSonarBitmap;
  // The flag is needed only while Addmarker1Click chooses between showing the editor and
  // committing at once. It can be put back on return although a modal editor may still be open.
  const bool wasModal = modalMarkerEditor_;
  modalMarkerEditor_ = modal;
  Addmarker1Click(false);
  modalMarkerEditor_ = wasModal;
}

void TbaKorNavForm::Addmarker1Click(bool withSender) {
  // One editor at a time: a second request is dropped, not queued. MarkerEditorClosed clears the
  // pointer and so lets the next one in.
  if (markerEditor_) return;
  addingMarker_ = true;
  // Kept so that MarkerEditorClosed can put it back. While a menu or double-click add is open, the
  // setting itself is changed.
  const bool savedSonarBitmap = settings_.SaveSonarBitmap;
  // Menu and double-click adds never save a sonar snapshot.
  if (withSender) settings_.SaveSonarBitmap = false;

  auto point = std::make_unique<TTrackPoint>();
  point->SetEllipsoid(uint8_t(chart_->ChartEllipsoid()));
  point->SetIsMarker(true);
  // The setting is capped at 3 before the cast, so a larger stored number, say 7, becomes 3.
  // Loading and saving cap it in the same way.
  point->SetCoordinateSystem(TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3)));
  // No value means an ordinary chart add, either because no hook is set or because the hook
  // reports no contact.
  const std::optional<std::pair<TLLRec, QPoint>> sonar = SonarDoubleClick ? SonarDoubleClick() : std::nullopt;
  const TUTMZoneRec chartZone = chart_->ChartZone();
  TENRec at = chart_->ScreenToMapInZone(lastMouseDown_, false, chartZone);
  if (pickedWorld_ && chart_->IsRelativeChart()) {
    // On the ship-relative chart the point pressed is an offset from the
    // ship: the marker goes where that lies in the world.
    at = *pickedWorld_;
  } else if (sonar) {
    // A sonar contact is marked in the sonar's own zone. The chart's grid
    // figures are those of its zone: over a zone line they are carried
    // across through latitude and longitude, not merely relabelled (which
    // put the marker a zone's width away).
    const TUTMZoneRec sonarZone = UTMZoneOf(sonar->first);
    // Zone 0 or band 'O' counts as a chart without a zone, and the point is then read straight in
    // the sonar's zone. With the chart in zone 31 and the contact in zone 32, the point goes from
    // zone 31 figures to latitude and longitude and then to zone 32 figures.
    const bool chartHasZone = chartZone.Zone != 0 && chartZone.Band != 'O';
    if (chartHasZone && (sonarZone.Zone != chartZone.Zone || sonarZone.Band != chartZone.Band)) {
      TLLRec ll;
      UTMToLatLong(ll, at, chart_->ChartEllipsoid());
      LatLongToUTMInZone(at, ll, chart_->ChartEllipsoid(), sonarZone);
    } else {
      at = chart_->ScreenToMapInZone(lastMouseDown_, false, sonarZone);
    }
  }

  // The seabed under the vehicle: its depth and altitude.
  const TConGlobals &g = WindowGlobals();
  // When the DQ and the external depths are both valid, source 2 takes the DQ depth and any other
  // source the external one.
  const int gauge = CurrentJob.Vehicle.DepthGaugeSource;
  double depth = 0;
  if (g.DQDepthValid() && g.ExtDepthValid())
    depth = gauge == 2 ? g.DQDepth() : g.ExtDepth();
  else if (g.INSDepthValid())
    depth = gauge == 4 ? g.INSDepth() : 0;
  else if (g.DQDepthValid())
    depth = g.DQDepth();
  else if (g.ExtDepthValid())
    depth = g.ExtDepth();
  // Height holds the depth of the seabed, counted downwards: a depth of 50 with an altitude of 3
  // gives 53. An invalid altitude adds nothing, and without a positive depth the height is 0,
  // whatever the altitude.
  at.Height = depth > 0 ? depth + (g.AltitudeValid() ? g.Altitude() : 0) : 0;
  point->SetGridPosition(at);

  auto *editor = new TfrmPopupKorNavMarker(this, settings_, conKorNav1_->ImperialUnits(), vehicleLayout_);
  markerEditor_ = editor;
  // The editor must outlive its closing: MarkerEditorClosed still reads its look and whether it
  // was cancelled, and then deletes it.
  editor->setAttribute(Qt::WA_DeleteOnClose, false);
  editor->SonarFlag = sonar.has_value();
  editor->cbSaveSonarBitmap->setVisible(saveSonarBitmapVisible_ || context_.VehicleMode);
  editor->setWindowTitle(QStringLiteral("Add Marker"));
  editor->SetEditorFunction(TfrmPopupKorNavMarker::efAdd);
  editor->SetChartDisplay(chart_);
  editor->OnPicturesRefused = [this](const std::string &text) { SayPicturesRefused(text); };
  // The template is read by the editor until it closes.
  editor->SetCurrentMarker(point.get());
  editor->Look = MarkerLook();
  // The editor's zone texts are copied to the target menu's zone items by position. If one list is
  // longer, its surplus is left alone.
  editor->OnZoneTexts = [this](const std::vector<std::string> &texts) {
    if (!pmTargets_) return;
    QMenu *zones = pmTargets_->findChild<QMenu *>(QStringLiteral("pmTargetsSZ"));
    if (!zones) return;
    const QList<QAction *> items = zones->actions();
    for (int i = 0; i < items.size() && i < int(texts.size()); ++i)
      items[i]->setText(QString::fromStdString(texts[size_t(i)]));
  };
  // From here the template is a bare pointer, and exactly one branch takes it back: the finished
  // handler or the block that commits at once. An early return put between them would leak it.
  auto *held = point.release();
  if (modalMarkerEditor_) {
    // At the sonar window's client origin for a contact, else about the
    // window's centre; kept whole on the screen and over the main window.
    PlaceDialogOver(editor, sonar ? sonar->second : MarkerEditorPlace(*this), this);
    editor->setWindowModality(Qt::WindowModal);
    // The signal comes for accepting and cancelling alike. The template is freed only when the
    // handler ends, after MarkerEditorClosed has finished with the editor that refers to it.
    connect(editor, &QDialog::finished, this, [this, held, withSender, savedSonarBitmap] {
      std::unique_ptr<TTrackPoint> owned(held);
      MarkerEditorClosed(false, withSender, savedSonarBitmap);
    });
    // This returns at once, so after a modal add the caller cannot count on the marker being there
    // yet.
    editor->open();
  } else {
    std::unique_ptr<TTrackPoint> owned(held);
    // Here the editor is never shown: it takes the default look, commits the marker and is closed,
    // all before the call returns.
    editor->LoadLookDefaults();
    try {
      editor->CommitMarker();
    } catch (...) {
      // A failed commit needs the same closing. Otherwise markerEditor_ would stay set and block
      // every later add and edit, and the sonar setting would not be put back.
      MarkerEditorClosed(false, withSender, savedSonarBitmap);
      throw;
    }
    MarkerEditorClosed(false, withSender, savedSonarBitmap);
  }
}

void TbaKorNavForm::MarkerEditorClosed(bool editing, bool withSender, bool savedSonarBitmap) {
  TfrmPopupKorNavMarker *editor = markerEditor_;
  // With no editor open there is nothing to close, so a repeated call does nothing.
  if (!editor) return;
  // This is a reference into the editor, so its values are copied to the settings before the
  // editor is given up.
  const TMarkerLook &look = editor->Look;
  settings_.CurrentMarkerColour = int32_t(look.MarkerColour);
  settings_.CurrentMarkerSize = look.Size;
  settings_.CurrentMarkerTextInnerColour = int32_t(look.LabelInner);
  settings_.CurrentMarkerTextOutterColour = int32_t(look.LabelOuter);
  settings_.TargetZoneDeflIdx = look.ZoneIndex;
  const bool cancelled = editor->Cancelled();
  if (editing) {
    // Only the id is kept, with -1 for no selection when the editor ends without a marker.
    const TTrackPoint *chosen = editor->GetCurrentMarker();
    selectedMarker_ = chosen ? int64_t(chosen->Id()) : -1;
  }
  markerEditor_ = nullptr;
  // Deletion is put off because this usually runs inside the editor's own finished signal;
  // deleting it at once would destroy the sender in mid-signal.
  editor->deleteLater();
  unsetCursor();

  TTrackPointManager &m = chart_->Manager();
  if (editing) {
    if (context_.VehicleMode && targetsDocked_) {
      RefreshTargetsGrid();
      if (cbAutoCentre_->currentIndex() == 3) CentreOnSelection();
    }
    return;
  }
  if (!cancelled) chart_->RefreshMarkerScale();
  if (context_.VehicleMode) {
    if (!targetsDocked_ && !m.Markers().empty()) {
      ShowTargetsDocked();
      RefreshTargetsGrid();
    }
    // This test must come before the setting is put back below, because it has to see the value
    // that held during this add.
    if (settings_.SaveSonarBitmap && !cancelled && SaveSnapshot) {
      // The snapshot is named after where the marker went.
      const TENRec at = PressedInWorld();
      // Three decimals each: east 412345.678 and north 5812345.5 give "(412345.678E
      // 5812345.500N)".
      SaveSnapshot(QString::asprintf("(%6.3fE %7.3fN)", at.East, at.North).toStdString());
    }
    if (targetsDocked_) RefreshTargetsGrid();
  }
  if (withSender) settings_.SaveSonarBitmap = savedSonarBitmap;
  addingMarker_ = false;
}

void TbaKorNavForm::Editmarker1Click() {
  TTrackPoint *marker =
      selectedMarker_ >= 0 ? chart_->Manager().FindPointById(TTrackPointManager::pkMarker, uint64_t(selectedMarker_), 0)
                           : nullptr;
  // The marker is looked up afresh by its id, so a selection whose marker has gone gives null here
  // and no editor opens.
  if (!marker || markerEditor_) return;
  auto *editor = new TfrmPopupKorNavMarker(this, settings_, conKorNav1_->ImperialUnits(), vehicleLayout_);
  markerEditor_ = editor;
  editor->setWindowTitle(QStringLiteral("Edit Marker"));
  editor->SetEditorFunction(TfrmPopupKorNavMarker::efEdit);
  editor->SetChartDisplay(chart_);
  editor->OnPicturesRefused = [this](const std::string &text) { SayPicturesRefused(text); };
  editor->Look = MarkerLook();
  // Unlike the template of an add, this marker belongs to the manager, so the closing handler has
  // nothing to free.
  editor->SetCurrentMarker(marker);
  // A marker with this name keeps its shape: the choice is greyed out.
  if (marker->Name() == "SonarWiz") editor->cmbMarkerShape->setEnabled(false);
  PlaceDialogOver(editor, MarkerEditorPlace(*this), this);
  editor->setWindowModality(Qt::WindowModal);
  // The last two arguments have no effect on an edit, which returns before they are used.
  connect(editor, &QDialog::finished, this, [this] { MarkerEditorClosed(true, false, settings_.SaveSonarBitmap); });
  editor->open();
}

// --- Delete, renumber ---

void TbaKorNavForm::RenumberMarkers() {
  TTrackPointManager &m = chart_->Manager();
  // Range markers keep their labels and use up no number: a marker, a range marker and a marker
  // are labelled 1, none, 2. UpdatePoint is given the place in the list, not this number.
  int number = 1;
  for (size_t i = 0; i < m.Markers().size(); ++i) {
    TTrackPoint &p = *m.Markers()[i];
    if (p.SymbolKind() == TTrackPoint::skRange) continue;
    p.RenderNameLabel(std::to_string(number++));
    p.Assign(p);
    m.UpdatePoint(TTrackPointManager::pkMarker, p, int(i));
  }
}

void TbaKorNavForm::Deletemarker1Click() {
  TTrackPointManager &m = chart_->Manager();
  TTrackPoint *marker =
      selectedMarker_ >= 0 ? m.FindPointById(TTrackPointManager::pkMarker, uint64_t(selectedMarker_), 0) : nullptr;
  if (marker) {
    // The place must be read before the delete. With the contact at 4 and its picture at 5,
    // deleting the contact moves the picture to 4, which is why the second delete asks for the
    // same index. A range marker without a picture or a file name is left in place.
    const int i = m.IndexOfMarker(marker);
    const TTrackPoint *follower = i + 1 < int(m.Markers().size()) ? m.GetMarker(i + 1) : nullptr;
    // A contact marker and the picture target that follows it go together.
    const bool pair = follower && follower->SymbolKind() == TTrackPoint::skRange && !follower->Picture().isNull() &&
                      !follower->PictureFile().empty();
    m.DeletePoint(TTrackPointManager::pkMarker, marker, 0);
    if (pair) m.DeletePoint(TTrackPointManager::pkMarker, m.GetMarker(i), 0);
    selectedMarker_ = -1;
    // The grid and both row lists are emptied together before the refill, so that no row still
    // speaks of the deleted marker. The refill must come before the test of targetRows_ below.
    ClearTargetsGrid();
    targetRows_.clear();
    targetZoneIdx_.clear();
    RefreshTargetsGrid();
    RenumberMarkers();
    if (targetRows_.empty() && targetsDocked_) {
      DockTargetsPanel(false);
      // When the last target row goes, the panel goes too and markers are switched on, so that the
      // next marker added is not hidden by an old setting.
      m.SetShowMarkers(true);
      if (auto *b = findChild<QToolButton *>(QStringLiteral("sbToggleMarkers"))) b->setChecked(m.ShowMarkers());
      if (auto *b = findChild<QToolButton *>(QStringLiteral("sbShowTargetInfo"))) b->setChecked(m.ShowTargetInfo);
    }
  }
  SizeTargetColumns();
}

// --- Files ---

void TbaKorNavForm::LoadMarkerFile1Click() {
  std::string file;
  // A hook, when set, takes the place of the dialog: false asks for a file to open, true for one
  // to save. An empty name means that nothing was chosen.
  if (ChooseMarkerFile) {
    file = ChooseMarkerFile(false);
    if (file.empty()) return;
    const std::string error = LoadMarkerFile(file);
    if (!error.empty()) StatusMessage(QString::fromStdString(error));
    return;
  }
  auto *dialog = new QFileDialog(this, QString(), QString::fromStdString(markersFolder_),
                                 QStringLiteral("All Marker files (*.mrk *.csv);;Marker File - full (*.mrk);;"
                                                "Marker File - shortened (*.csv)"));
  dialog->setObjectName(QStringLiteral("FileOpenDialog"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog does not block: the load happens when a file is chosen, and a cancel never gets
  // here. The dialog deletes itself on closing.
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &chosen) {
    const std::string error = LoadMarkerFile(chosen.toStdString());
    if (!error.empty()) StatusMessage(QString::fromStdString(error));
  });
  dialog->open();
}

std::string TbaKorNavForm::LoadMarkerFile(const std::string &file) {
  TTrackPointManager &m = chart_->Manager();
  // The loaded markers are expected behind those already there, so the loop below starts from this
  // count and leaves older markers' bitmaps alone.
  const size_t before = m.Markers().size();
  // Grid figures that name no zone are of the view centre's zone; on the
  // ship-relative chart, of the ship's.
  TUTMZoneRec zone = chart_->WorldZone();
  const TENRec centre = chart_->ScreenToMap(chart_->GetViewCentre());
  if (!chart_->IsRelativeChart() && IsValidZone(centre.Band, centre.Zone)) zone = TUTMZoneRec{centre.Band, centre.Zone};
  const std::string error =
      m.LoadFromFile(TTrackPointManager::pkMarker, file, zone, chart_->YRes(), chart_->ChartEllipsoid(),
                     TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3)));
  // Pictures refused are noted where the operator looks later, too.
  if (!m.LastPicturesRefused().empty() && context_.Logger) context_.Logger->LogEvent(m.LastPicturesRefused());
  for (size_t i = before; i < m.Markers().size(); ++i) {
    TTrackPoint &p = *m.Markers()[i];
    // The index comes with the marker, so it is checked against the chart's list of bitmaps before
    // use. Outside that range the marker keeps the bitmap it has.
    const int icon = p.BuiltInSymbolIndex();
    if (p.SymbolKind() == TTrackPoint::skImage && icon >= 0 && icon < chart_->Bitmap32List.size())
      p.SetBitmap(chart_->Bitmap32List[icon]);
  }
  if (context_.VehicleMode && !m.Markers().empty()) {
    if (!targetsDocked_) ShowTargetsDocked();
    RefreshTargetsGrid();
  }
  chart_->update();
  // The text is empty on success. The grid and the chart are refreshed in either case, so they
  // also show markers read before an error.
  return error;
}

void TbaKorNavForm::SaveMarker1Click() {
  if (ChooseMarkerFile) {
    const std::string file = ChooseMarkerFile(true);
    std::string error;
    if (!file.empty()) SaveMarkerFile(file, error);
    if (!error.empty()) StatusMessage(QString::fromStdString(error));
    return;
  }
  auto *dialog = new QFileDialog(this, QString(), QString::fromStdString(markersFolder_),
                                 QStringLiteral("Marker file - full (*.mrk);;Marker file - shortened (*.csv)"));
  dialog->setObjectName(QStringLiteral("SaveDialog2"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Filters count from 1: 1 is the full .mrk file, 2 the shortened .csv. SaveMarkerFile uses the
  // number only when the name has neither ending.
  connect(dialog, &QFileDialog::filterSelected, this,
          [this, dialog](const QString &filter) { MarkerFileType = dialog->nameFilters().indexOf(filter) + 1; });
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &chosen) {
    std::string error;
    SaveMarkerFile(chosen.toStdString(), error);
    if (!error.empty()) StatusMessage(QString::fromStdString(error));
  });
  dialog->open();
}

std::string TbaKorNavForm::SaveMarkerFile(const std::string &name, std::string &error) {
  std::string file = name;
  // Only MRK and CSV, in either case, count as endings. With type 2, "survey" becomes
  // "survey.csv"; with type 1, "survey.v2" becomes "survey.v2.mrk". The name returned is the one
  // actually used, and error is overwritten on every call.
  const QString ext = QFileInfo(QString::fromStdString(name)).suffix().toUpper();
  if (ext != QLatin1String("MRK") && ext != QLatin1String("CSV")) file += MarkerFileType == 2 ? ".csv" : ".mrk";
  error = chart_->Manager().SaveToFile(TTrackPointManager::pkMarker, file,
                                       TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3)));
  return file;
}

// --- Clear, show ---

void TbaKorNavForm::sbClearMarkersClick() {
  if (panChart_->isVisible()) panChart_->setFocus();
  const QString question = QStringLiteral("Are you sure you want to delete all markers?");
  if (ConfirmQuestion) {
    if (ConfirmQuestion(question)) ClearAllMarker1Click();
    return;
  }
  auto *box =
      new QMessageBox(QMessageBox::Question, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The box does not block either: nothing is cleared until it closes with Ok, and any other way
  // out leaves the markers alone.
  connect(box, &QMessageBox::finished, this, [this](int result) {
    if (result == QMessageBox::Ok) ClearAllMarker1Click();
  });
  box->open();
}

void TbaKorNavForm::sbToggleMarkersClick() {
  TTrackPointManager &m = chart_->Manager();
  // With no markers the flag is set rather than flipped, so a click on an empty chart cannot hide
  // the markers that come later.
  m.SetShowMarkers(m.Markers().empty() ? true : !m.ShowMarkers());
  if (auto *b = findChild<QToolButton *>(QStringLiteral("sbToggleMarkers"))) b->setChecked(m.ShowMarkers());
  chart_->update();
}

void TbaKorNavForm::sbShowTargetInfoClick() {
  TTrackPointManager &m = chart_->Manager();
  // The same rule as for showing markers. In the vehicle layout an empty chart therefore sets the
  // flag but still leaves the panel undocked, as there is nothing to list.
  m.ShowTargetInfo = m.Markers().empty() ? true : !m.ShowTargetInfo;
  if (auto *b = findChild<QToolButton *>(QStringLiteral("sbShowTargetInfo"))) b->setChecked(m.ShowTargetInfo);
  if (!context_.VehicleMode) return;
  if (m.ShowTargetInfo && !m.Markers().empty()) {
    DockTargetsPanel(true);
    RefreshTargetsGrid();
  } else {
    DockTargetsPanel(false);
  }
}

// This only docks the panel; callers fill it with RefreshTargetsGrid afterwards.
void TbaKorNavForm::ShowTargetsDocked() {
  // Docked by a marker that arrived, the panel shows what the "Targets"
  // button says, so that the button's next click takes it away.
  DockTargetsPanel(true);
  chart_->Manager().ShowTargetInfo = true;
  if (auto *b = findChild<QToolButton *>(QStringLiteral("sbShowTargetInfo"))) b->setChecked(true);
}

// --- Picking on the chart ---

void TbaKorNavForm::ChartTrackerDisplayClick() {
  if (!context_.VehicleMode) return;
  TTrackPointManager &m = chart_->Manager();
  const TTrackPoint *found = MarkerNear(PressedInWorld());
  if (!found) return;
  selectedMarker_ = int64_t(found->Id());
  // Rows are counted from 1 and the table's from 0, so row 3 is table row 2. A marker with no row
  // in the table is still selected, as its id is set before this.
  const int row = m.MarkerRowNumber(found);
  if (row >= 1 && row <= grTargets_->rowCount()) {
    grTargets_->setCurrentCell(row - 1, 0);
    grTargets_->scrollToItem(grTargets_->item(row - 1, 0));
  }
  grTargetsClick();
}

// --- Target-marker sentences ---

void TbaKorNavForm::NewMarkerInput() {
  // The position goes from degrees and minutes to latitude and longitude, through the datum shift,
  // and only then to the grid. Shifting after the grid step would leave the marker's figures on
  // the wrong datum.
  const TConGlobals &g = WindowGlobals();
  const TMarkerRec &rec = g.Marker();
  TLLRec ll;
  DegMinToLatLong(ll, rec.Position);
  // A target's position comes on WGS 84 as the GPS's do: with the user's
  // datum shift on it is put into the user's datum, where the ship is.
  if (g.ApplyDatumChange()) {
    TLLRec shifted;
    TransformDatum(shifted, g.UserDatum(), ll);
    ll = shifted;
  }
  TENRec grid;
  // With a user zone set, the position is expressed in that zone even if it lies outside it;
  // otherwise the conversion picks the zone.
  if (g.ApplyUserZone())
    LatLongToUTMInZone(grid, ll, chart_->ChartEllipsoid(), TUTMZoneRec{g.UTMParallel(), g.UTMeridian()});
  else
    LatLongToUTM(grid, ll, chart_->ChartEllipsoid());

  TTrackPointManager &m = chart_->Manager();
  // A sentence is a repeat when a marker has exactly its time and has its target name somewhere in
  // the notes, in any case. A repeat is dropped without a message. Without a name there is no
  // test, and each sentence adds a marker.
  if (!rec.TargetName.empty()) {
    const QString target = QString::fromStdString(rec.TargetName);
    for (const auto &p : m.Markers()) {
      if (p->TimeStamp() != rec.Time) continue;
      QStringList notes;
      for (const std::string &l : p->TextLines()) notes << QString::fromStdString(l);
      if (notes.join(QStringLiteral("\r\n")).contains(target, Qt::CaseInsensitive)) return;
    }
  }
  // The fields go by position, so one added or left out here shifts the meaning of all those after
  // it. A time of 0 means none and is sent as an empty field.
  const std::vector<std::string> fields{rec.Ident,
                                        "0",
                                        MarkerNumberText(grid.East),
                                        MarkerNumberText(grid.North),
                                        "0",
                                        std::string(1, grid.Band),
                                        std::to_string(grid.Zone),
                                        "9",
                                        "5",
                                        rec.Time == 0 ? std::string() : MarkerDateText(rec.Time),
                                        "0",
                                        "FFFF0000",
                                        "00FFFFFF",
                                        "00000000",
                                        "7",
                                        "",
                                        rec.TargetName};
  std::unique_ptr<TTrackPoint> point;
  {
    // Read as every marker from text is: its pictures through the chart's,
    // against a budget.
    const TMarkerPictures::TFileBudget budget(m.Pictures(), "the target's pictures");
    try {
      // Text that cannot be read throws; the operator then gets a status message and no marker is
      // added.
      point = TTrackPoint::CreateFromText(JoinMarkerFields(fields), chart_->CoordinateSystem(), &m.Pictures());
    } catch (const std::exception &e) {
      StatusMessage(QString::fromStdString(std::string("Target marker not read: ") + e.what()));
      return;
    }
    SayPicturesRefused(budget.Text());
  }
  // The sentence's own time: the duplicate test compares it exactly.
  point->SetTimeStamp(rec.Time);
  point->SetScale(chart_->YRes());
  // Targets are not counted: with 5 markers, 2 of them targets, the new one gets number 4. This
  // must be worked out before AddPoint, which changes the count.
  const int number = int(m.Markers().size()) - m.CountTargets() + 1;
  m.AddPoint(TTrackPointManager::pkMarker, std::move(point), number);
  if (context_.VehicleMode && !m.Markers().empty()) {
    if (!targetsDocked_) ShowTargetsDocked();
    RefreshTargetsGrid();
  }
  chart_->update();
}
