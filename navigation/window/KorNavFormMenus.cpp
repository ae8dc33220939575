// The navigation window's menus (its branch of the main menu, the chart's
// and the PPI's popups), what they show as they open (one table of rules,
// navigation/window/NavControlRules.h), their trail, label, speed-of-sound and
// pop-up commands, the toolbar's settings button and master LED, trail
// files, and the job-setup timer.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"
#include "ins/ConSolvane.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "navigation/jobs/KorNavSetupForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"

#include "core/widgets/RadioGroup.h"
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>

namespace {

// The object name is the item's key: MenuAction and the rules table look items up by it. Renaming
// an item in one place only makes ApplyMenuStates skip it and gives direct lookups null.
QAction *NavMenuItem(QMenu *menu, const char *name, const char *text, bool checkable = false) {
  QAction *a = menu->addAction(QString::fromLatin1(text));
  a->setObjectName(QString::fromLatin1(name));
  a->setCheckable(checkable);
  return a;
}

// The submenu and its menu action carry the same name. A search for a QMenu then finds the branch
// to fill, while MenuAction finds the action that shows or hides the whole branch in its parent.
QMenu *NavSubMenu(QMenu *menu, const char *name, const char *text) {
  QMenu *sub = menu->addMenu(QString::fromLatin1(text));
  sub->setObjectName(QString::fromLatin1(name));
  sub->menuAction()->setObjectName(QString::fromLatin1(name));
  return sub;
}

} // namespace

// The search goes down through the submenus, so a nested item is found from the top menu. The
// first match wins, so a name must be unique within one popup. An unknown name gives null; callers
// that use the result directly rely on the item having been built.
QAction *TbaKorNavForm::MenuAction(QMenu *menu, const char *name) const {
  for (QAction *a : menu->findChildren<QAction *>(QString::fromLatin1(name))) return a;
  return nullptr;
}

