// The operator side of the sonar window: the pop-up menu (its visibility
// table is sonar/window/SonarMenus), the hand-controller function codes and the
// pause control.
#include "sonar/window/SonarForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/base/Arith.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "heads/controls/HeadToolbar.h"
#include "logging/ConYerk.h"
#include "logging/Logger.h"
#include "platform/Trace.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/node/ConSonar.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupSonarAppSetup.h"
#include "sonar/window/SonarCompactPanels.h"
#include "sonar/window/SonarHandPanel.h"
#include "sonar/window/SonarMultibeamView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <functional>

namespace {

// The plot's pop-up each item toggles (the others are done by hand).
bool PlotKindOf(int item, TPlotPopupKind &kind) {
  // When no case matches, kind stays unwritten, so callers must test the result before they read
  // it.
  switch (item) {
  case smCursor:
    kind = TPlotPopupKind::Cursor;
    return true;
  case smMarkersAB:
    kind = TPlotPopupKind::MarkersAB;
    return true;
  case smMarkersCD:
    kind = TPlotPopupKind::MarkersCD;
    return true;
  case smMarkersEF:
    kind = TPlotPopupKind::MarkersEF;
    return true;
  case smMarkersGH:
    kind = TPlotPopupKind::MarkersGH;
    return true;
  case smPosition:
    kind = TPlotPopupKind::Position;
    return true;
  case smDisplay:
    kind = TPlotPopupKind::Display;
    return true;
  case smInstallation:
    kind = TPlotPopupKind::Installation;
    return true;
  case smVelocity:
    kind = TPlotPopupKind::Velocity;
    return true;
  case smShip:
    kind = TPlotPopupKind::Ship;
    return true;
  case smShipSetup:
    kind = TPlotPopupKind::ShipSetup;
    return true;
  case smOverlay:
    kind = TPlotPopupKind::Overlay;
    return true;
  case smAcousticZoom:
    kind = TPlotPopupKind::AcoZoom;
    return true;
  case smZoomSetup:
    kind = TPlotPopupKind::Zoom;
    return true;
  case smTargetSector:
    kind = TPlotPopupKind::TargetSector;
    return true;
  case smSonarBell:
    kind = TPlotPopupKind::SonarBell;
    return true;
  default:
    return false;
  }
}

// Look keys 0..4: the plot's display mode and the node's scan mode.
constexpr TDisplayModes kLookDisplay[5] = {dmRight, dmDown, dmLeft, dmUp, dmCentre};
// Indexed by the same key code as kLookDisplay, so the rows of the two tables must stay paired:
// key 0 gives dmRight with scan mode 2, and key 4 gives dmCentre with 4.
constexpr int kLookScanMode[5] = {2, 1, 0, 3, 4};

} // namespace

