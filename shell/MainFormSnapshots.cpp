// The main window's printing and snapshots: the window printed on the
// current printer, snapshots saved as BMP or TIFF files in the snapshot
// folder.

#include "shell/DrosnaMainForm.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "logging/LoggerSetup.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"
#include "shell/ScreenCapt.h"
#include "shell/ScreenCapture.h"
#include "shell/SonarSnapshot.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/window/SonarForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

// The printer is made on the first call and kept in printer_, so choices made in page setup are
// still there when the print dialog or a quick print uses it. The reference stays good as long as
// the form keeps that object.
QPrinter &TDrosnaMainForm::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void TDrosnaMainForm::PrinterSetup() {
  QPageSetupDialog dialog(&Printer(), this);
  dialog.exec();
}

// The call returns at once and the work runs from the event loop half a second later. Because the
// form is given as the timer's context, the callback is dropped if the form is destroyed in the
// meantime.
void TDrosnaMainForm::Print() {
  // The menu closes first, so that the picture is of the window alone.
  QTimer::singleShot(500, this, [this] {
    // The picture is taken before the print dialog opens, otherwise the dialog itself could be in
    // it.
    const QImage picture = TScreenCapt::CaptureRect(this);
    // With quickPrint_ set the current printer is used without asking. A cancelled dialog leaves
    // early, so OnPrinted is called only after PrintBitmap has run.
    if (!quickPrint_) {
      QPrintDialog dialog(&Printer(), this);
      if (dialog.exec() != QDialog::Accepted) return;
    }
    TScreenCapt::PrintBitmap(Printer(), picture);
    if (OnPrinted) OnPrinted();
  });
}

// ---------------------------------------------------------------------------
// Snapshots