// Runs once, after the menus, chart, PPI plot and toolbar widgets exist; a second run would add
// each item again. Commands hang on triggered, which Qt sends for a user's click but not for
// setChecked, so ApplyMenuStates can tick items without running them. A checkable item flips its
// own tick when clicked, and the tick is matched to the real state when the menu next opens.
void TbaKorNavForm::BuildOperatorMenus() {
  QMenu *main = containerMenu_;
  // The main menu branch, before the colour schemes.
  const QList<QAction *> schemes = main->actions();
  QMenu *head = main;
  QMenu *job = NavSubMenu(head, "mnuJob", "Job");
  connect(NavMenuItem(job, "mnuCreateJob", "Create New Job"), &QAction::triggered, this,
          [this] { CreateNewJobMenuClick(); });
  connect(NavMenuItem(job, "mnuLoadJob", "Load Job"), &QAction::triggered, this, [this] { mnuOpenJobClick(); });
  connect(NavMenuItem(job, "mnuSetupJob", "Edit Job", true), &QAction::triggered, this,
          [this] { TogglePopup(TNavPopup::JobSetup); });
  QMenu *charts = NavSubMenu(head, "mnuCharts", "Charts");
  const std::array<const char *, 3> chartItems{"AddChart1", "EditChart1", "DeleteChart1"};
  const std::array<const char *, 3> chartTexts{"Add Chart", "Edit Chart", "Delete Chart"};
  // The position in the two arrays is the command number handed on: 0 adds, 1 edits, 2 deletes.
  // Names and texts must stay in the same order, and the tag is captured by value so that each
  // item keeps its own.
  for (int tag = 0; tag < 3; ++tag)
    connect(NavMenuItem(charts, chartItems[size_t(tag)], chartTexts[size_t(tag)]), &QAction::triggered, this,
            [this, tag] { mnuCreateMapOverlayClick(tag); });
  connect(NavMenuItem(head, "bb_AppSetup", "Setup Application", true), &QAction::triggered, this,
          [this] { TogglePopup(TNavPopup::AppSetup); });
  connect(NavMenuItem(head, "mnuSetupSolvane", "Setup Pellix INS", true), &QAction::triggered, this,
          [this] { TogglePopup(TNavPopup::INSSetup); });
  QMenu *display = NavSubMenu(head, "mnuSetupDisplay", "Setup Display");
  // The branch starts hidden. MenuState reads this visibility back as SetupDisplayShown, so the
  // rules for the main menu can depend on it.
  display->menuAction()->setVisible(false);
  connect(display->menuAction(), &QAction::triggered, this, [this] { mnuSetupDisplayClick(); });
  connect(NavMenuItem(display, "mnuSDConfiguration", "Configuration"), &QAction::triggered, this,
          [this] { TogglePopup(TNavPopup::ChartConfig); });
  for (const char *name : {"mnuSDMarkers", "mnuSDSubTrail", "mnuSDShipTrail", "mnuSDPPI", "mnuSDPPIMarkers"}) {
    // Keyed by std::string so that the lookup compares text and not pointers. at() throws for a
    // missing key, so a name added to the loop needs an entry here as well.
    static const std::map<std::string, const char *> texts{{"mnuSDMarkers", "Markers"},
                                                           {"mnuSDSubTrail", "Sub Trail"},
                                                           {"mnuSDShipTrail", "Ship Trail"},
                                                           {"mnuSDPPI", "PPI"},
                                                           {"mnuSDPPIMarkers", "PPI Markers"}};
    NavSubMenu(display, name, texts.at(name))->menuAction()->setVisible(false);
  }
  // The window menu's copies of the PPI's orientation items.
  QMenu *sdPPI = display->findChild<QMenu *>(QStringLiteral("mnuSDPPI"));
  connect(NavMenuItem(sdPPI, "ShipsHeadUp1", "Ships Head Up"), &QAction::triggered, this,
          [this] { pmShipsHeadupClick(); });
  connect(NavMenuItem(sdPPI, "NorthUp1", "North Up"), &QAction::triggered, this, [this] { pmNorthUpClick(); });
  QMenu *vos = NavSubMenu(head, "mnuVOS", "VOS");
  connect(NavMenuItem(vos, "mnuUseSystemVOS", "Use System VOS", true), &QAction::triggered, this,
          [this] { mnuUseVOSClick(true); });
  connect(NavMenuItem(vos, "mnuUseJobVOS", "Use Job VOS", true), &QAction::triggered, this,
          [this] { mnuUseVOSClick(false); });
  connect(NavMenuItem(head, "mnuColourSetup", "Colours Setup"), &QAction::triggered, this,
          [this] { korPlotColours_->ShowEditor(); });
  // Moves the new items in front of the colour schemes without changing their order. With S1, S2,
  // N1, N2 the loop puts N1 before S1, then N2 before S1, which gives N1, N2, S1, S2. actions()
  // returns a list of its own, so moving items does not upset the loop. Without schemes the items
  // stay where they were added.
  for (QAction *a : main->actions()) {
    if (schemes.contains(a) || schemes.isEmpty()) continue;
    main->removeAction(a);
    main->insertAction(schemes.front(), a);
  }
  connect(main, &QMenu::aboutToShow, this, [this] { mnuPellixNavClick(); });

  // The chart's popup.
  QMenu *chart = pmKorNavComment_;
  connect(NavMenuItem(chart, "pmConfiguration", "Configuration", true), &QAction::triggered, this,
          [this] { TogglePopup(TNavPopup::ChartConfig); });
  QMenu *markers = NavSubMenu(chart, "pmChartMarkers", "Markers");
  for (const auto &[name, text] :
       {std::pair{"LoadMarkers1", "Load Marker(s)"}, std::pair{"SaveMarkers1", "Save Marker(s)"},
        std::pair{"AddMarker1", "Add Marker"}, std::pair{"Editmarker1", "Edit Marker"}})
    NavMenuItem(markers, name, text);
  QAction *idOnly = NavMenuItem(markers, "ShowIDOnly1", "Show ID Only", true);
  idOnly->setVisible(false);
  // The handler receives the tick as it stands after the click, so the chart takes that value
  // directly instead of inverting its own.
  connect(idOnly, &QAction::triggered, this, [this](bool on) { chart_->SetShowMarkerIDOnly(on); });
  NavMenuItem(markers, "Deletemarker1", "Delete Marker");
  connect(NavMenuItem(markers, "ClearAllMarker1", "Clear All Markers"), &QAction::triggered, this,
          [this] { ClearAllMarker1Click(); });
  QMenu *sub = NavSubMenu(chart, "pmSubTrail", "Sub Trail");
  connect(NavMenuItem(sub, "ShowSubTrail1", "Show Sub Trail", true), &QAction::triggered, this, [this] {
    // The manager's flag is what gets inverted; the item's tick is not consulted. A flag changed
    // elsewhere while the menu was closed therefore still toggles the right way.
    TTrackPointManager &m = chart_->Manager();
    m.SetShowSubTrails(!m.ShowSubTrails());
  });
  connect(NavMenuItem(sub, "ClearSubTrail1", "Clear Sub Trail"), &QAction::triggered, this,
          [this] { chart_->ClearPoints(TTrackPointManager::pkUnit); });
  connect(NavMenuItem(sub, "PauseSubTrail1", "Pause Sub Trail", true), &QAction::triggered, this,
          [this] { SubTrailPaused = !SubTrailPaused; });
  connect(NavMenuItem(sub, "ShowSubName1", "Show Sub Name", true), &QAction::triggered, this,
          [this] { ShowSubLabelClick(false); });
  connect(NavMenuItem(sub, "ShowSubID1", "Show Sub Unit ID", true), &QAction::triggered, this,
          [this] { ShowSubLabelClick(true); });
  connect(NavMenuItem(sub, "SaveSubTrail1", "Save Sub Trail"), &QAction::triggered, this,
          [this] { ChooseTrailFile(false); });
  QMenu *ship = NavSubMenu(chart, "pmShipTrail", "Ship Trail");
  connect(NavMenuItem(ship, "ShowShipTrail1", "Show Ship Trail", true), &QAction::triggered, this, [this] {
    TTrackPointManager &m = chart_->Manager();
    m.SetShowShipTrail(!m.ShowShipTrail());
  });
  connect(NavMenuItem(ship, "ClearShipTrail1", "Clear Ship Trail"), &QAction::triggered, this,
          [this] { ClearShipTrail1Click(); });
  connect(NavMenuItem(ship, "PauseShipTrail1", "Pause Ship Trail", true), &QAction::triggered, this,
          [this] { ShipTrailPaused = !ShipTrailPaused; });
  connect(NavMenuItem(ship, "ShowShipName1", "Show Ship Name", true), &QAction::triggered, this,
          [this] { chart_->SetShowShipName(!chart_->ShowShipName()); });
  connect(NavMenuItem(ship, "SaveShipTrail1", "Save Ship Trail"), &QAction::triggered, this,
          [this] { ChooseTrailFile(true); });
  // Built hidden: the sonar and marker commands are shown by UpdateSonarPositionItems once a plot
  // can supply them. The marker texts are only starting values, replaced there by the letters of
  // the selected pair.
  for (const auto &[name, text] :
       {std::pair{"pmSetSonarPos", "Set As Sonar Position"}, std::pair{"pmSetTalmiraPos", "Set As Talmira Position"},
        std::pair{"pmSetFixedPos", "Set As Fixed Platform Position"},
        std::pair{"pmSetMarker1Pos", "Set As Marker 1 Position"},
        std::pair{"pmSetMarker2Pos", "Set As Marker 2 Position"}})
    NavMenuItem(chart, name, text)->setVisible(false);
  pmSetFixedPos_ = MenuAction(chart, "pmSetFixedPos");
  connect(pmSetFixedPos_, &QAction::triggered, this, [this] { pmSetFixedPosClick(); });
  connect(MenuAction(chart, "pmSetMarker1Pos"), &QAction::triggered, this, [this] { pmSetMarkerPosClick(1); });
  connect(MenuAction(chart, "pmSetMarker2Pos"), &QAction::triggered, this, [this] { pmSetMarkerPosClick(2); });
  connect(MenuAction(chart, "pmSetSonarPos"), &QAction::triggered, this, [this] { PlaceSonar(false); });
  connect(MenuAction(chart, "pmSetTalmiraPos"), &QAction::triggered, this, [this] { PlaceSonar(true); });
  connect(chart, &QMenu::aboutToShow, this, [this] { pmKorNavCommentPopup(); });

  // The PPI's popup: the cursor, display and marker pop-ups of the plot
  // beside the orientation and outline items.
  QMenu *ppi = pmKorNav_->findChild<QMenu *>(QStringLiteral("pmPPI"));
  // Both new items go in before the item that was first, so the cursor comes out on top, the
  // display second and the older items below. With an empty menu this is null, and insertAction
  // then appends.
  QAction *first = ppi->actions().value(0);
  // Makes one handler per popup kind. The kind is copied into the handler, which outlives this
  // function.
  const auto plotPopup = [this](TPlotPopupKind kind) { return [this, kind] { ppi_->Popups().Toggle(kind); }; };
  QAction *cursor = new QAction(QStringLiteral("PPI Cursor"), ppi);
  cursor->setObjectName(QStringLiteral("pmCursor"));
  cursor->setCheckable(true);
  ppi->insertAction(first, cursor);
  connect(cursor, &QAction::triggered, this, plotPopup(TPlotPopupKind::Cursor));
  QAction *ppiDisplay = new QAction(QStringLiteral("PPI Display"), ppi);
  ppiDisplay->setObjectName(QStringLiteral("pmDisplay"));
  ppiDisplay->setCheckable(true);
  ppi->insertAction(first, ppiDisplay);
  connect(ppiDisplay, &QAction::triggered, this, [this] { TogglePopup(TNavPopup::PPIDisplay); });
  QAction *unitId = NavMenuItem(ppi, "pmShowSubUnitID", "Show Sub Unit ID", true);
  // The stored setting gives the starting tick; after that each click writes the new tick back to
  // the settings.
  unitId->setChecked(settings_.ShowPPISubUnitID);
  connect(unitId, &QAction::triggered, this, [this](bool on) { settings_.ShowPPISubUnitID = on; });
  QMenu *pairs = NavSubMenu(pmKorNav_, "pmPPIMarkers", "PPI Markers");
  // The order here ties the names to the pairs: pmMarkers1 toggles MarkersAB and pmMarkers4
  // toggles MarkersGH. MenuState lists the kinds in the same order for PairOffered and PairOn, so
  // the two lists must change together.
  const std::array<TPlotPopupKind, 4> kinds{TPlotPopupKind::MarkersAB, TPlotPopupKind::MarkersCD,
                                            TPlotPopupKind::MarkersEF, TPlotPopupKind::MarkersGH};
  const std::array<const char *, 4> pairTexts{"A - B", "C - D", "E - F", "G- H"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = "pmMarkers" + std::to_string(i + 1);
    connect(NavMenuItem(pairs, name.c_str(), pairTexts[size_t(i)], true), &QAction::triggered, this,
            plotPopup(kinds[size_t(i)]));
  }
  connect(pmKorNav_, &QMenu::aboutToShow, this, [this] { pmuMainPopup(); });

  // The toolbar's settings button opens the popup of the display shown.
  connect(sbSetup_, &QToolButton::clicked, this, [this] { bbSetupClick(); });
  // The two LEDs share one handler, so a click on either switches the modem mode, and
  // ledMasterClick then sets both alike.
  masterLED_->OnClick = [this](QObject *) { ledMasterClick(); };
  led1_->OnClick = masterLED_->OnClick;
  timerSetup_.callOnTimeout(this, [this] { TimerSetupTimer(); });
}