// Builds the tool bar from left to right, the order of the calls being the order on the bar. The
// panels are first named and formatted, then bound to the node, then given their handlers. The
// menu the bar's buttons open is created later, in CreateOperatorSide; that works because the
// pointer is read at the click.
void TbaSonarForm::CreateToolbar() {
  // Two buttons open the menu: one at each end of the tool bar.
  THeadToolbar bar(this, masterLED_, [this] { sonarPopupMenu_->popup(QCursor::pos()); });
  tbMain_ = bar.Bar;
  SetPopupToolBar(tbMain_);
  TFlowRow *row = bar.Row;
  auto spin = [&bar](const char *name, const char *hint, const char *param, const char *format) {
    return bar.Spin(name, hint, param, format);
  };
  spGain_ = spin("spGain", "Gain", "Gain", "%d%%");
  spDynRange_ = spin("spDynRange", "Contrast (ADSpan)", "DynRange", "%ddB");
  spRange_ = spin("spRange", "Range", "RangeIdx", "%dM");
  spRange_->DispProp->SetScale(0.1f);
  spResolution_ = spin("spResolution", "Resolution", "Resolution", "%s");
  // The format of this panel is "%s", so it has to be given a string and not a number.
  spResolution_->DispProp->SetDispString(true);
  wdScan_ = new THeadPanelWidDir(tbMain_);
  wdScan_->setObjectName(QStringLiteral("wdScan"));
  wdScan_->setToolTip(QStringLiteral("Toggle Scan Direction"));
  wdScan_->WidProp->SetIntParam("ScanWidth");
  wdScan_->DirProp->SetIntParam("ScanDir");
  wdScan_->setMinimumSize(24, 20);
  row->addWidget(wdScan_);
  bpFrequency_ = bar.Frequency();
  // The multibeam view's keys: expand and cycle the application's windows.
  panTalmiraYerk_ = MakeYerkKeyPanel(this, tbMain_, QStringLiteral("panTalmiraYERK"),
                                     {TYerkKey{kYerkExpandKey.Name, "Expand", "", kYerkExpandKey.Code},
                                      TYerkKey{kYerkCycleKey.Name, "Cycle", "", kYerkCycleKey.Code}},
                                     tbMain_);
  panTalmiraYerk_->hide();
  row->addWidget(panTalmiraYerk_);
  // The head's auxiliary value (altitude, depth, heading), shown while fresh.
  ipAuxData_ = new TImgPanel(tbMain_);
  ipAuxData_->setObjectName(QStringLiteral("ipAuxData"));
  ipAuxData_->setMinimumSize(72, 20);
  ipAuxData_->hide();
  row->addWidget(ipAuxData_);
  spTilt_ = spin("spTilt", "Tilt", "TiltAngle", "%d\xB0");
  spTilt_->DispProp->SetOffset(-90);
  spTilt_->setVisible(sonClient_->HasTilt);
  // The selector is not created here: it must exist before CreateToolbar runs, which only moves it
  // onto the bar.
  cbTalmiraSelect_->setParent(tbMain_);
  cbTalmiraSelect_->setObjectName(QStringLiteral("cbTalmiraSelect"));
  row->addWidget(cbTalmiraSelect_);
  ckPhase3D_ = new THeadBitCheckbox(tbMain_);
  ckPhase3D_->setObjectName(QStringLiteral("ck_Phase3D"));
  ckPhase3D_->setText(QStringLiteral("3D"));
  ckPhase3D_->DispProp->SetBitParam("HeadControls");
  ckPhase3D_->DispProp->SetBit("toggleadcmux");
  ckPhase3D_->OnChanged = [this](QObject *) { CkPhase3DChange(); };
  ckPhase3D_->hide();
  row->addWidget(ckPhase3D_);
  ckSimulateTalmira_ = new QCheckBox(QStringLiteral("Simulate"), tbMain_);
  ckSimulateTalmira_->setObjectName(QStringLiteral("ck_SimulateTalmira"));
  ckSimulateTalmira_->setToolTip(QStringLiteral("Simulate Talmira Data"));
  ckSimulateTalmira_->hide();
  row->addWidget(ckSimulateTalmira_);
  // North alignment of a full-circle scan on the overlay display ("-H").
  sbZeroAlign_ = new QToolButton(tbMain_);
  sbZeroAlign_->setObjectName(QStringLiteral("sbZeroAlign"));
  sbZeroAlign_->setText(QStringLiteral("N"));
  sbZeroAlign_->setToolTip(QString::fromUtf8("Align North (360\u00B0 scan only)"));
  sbZeroAlign_->setCheckable(true);
  // Three conditions must hold together: the overlay display, a head that is not multibeam, and
  // the switch from the context.
  sbZeroAlign_->setVisible(overlayOn_ && !sonClient_->IsMultibeamHead() && context_.HSwitch);
  sbZeroAlign_->setChecked(sonPlotter_->NorthAlign());
  // Qt has already flipped the checkable button when clicked arrives. ZeroAlignClick may refuse
  // the alignment, so the button is set back to what the plot really holds.
  connect(sbZeroAlign_, &QToolButton::clicked, this, [this] {
    ZeroAlignClick();
    sbZeroAlign_->setChecked(sonPlotter_->NorthAlign());
  });
  row->addWidget(sbZeroAlign_);
  panStatus_ = new TPanel(tbMain_);
  panStatus_->setObjectName(QStringLiteral("pan_Status"));
  panStatus_->setMinimumSize(120, 20);
  panStatus_->hide();
  row->addWidget(panStatus_);
  bar.MenuButton("SpeedButton1", "...");
  // The properties are attached to the node after each panel has its parameter name, format and
  // scale. A head parameter added to the bar has to be listed here too, or it stays unattached.
  for (TDispProp *d : std::initializer_list<TDispProp *>{
           spGain_->DispProp, spDynRange_->DispProp, spRange_->DispProp, spResolution_->DispProp, spTilt_->DispProp,
           wdScan_->WidProp, wdScan_->DirProp, bpFrequency_->DispProp, ckPhase3D_->DispProp})
    d->SetControl(sonClient_);
  wdScan_->OnClick = [this](QObject *) { sonClient_->RequestReverseScan(); };
  bpFrequency_->OnClick = [this](QObject *) { BpFrequencyClick(); };
  spGain_->OnChanged = [this](QObject *) { SpGainChanged(); };
  spRange_->OnChanged = [this](QObject *) { SpRangeChanged(); };
  tbMain_->adjustSize();
  tbMain_->setVisible(!context_.VehicleMode);
  tbMain_->raise();
  // Comes last because it touches the panels created above without testing each of them.
  EnableHeadControls();
}