namespace {

// Searches all descendants of the form, not just direct children, for the first one of type T with
// this object name in any letter case. The form must not be null, while a null result means no
// such component.
template <class T> T *Component(QWidget *form, const char *name) {
  for (T *c : form->findChildren<T *>())
    if (c->objectName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

// A null form gives a null plot, so the result of a search that found nothing can be passed
// straight in.
TSonPlot *PlotOf(TBasicAppForm *form) { return form ? Component<TSonPlot>(form, "SonPlotter") : nullptr; }

// The sonar windows of the list, in order.
std::vector<TBasicAppForm *> SonarWindows(const TAppList &list) {
  std::vector<TBasicAppForm *> out;
  // GetForm may give null for an entry, so the pointer is tested before AppClass() is asked.
  for (int i = 0; i < list.Count(); ++i)
    if (TBasicAppForm *f = list.GetForm(i); f && f->AppClass() == atSonar) out.push_back(f);
  return out;
}

// The pointers are borrowed from the windows and either may be null. They need not belong to the
// same window, see the end of FindSonarParts.
struct TSonarParts {
  TSonPlot *plot = nullptr;
  TSonarPlotterOverlay *overlay = nullptr;
};

// The plot and overlay a sonar snapshot is made of. The preferred sonar
// window is the active one, else the first multibeam one, else the last.
TSonarParts FindSonarParts(const TAppList &list, bool markSonar, bool markMultibeam) {
  const std::vector<TBasicAppForm *> sonars = SonarWindows(list);
  // A sonar window without a plot is passed over for both values of multibeam, so it can be
  // preferred only by being active or by being last in the list.
  auto firstOf = [&](bool multibeam) -> TBasicAppForm * {
    for (TBasicAppForm *f : sonars)
      if (TSonPlot *p = PlotOf(f); p && p->Multibeam() == multibeam) return f;
    return nullptr;
  };
  TBasicAppForm *preferred = nullptr;
  // The active window may be of another kind, so it counts only when it is among the sonar windows
  // found above.
  if (TBasicAppForm *active = TBasicAppForm::ActiveAppForm();
      active && std::find(sonars.begin(), sonars.end(), active) != sonars.end())
    preferred = active;
  // With no active sonar window and the list single-beam A, multibeam B, single-beam C, the choice
  // is B. With only A and C it is C, the last.
  if (!preferred) preferred = firstOf(true);
  if (!preferred && !sonars.empty()) preferred = sonars.back();
  TSonarParts parts;
  // This mark is tested first and so wins over markSonar. There is no falling back to the
  // preferred window: without a multibeam plot both parts come back null.
  if (markMultibeam) {
    TBasicAppForm *f = firstOf(true);
    parts.plot = PlotOf(f);
    parts.overlay = f ? Component<TSonarPlotterOverlay>(f, "SonarPlotterOverlay") : nullptr;
    return parts;
  }
  // With markSonar the plot comes from the first window that is not multibeam, but the overlay
  // still comes from the preferred one. If multibeam B is active and A is single-beam, the result
  // is A's plot with B's overlay, and callers must allow for two windows.
  parts.plot = PlotOf(markSonar ? firstOf(false) : preferred);
  parts.overlay = preferred ? Component<TSonarPlotterOverlay>(preferred, "SonarPlotterOverlay") : nullptr;
  return parts;
}

// The window's size handler redraws the plot into its overlay.
void RunSizeHandler(QWidget *child) {
  // The top-level window is only the default. A sonar form nearer to the child is taken instead,
  // which matters when that form sits inside another window.
  QWidget *form = child ? child->window() : nullptr;
  for (QWidget *w = child; w; w = w->parentWidget())
    if (qobject_cast<TbaSonarForm *>(w)) {
      form = w;
      break;
    }
  if (!form) return;
  // Old and new size are equal, as nothing is really resized. sendEvent delivers directly rather
  // than queueing, so the handler has finished before this function returns.
  QResizeEvent resize(form->size(), form->size());
  QCoreApplication::sendEvent(form, &resize);
}

// The limits themselves are allowed, and NaN fails the comparisons. Exactly 0, 0 counts as no
// position, but latitude 0 with longitude 10 passes.
bool UsablePosition(const TLLRec &p) {
  return p.Lat >= -90 && p.Lat <= 90 && p.Lon >= -180 && p.Lon <= 180 && !(p.Lat == 0 && p.Lon == 0);
}

// The navigation windows (forms named "baKorNavForm") that keep sonar
// targets.
std::vector<TNavSnapshotTarget *> NavTargets() {
  // The name alone is not enough: the dynamic_cast leaves out widgets that do not implement
  // TNavSnapshotTarget. The list is gathered anew on each call, so windows opened or closed
  // between snapshots are accounted for.
  std::vector<TNavSnapshotTarget *> out;
  for (QWidget *w : QApplication::allWidgets())
    if (w->objectName().compare(QStringLiteral("baKorNavForm"), Qt::CaseInsensitive) == 0)
      if (auto *nav = dynamic_cast<TNavSnapshotTarget *>(w)) out.push_back(nav);
  return out;
}

} // namespace

// The registry value is read on each call, so a changed setting takes effect at the next snapshot.
// The member flag turns the mode on regardless of it.
bool TDrosnaMainForm::SonarOnlySnapshotsOn() const {
  return sonarOnlySnapshots_ || dataMod_.AppReg()->ReadBool("\\", "ScrnCapSonarOnly", false);
}

void TDrosnaMainForm::SnapshotCommand() {
  if (SonarOnlySnapshotsOn() && dataMod_.AppReg()->ReadBool("\\", "ScrnCapMultiSonar", false)) {
    // One snapshot of each sonar window, each made the active one first.
    std::vector<const QObject *> taken;
    for (int i = 0; i < appList_.Count(); ++i) {
      TBasicAppForm *form = appList_.GetForm(i);
      if (!form) continue;
      // FindSonarParts prefers the active window, so activating the form is what steers
      // SaveSnapshot() to it.
      form->Activate();
      // The active window is asked for again, since it need not be the form just activated. The
      // list of windows already taken keeps one that turns up twice from being saved twice.
      TBasicAppForm *active = TBasicAppForm::ActiveAppForm();
      if (!active || active->AppClass() != atSonar) continue;
      if (std::find(taken.begin(), taken.end(), active) != taken.end()) continue;
      SaveSnapshot();
      taken.push_back(active);
    }
    return;
  }
  SaveSnapshot();
}

// Hides what should not be in the picture, redraws, cuts out the square, puts the display back and
// then hands the square to the navigation chart. The result is a null image when there is no plot
// or when the cutting failed.
QImage TDrosnaMainForm::ComposeSonarPicture() {
  const TSonarParts parts = FindSonarParts(appList_, markSonarPosition_, markMultibeamPosition_);
  if (!parts.plot) return QImage();
  TSonPlot &plot = *parts.plot;
  TSonarPlotterOverlay *overlay = parts.overlay;
  // 2. The picture without furniture, markers and ship.
  const bool rings = plot.RangeRingsOn(), cross = plot.RangeCrossOn(), grid = plot.RangeGridOn(),
             labels = plot.RangeLabelsOn(), ship = plot.ShipOn();
  std::array<bool, 15> shown{};
  // Only markers that were visible are hidden and remembered, so the restoring loop does not turn
  // on one that was off before.
  for (int i = 0; i < 15; ++i)
    if ((shown[size_t(i)] = plot.MarkerManager().GetMarkerVisible(i))) plot.MarkerManager().SetMarkerVisible(i, false);
  // A multibeam plot keeps its rings, cross, grid and labels in the picture. Only its markers and
  // ship are hidden.
  if (!plot.Multibeam()) {
    plot.SetRangeRingsOn(false);
    plot.SetRangeCrossOn(false);
    plot.SetRangeGridOn(false);
    plot.SetRangeLabelsOn(false);
  }
  plot.SetShipOn(false);
  plot.Rebuild(true);
  // Runs once after hiding and once after restoring. The overlay's window gets its own resize
  // event only when it differs from the plot's, which happens when FindSonarParts has paired two
  // windows.
  auto redraw = [&] {
    RunSizeHandler(&plot);
    if (overlay) {
      if (overlay->window() != plot.window()) RunSizeHandler(overlay);
      overlay->RedrawDirtyLayers();
    }
  };
  redraw();
  // 3.-4. The square, turned to north when asked. A failure leaves what
  // was made.
  QImage square;
  // The exception is caught here so that the restoring steps below still run. Without that a
  // failed cut would leave the operator's plot without rings, markers and ship.
  try {
    if (plot.Multibeam() && overlay) {
      square = CutMultibeamSquare(overlay->Composed(), 2 * overlay->PlotRadius(), overlay->HeadFlipped());
    } else {
      // A visible overlay supplies the picture as composed, otherwise the plot's own bitmap is
      // copied at full size. The plot's centre is passed on only with the overlay picture; the
      // bitmap is cut without it.
      const bool overlayShown = overlay && overlay->OverlayVisible();
      QImage picture;
      if (overlayShown)
        picture = overlay->Composed();
      else
        plot.Bitmap().ToScreen(picture, QRect(0, 0, plot.Bitmap().Width(), plot.Bitmap().Height()));
      const QPoint origin = plot.Centre();
      square = CutSonarSquare(picture, 2 * plot.Radius(), plot.DisplayMode(), overlayShown ? &origin : nullptr);
    }
    // A plot already aligned to the heading is not turned again.
    if (plot.ScrnCapRotateSonar && !plot.AlignedToHeading) square = TurnSonarSquare(square, plot.Heading());
  } catch (const std::exception &e) {
    platform::Trace(std::string("ComposeSonarPicture: ") + e.what());
  }
  // 5. Everything back as it was.
  plot.SetRangeRingsOn(rings);
  plot.SetRangeCrossOn(cross);
  plot.SetRangeGridOn(grid);
  plot.SetRangeLabelsOn(labels);
  plot.SetShipOn(ship);
  for (int i = 0; i < 15; ++i)
    if (shown[size_t(i)]) plot.MarkerManager().SetMarkerVisible(i, true);
  plot.Rebuild(true);
  redraw();
  // 6. The picture as a target on the navigation chart.
  const TLLRec position = plot.GetSonarPosition();
  const std::vector<TNavSnapshotTarget *> navs = NavTargets();
  // The target needs a chart window, a picture and a usable position; without one of them the
  // picture is still returned. This comes after the restoring, so the plot is back to normal when
  // the chart is called.
  if (!navs.empty() && !square.isNull() && UsablePosition(position)) {
    const bool marking = markSonarPosition_ || markMultibeamPosition_;
    // A unit of -1 means the position does not come from USBL. The same test later decides the
    // heading passed on: 0 with a USBL unit, else the plot's own.
    const int unit = plot.UseUSBLPosition ? plot.USBLUnit() : -1;
    TSonarTargetRec rec{position,           plot.Range(),    plot.Units(), plot.InstallationOffset(),
                        plot.DisplayMode(), plot.Multibeam()};
    double value1 = 0, value2 = 0;
    // A valid USBL unit takes both sector values from its slot. Otherwise the plot's limits are
    // used if neither is above 6400, and a multibeam plot with both at 0 gets 4262 and 2142
    // instead. In the remaining cases both values stay 0.
    if (unit >= 0 && unit < TConGlobals::kSonarPlotCount) {
      const TSonarPlotRec &slot = dataMod_.ConGlobals1()->SonarPlots()[size_t(unit)];
      value1 = slot.Sector1, value2 = slot.Sector2;
    } else if (plot.SectorLL() <= 6400 && plot.SectorRL() <= 6400) {
      value1 = plot.SectorLL(), value2 = plot.SectorRL();
      if (plot.Multibeam() && value1 == 0 && value2 == 0) value1 = 4262, value2 = 2142;
    }
    // Only the first navigation window receives the target. Marking a position forces it onto the
    // chart whatever ScrnCapPlotToChart says, and it also lets the outline through in vehicle
    // mode, provided ScrnCapPlotOutline is on.
    navs.front()->AddSonarTarget(rec, unit, plot.ScrnCapRotateSonar,
                                 plot.ScrnCapPlotOutline && (quickPrint_ || !VehicleMode() || marking),
                                 plot.ScrnCapPlotData, plot.ScrnCapPlotToChart || marking, square,
                                 unit >= 0 ? 0.0 : plot.Heading(), value1, value2);
  }
  return square;
}

// Collects scale, position and ellipsoid from the plot and the globals and leaves the calculation
// to SonarWorldFile(). Without a plot an empty record is returned.
TWorldFileRecord TDrosnaMainForm::WorldFileFor() {
  const TSonarParts parts = FindSonarParts(appList_, false, false);
  if (!parts.plot) return TWorldFileRecord();
  const TSonPlot &plot = *parts.plot;
  const TConGlobals &g = *dataMod_.ConGlobals1();
  TSonarGeoref r;
  if (plot.Multibeam()) {
    // The radius is the divisor, so it is tested first. Without an overlay or a radius the pixel
    // size is not set here.
    if (parts.overlay && parts.overlay->PlotRadius() > 0)
      r.PixelSize = parts.overlay->PlotRange() / parts.overlay->PlotRadius() / 10;
  } else {
    r.PixelSize = plot.Scale() / 10;
  }
  // Dividing by 10.0 keeps the fraction: a range of 755 becomes 75.5.
  r.Range = plot.Range() / 10.0;
  // The sources are tried in a fixed order: a fixed or marker position, then USBL, then GPS. Only
  // GPS gives the ship's position rather than the sonar's, so only that branch passes on the
  // installation offset.
  if (plot.UseFixedGPS || plot.UseMarkerPosition) {
    r.Position = plot.FixedPosition;
    r.HavePosition = true;
  } else if (plot.UseUSBLPosition) {
    const int unit = plot.USBLUnit();
    // The unit is checked before it is used as an index, since a plot may have no valid USBL unit.
    // In that case the position is missing and GPS is not tried.
    r.HavePosition = unit >= 0 && unit < TConGlobals::kSonarPlotCount;
    if (r.HavePosition) r.Position = g.SonarPlots()[size_t(unit)].Position;
  } else {
    r.Position = g.GPSPosition();
    r.HavePosition = g.GPSPositionValid();
    r.ShipPosition = true;
    r.Offset = plot.InstallationOffset();
  }
  // A picture with no place on the earth, or no scale, gets no world file.
  r.HavePosition = r.HavePosition && UsablePosition(r.Position) && r.PixelSize > 0;
  r.Ellipsoid = g.Ellipsoid();
  r.GridOutput = g.LLtoEN() && g.IsUTM();
  return SonarWorldFile(r);
}

// Sets targetSnapshot_ for one call, which makes SaveSnapshot() try for the sonar picture and
// allow a world file. The former value comes back even when saving throws, so later ordinary
// snapshots are not affected.
std::string TDrosnaMainForm::SaveTargetSnapshot(const std::string &name) {
  const bool was = targetSnapshot_;
  targetSnapshot_ = true;
  std::string file;
  try {
    file = SaveSnapshot(name);
  } catch (...) {
    targetSnapshot_ = was;
    throw;
  }
  targetSnapshot_ = was;
  return file;
}

// Takes the picture first, then settles folder and file name, then writes. That order keeps the
// file dialog out of the picture. The result is the file's path, or empty when the operator
// cancelled.
std::string TDrosnaMainForm::SaveSnapshot(const std::string &name) {
  TConGlobals &g = *dataMod_.ConGlobals1();
  const bool sonarOnly = SonarOnlySnapshotsOn();
  // 1. The picture: the sonar's alone when asked for and a sonar window
  // has a plot and its overlay, else the main window as it shows.
  QImage picture;
  TWorldFileRecord world;
  bool sonarPicture = false;
  // A given name asks for the sonar picture even in vehicle mode, while the two settings are
  // ignored there.
  if (!name.empty() || ((sonarOnly || targetSnapshot_) && !VehicleMode())) {
    // Both parts are required here, though ComposeSonarPicture() could work without an overlay. If
    // one is missing the main window is captured instead.
    const TSonarParts parts = FindSonarParts(appList_, markSonarPosition_, markMultibeamPosition_);
    if (parts.plot && parts.overlay) {
      picture = ComposeSonarPicture();
      world = WorldFileFor();
      sonarPicture = true;
    }
  }
  if (!sonarPicture) picture = TScreenCapt::CaptureRect(this);
  // 2. A snapshot folder that is gone gives way to the data folder (the
  // program's own folder is no place for the operator's pictures).
  std::error_code ec;
  if (!fs::is_directory(g.SnapshotPath(), ec)) {
    const std::string data = platform::DataFolder();
    fs::create_directories(data, ec);
    // The new folder goes into the globals, so it also holds for later snapshots. capt_ must be
    // given the folder after this, or it would keep the one that is gone.
    g.SetSnapshotPath(data);
  }
  capt_.SetFolder(g.SnapshotPath());
  // 3. The file name: made up with quick print, else asked for.
  std::string file;
  // A sonar picture without a name gets the snapshot suffix. With a name it is either numbered
  // from the base name or built from the given name. A capture of the main window is named by time
  // alone.
  if (quickPrint_) {
    const fs::path folder(g.SnapshotPath());
    if (sonarPicture && name.empty())
      file = (folder / capt_.MakeFileName(snapshotSuffix_, true)).string();
    else if (sonarPicture && snapshotUseBase_) {
      // Numbering goes on from the largest number found: if that is 7 and the base name is Dive,
      // the next name is built from Dive8. The extension searched for follows the current format.
      const int next =
          LargestNameNumber(g.SnapshotPath(), snapshotBaseName_, scrnCapImgFmtIdx_ == 1 ? "TIF" : "BMP") + 1;
      file = (folder / capt_.MakeFileName(snapshotBaseName_ + std::to_string(next), false)).string();
    } else if (sonarPicture)
      file = (folder / capt_.MakeFileName(name, true)).string();
    else
      file = (folder / capt_.TimeFileName()).string();
    // The extension is changed before FreeFileName() looks for a free name, so the check is made
    // on the name that will really be written.
    if (scrnCapImgFmtIdx_ == 1) file = fs::path(file).replace_extension(".TIF").string();
    // Two snapshots within one second must not share a file.
    file = TScreenCapt::FreeFileName(file);
  } else {
    file = sonarPicture ? capt_.AskFileName(name.empty() ? snapshotSuffix_ : name) : capt_.GetFileName();
  }
  // ComposeSonarPicture() added the target before the file had a name, so the name is supplied
  // here.
  if (sonarPicture)
    for (TNavSnapshotTarget *nav : NavTargets()) nav->SetLastTargetNote(file);
  // 5. A cancelled snapshot leaves no target without its picture.
  if (file.empty()) {
    for (TNavSnapshotTarget *nav : NavTargets()) nav->DeleteLastTarget();
    return file;
  }
  // 4. The file, by its extension (case counts), with its world file.
  g.SetSnapshotPath(fs::path(file).parent_path().string());
  const std::string ext = fs::path(file).extension().string();
  // A call with only a name, and neither setting on, writes no world file even when the record is
  // filled.
  const bool withWorld = (sonarOnly || targetSnapshot_) && world.Filled();
  if (ext == ".BMP") {
    // The format follows the extension actually used, so a later quick snapshot keeps it: 0 for
    // BMP, 1 for TIF.
    scrnCapImgFmtIdx_ = 0;
    // The world file lies beside the picture under the same base name: Dive8.BMP gets Dive8.bpw.
    if (withWorld) TScreenCapt::SaveWorldFile(fs::path(file).replace_extension(".bpw").string(), world);
    TScreenCapt::SaveBitmap(file, picture);
  } else if (ext == ".TIF") {
    scrnCapImgFmtIdx_ = 1;
    if (withWorld) TScreenCapt::SaveWorldFile(fs::path(file).replace_extension(".tfw").string(), world);
    TScreenCapt::SaveTiff(file, picture);
  }
  return file;
}

// ---------------------------------------------------------------------------
// Screen capture to AVI

void TDrosnaMainForm::BuildCaptureSettingsMenu() {
  TMenus &m = menus_;
  m.captureSettings = m.screen->addMenu(QStringLiteral("Settings"));
  items_.captureSettings = m.captureSettings->menuAction();
  for (size_t i = 0; i < TfrmScrnCapSetup::kRates.size(); ++i) {
    const int rate = TfrmScrnCapSetup::kRates[i];
    QAction *a = m.captureSettings->addAction(QString::number(rate) + QStringLiteral(" fps"));
    a->setCheckable(true);
    // Clicking a checkable item flips its mark, so clicking the current rate would clear it.
    // Setting all marks again from scrnCapRate_ leaves exactly the chosen rate ticked.
    connect(a, &QAction::triggered, this, [this, rate] {
      scrnCapRate_ = rate;
      CaptureSettingsMenuPopup();
    });
    items_.captureRates[i] = a;
  }
  m.compression = m.captureSettings->addMenu(QStringLiteral("Compression"));
  // Frames always have the main window's size: the resolution is only
  // recorded, and its submenu stays hidden.
  m.resolution = m.captureSettings->addMenu(QStringLiteral("Resolution"));
  m.resolution->menuAction()->setVisible(false);
  static const char *const sizes[5] = {"160x120", "320x240", "640x480", "800x600", "1024x768"};
  for (int i = 0; i < 5; ++i) {
    QAction *a = m.resolution->addAction(QString::fromLatin1(sizes[i]));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] {
      scrnCapResIdx_ = i;
      CaptureSettingsMenuPopup();
    });
    items_.captureResolutions[size_t(i)] = a;
  }
  // The settings can also change through the setup dialog, so the marks are brought up to date
  // each time the menu is about to open.
  connect(m.captureSettings, &QMenu::aboutToShow, this, [this] { CaptureSettingsMenuPopup(); });
}