// --- What the menus show as they open ---

navrules::TNavMenuState TbaKorNavForm::MenuState() const {
  // The snapshot is collected afresh at each call, so the rules work on current values and keep
  // none of their own. It needs the built menus, since the next lookups use the found item without
  // a test.
  navrules::TNavMenuState s;
  s.ChartMode = chartMode_;
  s.VehicleMode = context_.VehicleMode;
  s.Replaying = LogReplaying();
  s.UseSystemVOS = useSystemVOS_;
  s.SetupDisplayShown = MenuAction(containerMenu_, "mnuSetupDisplay")->isVisible();
  s.JobSetupShown = PopupShown(TNavPopup::JobSetup);
  s.AppSetupShown = PopupShown(TNavPopup::AppSetup);
  s.ChartConfigShown = PopupShown(TNavPopup::ChartConfig);
  s.PPIDisplayShown = PopupShown(TNavPopup::PPIDisplay);
  // Relies on selectedMarker_ being -1 when no marker is chosen; marker Id 0 counts as found.
  s.MarkerFound = selectedMarker_ >= 0;
  const TTrackPointManager &m = chart_->Manager();
  s.ShowSubTrails = m.ShowSubTrails();
  s.ShowShipTrail = m.ShowShipTrail();
  s.SubTrailPaused = SubTrailPaused;
  s.ShipTrailPaused = ShipTrailPaused;
  s.ShowSubID = chart_->ShowSubID();
  s.ShowSubName = chart_->ShowSubName();
  s.ShowShipName = chart_->ShowShipName();
  s.ShowMarkerIDOnly = chart_->ShowMarkerIDOnly();
  // isHidden tells whether the plot itself was hidden. Unlike isVisible, it does not also report a
  // plot whose parent window is not on screen.
  s.PlotVisible = !ppi_->isHidden();
  TPlotPopups &popups = ppi_->Popups();
  s.CursorOffered = popups.Enable[size_t(TPlotPopupKind::Cursor)];
  s.CursorOn = popups.Visible(TPlotPopupKind::Cursor);
  const std::array<TPlotPopupKind, 4> kinds{TPlotPopupKind::MarkersAB, TPlotPopupKind::MarkersCD,
                                            TPlotPopupKind::MarkersEF, TPlotPopupKind::MarkersGH};
  for (size_t i = 0; i < 4; ++i) {
    s.PairOffered[i] = popups.Enable[size_t(kinds[i])];
    s.PairOn[i] = popups.Visible(kinds[i]);
  }
  s.ShipOutlineOn = ppi_->ShipOn();
  return s;
}