void TbaSonarForm::EnableHeadControls() {
  // The gain panel stands for the whole tool bar: while it is null the bar has not been built and
  // there is nothing to enable. The hand panel and the compact panel may be missing, so they are
  // tested on their own.
  if (!spGain_) return;
  const bool master = Master();
  for (QWidget *w : std::initializer_list<QWidget *>{spRange_, spGain_, spResolution_, wdScan_, spTilt_})
    w->setEnabled(master);
  // Contrast stays usable in a replay window, where the settings that need the master are
  // disabled. The hand panel's SpADLow follows the same rule.
  spDynRange_->setEnabled(master || Replaying());
  // With a single frequency there is nothing to switch to, even for the master.
  bpFrequency_->setEnabled(master && !sonClient_->SingleFrequency);
  if (handPanel_) {
    // A fixed multibeam fan cannot be steered, master or not.
    const bool steer = master && (!sonClient_->IsMultibeamHead() || steerable_);
    handPanel_->SpDir()->setEnabled(steer);
    handPanel_->SpWidth()->setEnabled(steer);
    handPanel_->SpADLow()->setEnabled(master || Replaying());
  }
  if (compact_)
    for (QWidget *w : std::initializer_list<QWidget *>{compact_->tb_Range, compact_->tb_Gain, compact_->sbSect,
                                                       compact_->sbRes, compact_->but_Dir})
      w->setEnabled(master);
}

void TbaSonarForm::CreateMainMenu() {
  sonarMenu_ = new QMenu(QStringLiteral("Sonar"), this);
  sonarMenu_->setObjectName(QStringLiteral("SonarMenu"));
  sonarMenu_->setProperty("GroupIndex", kOwnMenuGroup);
  coloursMenu_ = sonarMenu_->addMenu(QStringLiteral("Colours"));
  coloursMenu_->setObjectName(QStringLiteral("Colours"));
  // Adds an entry under an object name, by which SonarMenuItem finds it later. An empty click
  // handler leaves the entry unconnected, as VBeam needs: its handler is connected separately
  // because it takes the checked state.
  auto item = [this](const char *name, const char *caption, std::function<void()> click) {
    QAction *a = sonarMenu_->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (click) connect(a, &QAction::triggered, this, std::move(click));
    return a;
  };
  item("ColourSetup", "Colour Setup", [this] { sonarColours_->ShowEditor(); });
  sonarMenu_->addSeparator();
  QAction *vbeam = item("VBeam", "VBeam", nullptr);
  vbeam->setCheckable(true);
  connect(vbeam, &QAction::triggered, this, [this](bool on) {
    sonarColours_->SetEightColourMode(on);
    uint16_t word = sonClient_->Params().HeadControls();
    // The bit follows the mode the colours report after the call, not the state requested by the
    // click. Only bit 6 changes: 0x0003 becomes 0x0043 when the mode is on, and goes back when it
    // is off.
    word = uint16_t(sonarColours_->EightColourMode() ? word | (1u << 6) : word & ~(1u << 6));
    sonClient_->SetHeadControls(word);
  });
  // Creation: "VBeam" for head type 1 only; "Display", "Installation" (and
  // "Velocity Of Sound" for a multibeam head) in the vehicle modes only.
  vbeam->setVisible(sonClient_->Params().HeadType() == 1);
  const bool vehicle = context_.VehicleMode;
  item("Display", "Display", [this] { PopupItemClick(smDisplay); })->setVisible(vehicle);
  item("Installation", "Installation", [this] { PopupItemClick(smInstallation); })->setVisible(vehicle);
  item("VelocityOfSound", "Velocity Of Sound", [this] {
    PopupItemClick(smVelocity);
  })->setVisible(vehicle && sonClient_->IsMultibeamHead());
  item("Setup", "Setup", [this] { PopupItemClick(smSetup); });
  item("Zoom", "Zoom", [this] { PopupItemClick(smAcousticZoom); });
  // The names must match those given above exactly, because a lookup that fails returns null and
  // the result is used without a test.
  for (const char *name : {"Display", "Installation", "VelocityOfSound", "Setup", "Zoom"})
    SonarMenuItem(name)->setCheckable(true);
  connect(sonarMenu_, &QMenu::aboutToShow, this, [this] { SonarMenuPopup(); });
  SetOwnMenus({sonarMenu_});
}