void TDrosnaMainForm::CaptureSettingsMenuPopup() {
  for (size_t i = 0; i < items_.captureRates.size(); ++i)
    items_.captureRates[i]->setChecked(TfrmScrnCapSetup::kRates[i] == scrnCapRate_);
  for (size_t i = 0; i < items_.captureResolutions.size(); ++i)
    items_.captureResolutions[i]->setChecked(int(i) == scrnCapResIdx_);
  QMenu *compression = menus_.compression;
  // clear() deletes the actions the menu owns, and their connections go with them. That is why the
  // two items are made and connected anew below.
  compression->clear();
  const QString names[2] = {QStringLiteral("Use Default Codec (Compressed)"),
                            QStringLiteral("Full Frames (Uncompressed)")};
  for (int i = 0; i < 2; ++i) {
    QAction *a = compression->addAction(names[i]);
    a->setCheckable(true);
    a->setChecked(i == scrnCapCodecIdx_);
    // The item is not rebuilt under its own click: only the mark moves.
    connect(a, &QAction::triggered, this, [this, i] {
      scrnCapCodecIdx_ = i;
      const QList<QAction *> items = menus_.compression->actions();
      for (int k = 0; k < items.size(); ++k) items[k]->setChecked(k == i);
    });
  }
}

// The values are given by position, so their order must match the fields of TScrnCapSettings.
TScrnCapSettings TDrosnaMainForm::CaptureSettings() const {
  return {scrnCapFilePath_, scrnCapFileBaseName_, scrnCapUseBase_, scrnCapRate_, scrnCapCodecIdx_};
}