// Carries the rules' answer over to the real items. Visible, Enabled and Checked are each
// optional: an unset one leaves that property as it was, so a rule can disable an item without
// touching its tick.
void TbaKorNavForm::ApplyMenuStates(navrules::TNavMenu which, QMenu *menu) {
  for (const navrules::TMenuItemState &item : navrules::NavMenuStates(which, MenuState())) {
    QAction *a = MenuAction(menu, item.Item);
    // A rule may name an item this menu does not hold; it is passed over and the rest still apply.
    if (!a) continue;
    if (item.Visible) a->setVisible(*item.Visible);
    if (item.Enabled) a->setEnabled(*item.Enabled);
    if (item.Checked) a->setChecked(*item.Checked);
  }
}

void TbaKorNavForm::mnuPellixNavClick() { ApplyMenuStates(navrules::TNavMenu::Main, containerMenu_); }

void TbaKorNavForm::pmuMainPopup() { ApplyMenuStates(navrules::TNavMenu::PPI, pmKorNav_); }

// The order matters. The position items are brought up to date first and the marker is looked up
// next, because MenuState reads selectedMarker_. The table is applied last and so has the final
// say on whatever it names.
void TbaKorNavForm::pmKorNavCommentPopup() {
  UpdateSonarPositionItems();
  // The marker under the pointer (hidden targets are not found) is the one
  // "Edit Marker" and "Delete Marker" act on.
  const TTrackPoint *found = MarkerNear(PressedInWorld());
  // The Id is kept instead of the pointer, so the selection does not dangle if the track point is
  // destroyed while the menu is open. -1 stands for no marker.
  selectedMarker_ = found ? int64_t(found->Id()) : -1;
  ApplyMenuStates(navrules::TNavMenu::Chart, pmKorNavComment_);
}