// Looks through the direct entries of the menu only, by object name and case-sensitively, so the
// entries inside the Colours submenu are not found.
QAction *TbaSonarForm::SonarMenuItem(const char *name) const {
  for (QAction *a : sonarMenu_->actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

void TbaSonarForm::SonarMenuPopup() {
  // Runs each time the menu is about to open, so the schemes are listed anew. After a choice the
  // check marks are set again, since the chosen scheme has changed.
  sonarColours_->BuildSchemeMenu(this, coloursMenu_, [this](QObject *item) {
    if (auto *a = qobject_cast<QAction *>(item)) SelectColourScheme(a->data().toInt());
    sonarColours_->CheckSchemeMenu(coloursMenu_);
  });
  TPlotPopups &pops = sonPlotter_->Popups();
  // Unlike the other entries, whose visibility is settled at creation, this one is decided at each
  // opening because it depends on steerable_.
  SonarMenuItem("Zoom")->setVisible(context_.VehicleMode && steerable_);
  // The ticks are read from the pop-ups themselves. Qt flips a checkable entry when it is clicked,
  // and a pop-up can also be toggled from the other menu, so the tick left on the entry cannot be
  // relied on.
  SonarMenuItem("Zoom")->setChecked(pops.Visible(TPlotPopupKind::AcoZoom));
  SonarMenuItem("VelocityOfSound")->setChecked(pops.Visible(TPlotPopupKind::Velocity));
  SonarMenuItem("Display")->setChecked(pops.Visible(TPlotPopupKind::Display));
  SonarMenuItem("Installation")->setChecked(pops.Visible(TPlotPopupKind::Installation));
  SonarMenuItem("Setup")->setChecked(sonClient_->IsSetupFormVisible());
}

void TbaSonarForm::CreateOperatorSide() {
  CreateToolbar();
  CreateMainMenu();
  CreatePanels();
  sonarPopupMenu_ = new QMenu(this);
  sonarPopupMenu_->setObjectName(QStringLiteral("SonarPopupMenu"));
  QMenu *markers = nullptr;
  // The loop index is the TSonarMenuItem value, which makes popupItems_ addressable by that enum.
  // The Markers entry must come before the entries that are not top level, because they are added
  // to the submenu it creates.
  for (int i = 0; i < kSonarMenuItems; ++i) {
    const TSonarMenuItemInfo &info = SonarMenuItemInfo(TSonarMenuItem(i));
    QAction *a = nullptr;
    // This entry only opens its submenu, so it is neither checkable nor connected to
    // PopupItemClick.
    if (i == smMarkers) {
      markers = sonarPopupMenu_->addMenu(QString::fromLatin1(info.Caption));
      a = markers->menuAction();
    } else {
      a = (info.TopLevel ? sonarPopupMenu_ : markers)->addAction(QString::fromLatin1(info.Caption));
      a->setCheckable(true);
      connect(a, &QAction::triggered, this, [this, i] { PopupItemClick(i); });
    }
    a->setObjectName(QString::fromLatin1(info.Name));
    popupItems_[size_t(i)] = a;
  }
  connect(sonarPopupMenu_, &QMenu::aboutToShow, this, [this] { SonarPopupMenuPopup(); });
  // Without a settings store or a path, popupVisibility_ keeps the value it already has.
  if (TRegistryCtrl *reg = WindowSettings(); reg && !RegPath().empty())
    popupVisibility_ = ParsePopupMenuVisibility(reg->ReadString(RegPath(), "PopupMenuVisibility", ""));
  // A right click on the plot opens the menu, outside the vehicle modes.
  if (!context_.VehicleMode)
    sonPlotter_->OnMouseDown = [this](TSonPlot *, Qt::MouseButton button, QPoint pos) {
      if (button == Qt::RightButton) sonarPopupMenu_->popup(sonPlotter_->mapToGlobal(pos));
    };
  masterLED_->OnClick = [this](QObject *) { MasterLEDClick(); };
  // The look keys of a steerable multibeam head re-aim the fan once the
  // head has had a second to take the new width and direction.
  steerTimer_.setSingleShot(true);
  // Starting a running QTimer begins its interval again, so several look keys pressed within a
  // second lead to one re-aim, a second after the last of them.
  steerTimer_.setInterval(1000);
  connect(&steerTimer_, &QTimer::timeout, this, [this] {
    // The fan follows the new width and direction, and the head and the
    // overlay get them as one change.
    if (multibeamView_) multibeamView_->WidthChanged();
    overlay_->SetControlDragging(true);
    sonClient_->SetParamsHold(true);
    sonClient_->SetParamsHold(false);
    overlay_->SetControlDragging(false);
  });
}

// Collects the state of the plot, node, filters and window, lets SonarMenuVisibility decide, and
// applies the result to the entries. HandleControlKey also calls it without opening the menu, to
// bring the entries up to date before it acts on one.
void TbaSonarForm::SonarPopupMenuPopup() {
  TSonarMenuInputs in;
  in.Multibeam = sonPlotter_->Multibeam();
  in.Steerable = steerable_;
  TPlotPopups &pops = sonPlotter_->Popups();
  in.PlotEnable = pops.Enable;
  in.AcoZoomOffered = pops.Enable[size_t(TPlotPopupKind::AcoZoom)];
  in.ZoomOffered = pops.ZoomEnable;
  in.FilterEnable = sonFilter_->PopupEnable();
  in.InterpolateEnable = sonInterpolate_->PopupEnable();
  in.AppSetupEnable = AppSetupEnable();
  const auto node = [this](TSonarPopupKind k) { return sonClient_->PopupEnable[size_t(k)]; };
  in.SetupEnable = node(TSonarPopupKind::Setup);
  in.ConfigEnable = node(TSonarPopupKind::Config);
  in.FrequencyEnable = node(TSonarPopupKind::Frequency);
  in.CompassEnable = node(TSonarPopupKind::Compass);
  in.OverlayOn = overlayOn_;
  in.Master = Master();
  in.Replay = Replaying();
  in.UserVisible = popupVisibility_;
  const TSonarMenuView view = SonarMenuVisibility(in);
  for (int i = 0; i < kSonarMenuItems; ++i) popupItems_[size_t(i)]->setVisible(view.Visible[size_t(i)]);
  popupItems_[smAcousticZoom]->setEnabled(view.AcoZoomEnabled);
  popupItems_[smAcousticZoom]->setText(AcousticZoomCaption());
  // Check marks: an item is checked while what it toggles is shown (a
  // marker pair's: the plot's pop-up of the pair or the overlay's).
  for (int i = 0; i < kSonarMenuItems; ++i) {
    TPlotPopupKind kind;
    // Entries without a plot pop-up are skipped here and get their ticks one by one below.
    if (PlotKindOf(i, kind)) popupItems_[size_t(i)]->setChecked(pops.Visible(kind));
  }
  // Pairs 0 to 3 are added to smMarkersAB, so the four marker items must stay consecutive in the
  // enum. This pass only sets ticks and never clears one, so a pair shown by the plot keeps the
  // tick from the loop above.
  for (int pair = 0; pair < 4; ++pair)
    if (overlay_->IsMarkerPopupVisible(pair)) popupItems_[size_t(smMarkersAB + pair)]->setChecked(true);
  popupItems_[smSetup]->setChecked(sonClient_->IsSetupFormVisible() || sonClient_->IsTalmiraSetupFormVisible());
  popupItems_[smFrequency]->setChecked(sonClient_->IsFrequencyFormVisible());
  popupItems_[smConfiguration]->setChecked(sonClient_->IsConfigFormVisible());
  popupItems_[smFilter]->setChecked(sonFilter_->PopupShown());
  popupItems_[smInterpolate]->setChecked(sonInterpolate_->PopupShown());
  popupItems_[smZoom]->setChecked(sonPlotter_->IsZoomVisible());
  popupItems_[smCompassSettings]->setChecked(overlay_->SetupPopup() != nullptr);
  popupItems_[smApplicationSetup]->setChecked(AppSetupForm() != nullptr);
  popupItems_[smAuxCompass]->setChecked(overlayOn_ ? overlay_->HaveZephAttSen() : sonClient_->IsCompassFormVisible());
}

QString TbaSonarForm::AcousticZoomCaption() const {
  // A multibeam fan without chirp zooms into its picture only; with chirp by
  // ping each ping says which zoom it took, and a line that says nothing
  // leaves the caption as it was.
  static const QString kAcoustic = QStringLiteral("Acoustic Zoom"), kDigital = QStringLiteral("Digital Zoom");
  const uint8_t chirp = sonClient_->TalmiraParams().Byte(talmiraparam::Chirp);
  if (chirp == 2) {
    const int acoustic = sonPlotter_->LastPingAcousticZoom();
    // A negative value means the last ping said nothing, 0 means digital, and anything above means
    // acoustic.
    return acoustic < 0 ? popupItems_[smAcousticZoom]->text() : acoustic ? kAcoustic : kDigital;
  }
  // Chirp 1 gives the acoustic caption for any plot. For the remaining values a multibeam plot
  // reads digital and any other plot acoustic.
  return chirp != 1 && sonPlotter_->Multibeam() ? kDigital : kAcoustic;
}

// Entries that need special handling return from the switch; the rest reach PlotKindOf at the end,
// which toggles the plot pop-up of that kind. A new entry must be given a case here or a kind
// there, otherwise clicking it does nothing.
void TbaSonarForm::PopupItemClick(int item) {
  TSonPlot &plot = *sonPlotter_;
  switch (item) {
  case smMarkersAB:
  case smMarkersCD:
  case smMarkersEF:
  case smMarkersGH:
    // With the overlay display the pairs are the overlay's.
    if (overlayOn_) {
      // The difference turns the menu item into the overlay's pair number: smMarkersAB is 0 and
      // smMarkersGH is 3.
      overlay_->ToggleMarkerPopup(item - smMarkersAB);
      return;
    }
    break;
  case smInstallation:
    // PlotKindOf knows this item as well, but there it serves the check mark. The click needs its
    // own call because the form is told whether the plot uses its own settings.
    plot.ToggleInstallationForm(plot.UseOwnSettings);
    return;
  case smSetup:
    if (sonClient_->IsMultibeamHead())
      sonClient_->ToggleTalmiraSetupForm();
    else
      sonClient_->ToggleSetupForm();
    return;
  case smFrequency:
    sonClient_->ToggleFrequencyForm();
    return;
  case smConfiguration:
    sonClient_->ToggleConfigForm();
    return;
  case smFilter:
    sonFilter_->TogglePopup(sonPlotter_);
    return;
  case smInterpolate:
    sonInterpolate_->TogglePopup(sonPlotter_);
    return;
  case smAuxCompass: {
    // Qt flips a checkable action before it emits triggered, so this is already the new state. The
    // overlay is set to it, whereas the node's form is simply toggled.
    const bool on = popupItems_[smAuxCompass]->isChecked();
    if (overlayOn_)
      overlay_->SetHaveZephAttSen(on);
    else
      sonClient_->ToggleCompassForm();
    return;
  }
  case smZoom:
    plot.SetZoomVisible(!plot.IsZoomVisible());
    return;
  case smCompassSettings:
    overlay_->ToggleSetupPopup();
    return;
  case smApplicationSetup:
    ToggleAppSetupForm();
    return;
  case smAcousticZoom:
    AcousticZoomClick(plot.Popups().Visible(TPlotPopupKind::AcoZoom));
    return;
  default:
    break;
  }
  TPlotPopupKind kind;
  if (PlotKindOf(item, kind)) plot.Popups().Toggle(kind);
}

// Service mode opens the application setup even where the window's own flag is off.
bool TbaSonarForm::AppSetupEnable() const { return appSetupEnable_ || (globals_ && globals_->ServiceMode()); }

TfrmPopup *TbaSonarForm::AppSetupForm() const { return appSetupForm_.data(); }

void TbaSonarForm::ToggleAppSetupForm() {
  // The pointer doubles as the state: while it is set the form is open and is released, otherwise
  // a new one is shown. The menu's tick tests the same pointer.
  if (appSetupForm_)
    appSetupForm_->Release();
  else
    TfrmPopup::ShowPopup(this, sonPlotter_, &appSetupPos_, appSetupForm_);
}

// ---------------------------------------------------------------------------
// Hand controller

void TbaSonarForm::HandleControlKey(char code, int value) {
  TBasicAppForm::HandleControlKey(code, value);
  // The hand panel appears for any code, including those this window then ignores.
  ShowHandPanel();
  const bool replay = Replaying();
  switch (code) {
  case 0:
  case 1:
  case 2:
  case 3:
  case 4:
    // The look keys have two meanings. Where the plot offers its Position pop-up they choose a
    // view; otherwise, on a steerable head, all five aim the fan straight ahead.
    if (sonPlotter_->Popups().Enable[size_t(TPlotPopupKind::Position)]) {
      sonPlotter_->SetDisplayMode(kLookDisplay[int(code)]);
      // In replay the picture changes but nothing is sent to the node.
      if (!replay) {
        sonClient_->SetPlotBins(sonPlotter_->Radius());
        sonClient_->SetScanMode(kLookScanMode[int(code)]);
      }
      // The key code is cast directly, so TSonarDisplayMode must number its modes in the order of
      // the look keys.
      overlay_->SetDisplayMode(TSonarDisplayMode(code));
    } else if (steerable_) {
      // Straight ahead across the whole fan (a replay window's fan too);
      // the hold is set and released a second later so that the head takes
      // the new fan at once.
      sonClient_->ScanDirProp()->SetValue(0);
      sonClient_->ScanWidthProp()->SetValue(120);
      steerTimer_.start();
    }
    return;
  case 5:
    if (!replay) sonClient_->RequestReverseScan();
    return;
  case 6:
    // As a click on the frequency panel: the toggle, then the channel.
    if (!replay && bpFrequency_->isEnabled()) {
      BpFrequencyClick();
      sonClient_->FrequencyProp()->SetValue(!sonClient_->FrequencyProp()->GetValue());
    }
    return;
  case 7:
    if (!replay) {
      const int next = sonClient_->GetResolution() + 1;
      // Steps through 0, 1, 2 and 3 and returns to 0: from 3 the next value would be 4, which is
      // over the limit.
      sonClient_->ResolutionProp()->SetValue(next > 3 ? 0 : next);
    }
    return;
  case 8:
    if (replay) return;
    // The plain zoom comes first; the acoustic zoom is tried only where the plot does not offer
    // it, and needs either its pop-up or a steerable head.
    if (sonPlotter_->Popups().ZoomEnable) {
      PopupItemClick(smZoom);
    } else if (sonPlotter_->Popups().Enable[size_t(TPlotPopupKind::AcoZoom)] || steerable_) {
      // No menu is opened by this key, so its entries are refreshed by hand before the click is
      // carried out as if it came from there.
      SonarPopupMenuPopup();
      PopupItemClick(smAcousticZoom);
      sonPlotter_->Rebuild(true);
    }
    return;
  default:
    return; // 9, 10, 11: the main window's alone
  }
}

// ---------------------------------------------------------------------------
// Pause

void TbaSonarForm::MasterLEDClick() {
  // A replay plot has no live node to pause, so the lamp does not react there.
  if (sonPlotter_->ReplayPlot()) return;
  sonClient_->SetPaused(!sonClient_->Paused());
}

void TbaSonarForm::ShowPause() {
  const bool paused = sonClient_->Paused();
  ShowPauseLamp(masterLED_, paused);
  if (compact_) {
    // The compact lamp copies the main one, so ShowPauseLamp must have set that first.
    compact_->LED1->SetLEDColour(masterLED_->LEDColour());
    compact_->LED1->SetLEDState(masterLED_->LEDState());
  }
  CarryPauseToMultibeam();
}

void TbaSonarForm::CarryPauseToMultibeam() {
  // A multibeam sonar pauses by its parameter record.
  const uint8_t paused = sonClient_->Paused() ? 1 : 0;
  // Returning when the record already holds the wanted state keeps an unchanged record from being
  // sent again. Heads that are not multibeam do not use this path.
  if (!sonClient_->IsMultibeamHead() || sonClient_->TalmiraParams().Bytes[21] == paused) return;
  // The whole record is copied and one byte changed, so the other parameters go back as they were.
  TTalmiraParamRec rec = sonClient_->TalmiraParams();
  rec.Bytes[21] = paused;
  sonClient_->SetTalmiraParams(rec);
}

// ---------------------------------------------------------------------------
// Compact sector and resolution controls (vehicle modes)

namespace {

// One setting of the sector button: what goes to the head (scan mode, width, direction) and how
// the plot shows it.
struct TSectorRow {
  const char *Caption;
  bool ByDirection; // display and scan mode follow the direction
  int Width;        // degrees
  bool SetDir;      // the direction angle is written
  // SectorOn limits the plot to the sector worked out from width and direction. Radius75 sets the
  // radius to 75 percent; a row without it leaves the radius alone and does not restore it.
  bool SectorOn, DisplayMax, Radius75;
};
// The row number is sectIdx_, and SectorCaption reads the same table, so caption and effect cannot
// drift apart. The 90 degree width appears twice: once with the reduced radius and once, marked
// Lrge, with DisplayMax.
constexpr TSectorRow kSectorRows[7] = {
    {"360\xB0", false, 360, true, false, false, false},  {"240\xB0", false, 240, true, true, false, false},
    {"180\xB0", true, 180, false, false, false, true},   {"135\xB0", true, 135, true, true, false, true},
    {"90\xB0", true, 90, true, true, false, true},       {"90\xB0[Lrge]", true, 90, true, true, true, false},
    {"45\xB0[Lrge]", true, 45, true, true, true, false},
};
// By direction (FSectorMode 0..3).
constexpr TDisplayModes kDirDisplay[4] = {dmRight, dmDown, dmLeft, dmUp};
constexpr int kDirScanMode[4] = {2, 1, 0, 3};
constexpr int kDirAngle[4] = {270, 180, 90, 0};
// Sector centres in units of which 6400 make the full circle, so directions a quarter turn apart
// differ by 1600. The order must match the three tables above.
constexpr int kDirCentre[4] = {1600, 0, 4800, 3200};

} // namespace

const char *TbaSonarForm::SectorCaption(int idx) { return kSectorRows[std::clamp(idx, 0, 6)].Caption; }

const char *TbaSonarForm::ResCaption(int mode) {
  static const char *const captions[3] = {"Normal", "Fast", "V.Fast"};
  return captions[std::clamp(mode, 0, 2)];
}

// Applies the chosen row and direction to the head and then to the plot. The head's scan mode,
// width and direction are written between BeginParamUpdate and EndParamUpdate, so all three belong
// inside that bracket. The plot is rebuilt at the end, when all its settings are in place.
void TbaSonarForm::ApplySectorControl() {
  // A multibeam head has the control only when its fan can be steered.
  if (sonClient_->IsMultibeamHead() && !steerable_) return;
  const TSectorRow &row = kSectorRows[std::clamp(sectIdx_, 0, 6)];
  const int dir = std::clamp(sectorMode_, 0, 3);
  sonClient_->BeginParamUpdate();
  sonPlotter_->SetDisplayMode(row.ByDirection ? kDirDisplay[dir] : dmCentre);
  sonClient_->SetScanMode(row.ByDirection ? kDirScanMode[dir] : 4);
  sonClient_->ScanWidthProp()->SetValue(row.Width);
  // The 180 degree row skips this and leaves the direction angle that was set before.
  if (row.SetDir) sonClient_->ScanDirProp()->SetValue(kDirAngle[dir]);
  sonClient_->EndParamUpdate();
  sonPlotter_->SetSectorOn(row.SectorOn);
  sonPlotter_->SetDisplayMax(row.DisplayMax);
  if (row.Radius75) sonPlotter_->SetRadiusPercent(75);
  if (row.SectorOn) {
    // Half the sector's width: 0.9 degrees make 16 units, so half takes 8. A width of 90 gives 100
    // * 8 = 800.
    const int h = int(Round(row.Width / 0.9)) * 8;
    // Moves both limits by a small amount that depends on the step size: 32 gives 1.8, rounded to
    // 2. With a width of 90 and direction 0 the limits become 1600 - 800 + 2 = 802 and 2402.
    // Direction 1 has its centre at 0, so its left limit would be negative without the wrapping.
    const int shift = int(Round(sonClient_->Params().StepSize() / 16.0 * 0.9));
    sonPlotter_->SetSector(TBasicSonPlot::WrapSectorLimit(kDirCentre[dir] - h + shift),
                           TBasicSonPlot::WrapSectorLimit(kDirCentre[dir] + h + shift));
  }
  sonPlotter_->Rebuild(true);
}

void TbaSonarForm::SectorClick() {
  sectIdx_ = sectIdx_ >= 6 ? 0 : sectIdx_ + 1;
  ApplySectorControl();
  // Sent after the sector has been applied, because some rows change the plot's radius.
  sonClient_->SetPlotBins(sonPlotter_->Radius());
}

void TbaSonarForm::DirectionClick() {
  // Counts downwards and wraps from 0 to 3, which takes the display through right, up, left and
  // down.
  sectorMode_ = sectorMode_ <= 0 ? 3 : sectorMode_ - 1;
  ApplySectorControl();
}

// Mode 0 keeps resolution 3 and mode 1 takes 2, both with the screen lock. Mode 2 chooses by
// range: the longer the range, the fewer bins per metre.
void TbaSonarForm::ApplyResolutionControl() {
  int resolution = 3;
  bool lock = true;
  if (resMode_ == 1) {
    resolution = 2;
  } else if (resMode_ == 2) {
    const uint32_t range = sonClient_->RangeScale();
    // The limits are exclusive: a range of 150 gives 25 bins per metre, and exactly 300 already
    // gives 10.
    sonClient_->SetBinsPerMetre(0, range < 50 ? 40 : range < 100 ? 30 : range < 200 ? 25 : range < 300 ? 15 : 10);
    // Exactly 300 still gets resolution 1 with the lock; 301, or head type 3 at any range, gets
    // resolution 0 without it.
    resolution = range > 300 || sonClient_->Params().HeadType() == 3 ? 0 : 1;
    lock = resolution == 1;
  }
  sonClient_->SetScreenLock(lock);
  sonClient_->ResolutionProp()->SetValue(resolution);
  // The sector is applied again after a change of resolution, which also rebuilds the plot.
  ApplySectorControl();
}

void TbaSonarForm::ResolutionClick() {
  resMode_ = resMode_ >= 2 ? 0 : resMode_ + 1;
  ApplyResolutionControl();
}

// Joins all the digits of a caption and ignores everything else, so a degree sign or a word does
// no harm, but a sign or decimal point is lost too: "1.5" gives 15. A caption without digits gives
// 0. The value is capped at INT32_MAX after each digit, so the 64-bit product cannot overflow.
int TbaSonarForm::CaptionNumber(const std::string &caption) {
  int64_t v = 0;
  for (char c : caption)
    if (c >= '0' && c <= '9') v = std::min<int64_t>(v * 10 + (c - '0'), INT32_MAX);
  return int(v);
}

void TbaSonarForm::SonPlotterTargetSector(const std::string &widthCaption, const std::string &dirCaption) {
  sonClient_->SetTargetSector(CaptionNumber(widthCaption), CaptionNumber(dirCaption), sonPlotter_->TargetSectoring(),
                              sonPlotter_->SectorRL(), sonPlotter_->SectorLL());
  // The logger is optional, and it is told only whether target sectoring is on.
  if (context_.Logger) context_.Logger->SetSonTargetSectorOn(sonPlotter_->TargetSectoring());
}

// ---------------------------------------------------------------------------
// Activation

void TbaSonarForm::HighlightHeadControls(bool on) {
  // The state is kept in a member as well as applied, since the hand panel joins the list only
  // when it exists.
  highlighted_ = on;
  std::vector<TImgPanel *> panels{spRange_, spGain_, spDynRange_, spResolution_, bpFrequency_, spTilt_};
  if (handPanel_) {
    panels.push_back(handPanel_->SpADLow());
    // The multibeam view keeps its own highlight on the fan's panels.
    if (!multibeamView_) panels.insert(panels.end(), {handPanel_->SpDir(), handPanel_->SpWidth()});
  }
  // A panel may still be null if the window is activated before its tool bar has been built.
  for (TImgPanel *w : panels)
    if (w) w->SetHighlight(on);
}

// Puts the highlight on this window's controls and makes its key client the active one;
// Deactivated takes back the highlight only.
void TbaSonarForm::Activated() {
  HighlightHeadControls(true);
  yerkClient_->MakeActive();
  FollowAcoZoomDock();
  TellCaptureName();
}

void TbaSonarForm::Deactivated() { HighlightHeadControls(false); }