// The other overload takes folder, base name, base flag and rate, so the codec has to be set
// separately.
void TDrosnaMainForm::SetCaptureSettings(const TScrnCapSettings &v) {
  SetCaptureSettings(v.Folder, v.BaseName, v.UseBase, v.Rate);
  scrnCapCodecIdx_ = v.CodecIdx;
}

void TDrosnaMainForm::ShowCaptureSetup() {
  TfrmScrnCapSetup popup(this, CaptureSettings());
  popup.exec();
  SetCaptureSettings(popup.Values());
}

// Works as a toggle: a captureThread_ that exists means a capture is running, and the call then
// stops it.
void TDrosnaMainForm::StartCapture() {
  if (captureThread_) return StopCapture();
  // No compressing codec is installed here: frames go in whole ("DIB ").
  // A folder that is gone gives way to the current one, and the operator
  // may choose another.
  std::error_code ec;
  if (!fs::is_directory(scrnCapFilePath_, ec)) {
    // The current folder is set before the browser opens, so a cancelled or unusable choice still
    // leaves a folder to write to.
    scrnCapFilePath_ = ToCp1252(QDir::currentPath());
    TfrmShellBrowser browser(this);
    browser.setWindowTitle(QStringLiteral("Select AVI Capture Directory"));
    browser.SelectPath(QDir::currentPath().toStdString());
    if (browser.exec() == QDialog::Accepted && !browser.Path().empty() && fs::is_directory(browser.Path(), ec))
      scrnCapFilePath_ = ToCp1252(QString::fromStdString(browser.Path()));
  }
  const std::string name =
      NextCaptureFileName(scrnCapFilePath_, scrnCapFileBaseName_, scrnCapUseBase_, QDateTime::currentDateTime());
  const std::string file = (fs::path(scrnCapFilePath_) / name).string();
  captureThread_ = std::make_unique<TSaveToAviThread>(nullptr, file, scrnCapRate_,
                                                      [this] { return TScreenCapt::CaptureRect(this); });
  // The pointer is tested because reset() clears it before the thread object is destroyed. A
  // status arriving during that time shows 0 fps instead of using a null pointer. While the logger
  // is running, the status line is left alone.
  captureThread_->OnStatus = [this](double bytes) {
    if (!dataMod_.Logger()->IsLogging())
      SetStatusText(QStringLiteral("Capturing Screen (AVI Size = %1, fps = %2)")
                        .arg(QString::fromStdString(CaptureSizeText(bytes)))
                        .arg(captureThread_ ? captureThread_->Rate() : 0));
  };
  // The timer is made and connected once and then reused. Connecting at each start would give
  // several ticks for one timeout.
  if (!captureTimer_) {
    captureTimer_ = new QTimer(this);
    captureTimer_->setObjectName(QStringLiteral("CaptureTimer"));
    connect(captureTimer_, &QTimer::timeout, this, [this] { CaptureTimerTick(); });
  }
  captureTimer_->setInterval(captureThread_->IntervalMs());
  // Each capture makes a new file, so both size limits must be able to act again.
  captureSizeWarned_ = captureSizeStopped_ = false;
  // The first frame is handed over before the thread is resumed, so the film starts with the
  // window as it is now rather than one interval later.
  captureThread_->PutFrame(PadCaptureFrame(TScreenCapt::CaptureRect(this)));
  captureThread_->Resume();
  captureTimer_->start();
  items_.startCapture->setChecked(true);
  items_.startCapture->setEnabled(false);
  items_.stopCapture->setEnabled(true);
  // The rate has already been given to the thread and the timer, so the settings are locked until
  // StopCapture() unlocks them.
  items_.captureSettings->setEnabled(false);
  buttons_.startCapture->setChecked(true);
  buttons_.captureSetup->setEnabled(false);
  buttons_.stopCapture->setEnabled(true);
  RefreshCommandImages();
}