// Offers the position commands that the open sonar plots can serve. Without a plot source, or with
// no plots, the items keep the state they had.
void TbaKorNavForm::UpdateSonarPositionItems() {
  if (!context_.SonarPlots) return;
  for (TSonPlot *plot : context_.SonarPlots()) {
    if (!context_.VehicleMode)
      MenuAction(pmKorNavComment_, plot->Multibeam() ? "pmSetTalmiraPos" : "pmSetSonarPos")->setVisible(true);
    chart_->SetHaveSonar(true);
    // A usable pair is two different markers, both within 0 to 7. An unset, out-of-range or
    // doubled selection hides both commands.
    const bool pair = plot->CalMarker1Sel >= 0 && plot->CalMarker2Sel >= 0 && plot->CalMarker1Sel < 8 &&
                      plot->CalMarker2Sel < 8 && plot->CalMarker1Sel != plot->CalMarker2Sel;
    QAction *m1 = MenuAction(pmKorNavComment_, "pmSetMarker1Pos");
    QAction *m2 = MenuAction(pmKorNavComment_, "pmSetMarker2Pos");
    m1->setVisible(pair);
    m2->setVisible(pair);
    if (pair) {
      // The index becomes a letter by counting from A: selections 2 and 5 read "Set As Marker C
      // Position" and "Set As Marker F Position".
      m1->setText(QStringLiteral("Set As Marker %1 Position").arg(QChar('A' + plot->CalMarker1Sel)));
      m2->setText(QStringLiteral("Set As Marker %1 Position").arg(QChar('A' + plot->CalMarker2Sel)));
    }
  }
}

// --- Toolbar ---

void TbaKorNavForm::PopupAtMouse(QMenu *menu) { menu->popup(QCursor::pos()); }

// In PPI mode the PPI's popup opens as it is; in chart mode the chart's popup is prepared first.
void TbaKorNavForm::bbSetupClick() {
  if (!chartMode_) {
    PopupAtMouse(pmKorNav_);
    return;
  }
  // The commands that need the cursor's position make no sense here.
  for (const char *name : {"pmSetSonarPos", "pmSetTalmiraPos", "pmSetMarker1Pos", "pmSetMarker2Pos"})
    MenuAction(pmKorNavComment_, name)->setVisible(false);
  // popup() returns at once, so work for after the menu has closed must hang on aboutToHide. The
  // single-shot connection removes itself after the first hide; a lasting one would add another
  // handler with each click.
  connect(
      pmKorNavComment_, &QMenu::aboutToHide, this,
      [this] {
        if (context_.VehicleMode) return;
        for (const char *name : {"pmSetSonarPos", "pmSetTalmiraPos"})
          MenuAction(pmKorNavComment_, name)->setVisible(true);
      },
      Qt::SingleShotConnection);
  PopupAtMouse(pmKorNavComment_);
}

void TbaKorNavForm::mnuSetupDisplayClick() { PopupAtMouse(chartMode_ ? pmKorNavComment_ : pmKorNav_); }

// Inverts the modem mode the head reports. Modem mode shows orange and blinking, normal
// positioning green with the data state. The second LED copies the first, so the pair cannot
// differ after a click.
void TbaKorNavForm::ledMasterClick() {
  const bool modem = !conKorNav1_->GetModemMode();
  conKorNav1_->SetModemMode(modem);
  masterLED_->SetLEDColour(modem ? LED_Orange : LED_Green);
  masterLED_->SetLEDState(modem ? LED_Blink : LED_Data);
  led1_->SetLEDColour(masterLED_->LEDColour());
  led1_->SetLEDState(masterLED_->LEDState());
}

// --- Pop-ups ---

bool TbaKorNavForm::PopupShown(TNavPopup popup) const {
  // The INS and job set-ups may not have been created yet, hence the null test before the
  // visibility test. Not created counts as not shown.
  if (popup == TNavPopup::INSSetup) return insSetup_ && insSetup_->isVisible();
  if (popup == TNavPopup::JobSetup) return JobSetupPopup() && JobSetupPopup()->isVisible();
  // An empty answer means that the popup is not one of this window's own. The question then goes
  // to the PopupVisible callback, and without a callback the popup counts as hidden.
  if (const std::optional<bool> own = OwnPopupShown(popup)) return *own;
  return PopupVisible && PopupVisible(popup);
}

// Asks in the same order as PopupShown: INS set-up, job set-up, the window's own popups, then the
// outside callback. The two must agree on who owns a popup, or the ticks in the menus would not
// match what a click does.
void TbaKorNavForm::TogglePopup(TNavPopup popup) {
  if (popup == TNavPopup::INSSetup) {
    ShowINSSetup(!PopupShown(TNavPopup::INSSetup));
    return;
  }
  if (popup == TNavPopup::JobSetup) {
    ShowJobSetup(!PopupShown(TNavPopup::JobSetup));
    // While the job set-up is open, TimerSetupTimer looks once a second whether it has closed. The
    // timer is started only if the popup really came up.
    if (PopupShown(popup)) timerSetup_.start(1000);
    return;
  }
  if (ToggleOwnPopup(popup)) return;
  if (OnTogglePopup) OnTogglePopup(popup);
}