// Can be called with no capture running: the controls are reset, and timer and thread are touched
// only if they exist.
void TDrosnaMainForm::StopCapture() {
  items_.startCapture->setChecked(false);
  items_.startCapture->setEnabled(true);
  items_.stopCapture->setEnabled(false);
  items_.captureSettings->setEnabled(true);
  buttons_.startCapture->setChecked(false);
  buttons_.stopCapture->setEnabled(false);
  buttons_.captureSetup->setEnabled(true);
  // The timer stops before the thread is released, so no further frame is asked for while the file
  // is being finished.
  if (captureTimer_) captureTimer_->stop();
  if (captureThread_) {
    platform::Trace("Stop SaveToAvi");
    captureThread_.reset(); // waits for the thread, finishes the file
    if (!dataMod_.Logger()->IsLogging()) SetStatusText(QString());
  }
  RefreshCommandImages();
}

void TDrosnaMainForm::CaptureTimerTick() {
  if (!captureThread_) return;
  std::error_code ec;
  // The name is copied, because StopCapture() destroys the thread object and the failure branch
  // still needs the name afterwards.
  const std::string file = captureThread_->FileName();
  // A file that cannot be read (never made) has no size: its failure is
  // the thread's, reported below, not the size limit.
  const uintmax_t bytes = fs::file_size(file, ec);
  const double size = ec ? 0.0 : double(bytes);
  auto warn = [](const char *text) {
    platform::MessageRequest r;
    r.text = QString::fromLatin1(text);
    r.caption = QStringLiteral("Screen Capture");
    r.kind = platform::MsgKind::Warning;
    r.topMost = true;
    platform::ShowMessage(r);
  };
  if (size >= 1.8e9 && !captureSizeWarned_) {
    // The flag is set before the message is shown, so a tick that comes while it is open does not
    // show it again. Capture goes on: at 1.85e9 bytes nothing more happens, and at 1.95e9 the
    // branch below stops it.
    captureSizeWarned_ = true;
    warn("AVI File Size is approaching 2GB limit! Capture must be stopped soon.");
  }
  if (size >= 1.95e9 && !captureSizeStopped_) {
    captureSizeStopped_ = true;
    // Capture stops before the operator is told, so the file does not grow while the message waits
    // for an answer.
    StopCapture();
    warn("AVI File Size has reached 2GB limit. Logging stopped.");
    return;
  }
  if (captureThread_->Failed()) {
    StopCapture();
    warn("Cannot capture to AVI! Try different settings.");
    // The file is removed only after StopCapture() has let go of it. With the error code a file
    // that was never made causes no exception.
    fs::remove(file, ec);
    return;
  }
  // Each tick that gets this far adds one frame, so the timer's interval sets the pace of the
  // film.
  captureThread_->PutFrame(PadCaptureFrame(TScreenCapt::CaptureRect(this)));
}