// The popup is created on the first request to show it and afterwards only shown or hidden. A
// request to hide one that was never created does nothing.
void TbaKorNavForm::ShowINSSetup(bool show) {
  if (!insSetup_) {
    if (!show) return;
    TfrmPopup::ShowPopup(conSolvane1_, this, &insSetupPos_, insSetup_);
  } else {
    insSetup_->setVisible(show);
  }
  RefreshINSSetup();
}

void TbaKorNavForm::RefreshINSSetup() {
  if (!insSetup_ || insSetup_->isHidden()) return;
  // The INS takes world positions in the world frame, relative ones else;
  // its commands need it switched on and initialised, its data choices a
  // live link.
  insSetup_->cbCoords->SetItemIndex(cbTrackedPosType_->currentIndex() == tpWorld ? 0 : 1);
  // The diagnostics popup captions its positions as the set-up says.
  if (conSolvane1_->IsDiagFormVisible()) conSolvane1_->SetDiagCoordLabels(insSetup_->cbCoords->ItemIndex() == 1);
  insSetup_->EnableCommands(conSolvane1_->Enabled() && conSolvane1_->Initialised());
  insSetup_->SetReplaying(LogReplaying());
  // The INS reports its revision once as it starts: a pop-up opened later
  // shows the one it reported.
  if (conSolvane1_->RevisionReceived()) insSetup_->ShowRevision(conSolvane1_->Revision());
}

// Each tick does nothing while the popup is open. The first tick after it closes stops the timer
// before applying the job, so one closing applies the job once, up to a second later.
void TbaKorNavForm::TimerSetupTimer() {
  if (PopupShown(TNavPopup::JobSetup)) return;
  timerSetup_.stop();
  ApplyCurrentJob();
  // The job may have moved the ship: the view follows it as auto-centre
  // says.
  cb_AutoCentreChange();
}

// --- Speed of sound ---

void TbaKorNavForm::mnuUseVOSClick(bool system) {
  // Both menu items and the VOS controls follow one choice. Whether the click repeats the source
  // in use must be worked out before SetUseSystemVOS is called. With system VOS in use and its
  // controls showing, "Use System VOS" hides them, while "Use Job VOS" leaves them up and switches
  // the source.
  QAction *item = MenuAction(containerMenu_, system ? "mnuUseSystemVOS" : "mnuUseJobVOS");
  QAction *other = MenuAction(containerMenu_, system ? "mnuUseJobVOS" : "mnuUseSystemVOS");
  // Choosing the source in use again hides the controls; otherwise they show.
  const bool again = (useSystemVOS_ == system) && IsVOSShown();
  SetVOSControlsVisible(!again, chartMode_);
  // Set outright, because a click on the ticked item has just cleared its tick although that
  // source stays chosen.
  item->setChecked(true);
  other->setChecked(false);
  SetUseSystemVOS(system);
}

// --- Trails and labels ---

void TbaKorNavForm::ShowSubLabelClick(bool unitId) {
  // Unit IDs and names are shown one at a time.
  if (unitId) {
    // With names on, the ID command turns names off and IDs on; a second click turns IDs off and
    // leaves the units without either label.
    if (chart_->ShowSubName()) chart_->SetShowSubName(false);
    chart_->SetShowSubID(!chart_->ShowSubID());
  } else {
    if (chart_->ShowSubID()) chart_->SetShowSubID(false);
    chart_->SetShowSubName(!chart_->ShowSubName());
  }
}

// Clears the ship's points and, for a valid job on a fixed platform, puts one point back at once.
// A moving ship gets its next point from later positions, but a platform would be left without its
// symbol.
void TbaKorNavForm::ClearShipTrail1Click() {
  chart_->ClearPoints(TTrackPointManager::pkShip);
  if (!CurrentJob.Valid || CurrentJob.Platform.PlatformType != 0) return;
  // A fixed platform keeps its one point, at the datum.
  TTrackPointManager &m = chart_->Manager();
  // The point must carry the chart's ellipsoid and the job's datum before it is added, because
  // AddPoint takes it over by move and the local pointer is empty afterwards.
  auto point = TTrackPoint::CreateSymbol(chart_->GetUnitMarkerShape(kShipSlot), false, chart_->GetShipTrailColour(),
                                         chart_->GetShipMarkerColour(), m.ShipSymbolSize());
  point->SetLabelInnerColour(chart_->GetShipMarkerColour());
  point->SetLabelOuterColour(chart_->GetShipMarkerColour());
  point->SetEllipsoid(uint8_t(chart_->ChartEllipsoid()));
  const TNAVCoord &d = CurrentJob.Platform.Datum;
  point->SetGridPosition(TENRec{d.Easting, d.Northing, d.GridHeight, d.ZoneLetter, d.Zone});
  point->SetIsMarker(false);
  m.AddPoint(TTrackPointManager::pkShip, std::move(point), 0);
}

// Everything that refers to a marker is emptied together: saved markers, chart points, selection,
// target rows and their zone indices, and the grid. Leaving one out would keep references to
// markers that are gone.
void TbaKorNavForm::ClearAllMarker1Click() {
  // Saved markers not read yet go too.
  DropSavedMarkers();
  chart_->ClearPoints(TTrackPointManager::pkMarker);
  // The selection goes with the markers: nothing is left to point at.
  selectedMarker_ = -1;
  targetRows_.clear();
  targetZoneIdx_.clear();
  ClearTargetsGrid();
  DockTargetsPanel(false);
  TTrackPointManager &m = chart_->Manager();
  // Marker display is left switched on after the clearing. The toolbar buttons are then set from
  // the manager's values; each is looked up by name and passed over if this window has none.
  m.SetShowMarkers(true);
  if (auto *b = findChild<QToolButton *>(QStringLiteral("sbToggleMarkers"))) b->setChecked(m.ShowMarkers());
  if (auto *b = findChild<QToolButton *>(QStringLiteral("sbShowTargetInfo"))) b->setChecked(m.ShowTargetInfo);
}

void TbaKorNavForm::ChooseTrailFile(bool ship) {
  if (!ship) UpdateWorldTrackAvailable();
  // open() does not wait, so the dialog lives on the heap and deletes itself on closing. Saving
  // happens in the fileSelected handler; a cancelled dialog does not send that signal and nothing
  // is written.
  auto *dialog =
      new QFileDialog(this, QString(), QString::fromStdString(markersFolder_),
                      ship ? QStringLiteral("Ship trail file (*.trl)") : QStringLiteral("Sub trail file (*.trl)"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::fileSelected, this, [this, ship](const QString &file) {
    std::string error;
    SaveTrail(ship, file.toStdString(), error);
    if (!error.empty()) StatusMessage(QString::fromStdString(error));
  });
  dialog->open();
}

// Returns true when the file was saved. False with a text in error is a failed save; false with an
// empty error means that there was no sub trail to write, because trails are switched off or no
// unit has points.
bool TbaKorNavForm::SaveTrail(bool ship, const std::string &name, std::string &error) {
  const std::string file = navrules::TrailFileName(name);
  const TTrackPointManager &m = chart_->Manager();
  // Held to 3 at most before the cast, so a stored setting of 7 is used as 3 and not as a value
  // past that limit.
  const auto cs = TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3));
  if (ship) {
    error = m.SaveToFile(TTrackPointManager::pkShip, file, cs);
    return error.empty();
  }
  // With a world track the units' points are saved together in the chosen coordinate system.
  // Otherwise one unit's own track is written, which takes no coordinate system.
  if (worldTrack_) {
    error = m.SaveToFile(TTrackPointManager::pkUnit, file, cs);
    return error.empty();
  }
  if (!m.ShowSubTrails()) return false;
  // Takes the first slot that has points: with tracks in slots 3 and 8, only slot 3 is written.
  for (int slot = 0; slot <= 255; ++slot)
    if (!m.GetUnitTrack(slot).empty()) {
      error = m.SaveUnitTrack(file, slot);
      return error.empty();
    }
  return false;
}
