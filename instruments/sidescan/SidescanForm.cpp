/*
 * Builds the sidescan window and joins its parts: the head node, the plot, two colour bars, the
 * recorder, a hand-controller panel, the toolbar and the menus. A head reply enters through
 * SidescanClientData, is split into channel lines and goes to the plot. The plot's scroll callback
 * then makes the recorder print the line just added. Level changes at the node or at a colour bar
 * are copied to the splitter, which keeps its own set. The constructor creates the parts, connects
 * the callbacks, reads the settings and only then activates the node. LoadSettings reopens the
 * saved popups as a separate step, and the destructor undoes the outside registrations before it
 * deletes the node.
 */
#include "instruments/sidescan/SidescanForm.h"

#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"
#include "heads/controls/HeadControls.h"
#include "heads/controls/HeadToolbar.h"
#include "heads/dialogs/CfgDialogs.h"
#include "instruments/sidescan/PopupSidescanFactory.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "logging/ConYerk.h"
#include "logging/Logger.h"
#include "sonar/node/ConSidescan.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

namespace {

// The pop-up menu, in order.
const char *const kMenuCaptions[9] = {"Cursor",  "Display",  "Position",      "Installation",     "Setup",
                                      "Plotter", "Sidescan", "Configuration", "Application Setup"};
// These values index kMenuCaptions, menuItems_ and the states table in pmuMainPopup, and MenuClick
// switches on them. A new entry must take the same place in all of them, and the literal 9 must
// grow with it.
enum { miCursor, miDisplay, miPosition, miInstallation, miSetup, miPlotter, miSidescan, miConfig, miAppSetup };

// Maps the global cursor position into the widget's own coordinates, so it works without mouse
// events. A null or hidden widget counts as not under the mouse.
bool MouseOver(const QWidget *w) { return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(QCursor::pos())); }

} // namespace

// The order of the steps matters. Callbacks may capture members that are set later, such as
// sideScanMenu_, because they read them only when they run. The node is activated after the plot,
// the splitter and the settings are ready to receive its data.
TbaSidescanForm::TbaSidescanForm(const TAppFormArgs &args, const TSidescanFormContext &context)
    : TBasicAppForm(args), context_(context) {
  if (!context_.MakeAppSetupForm) context_.MakeAppSetupForm = MakeSidescanAppSetup;
  setWindowTitle(QStringLiteral("Basic Sidescan"));
  TRegistryCtrl *reg = args.settings;
  SetWindowSettings(reg);

  colours_ = new TSonCols(this);
  plot_ = new TSidePlot(this);
  plot_->setObjectName(QStringLiteral("SidescanPlotter"));
  for (int k = 0; k < 2; ++k) {
    colBar_[size_t(k)] = new THeadColBar(this);
    colBar_[size_t(k)]->setObjectName(k ? QStringLiteral("ColBarR") : QStringLiteral("ColBarL"));
  }
  // The printer takes the recorder library's name at construction, so it is read here, ahead of
  // ReadSettings.
  printer_ = new TSidescanPrinter(this, reg ? reg->ReadString(TSidescanPrinter::kPrintSection, "RecorderLibrary", "")
                                            : std::string());
  printer_->setObjectName(QStringLiteral("SidescanPrinter"));
  node_ = new TConSidescan(this);
  yerk_ = new TConYerk(this);
  masterLED_ = new TLED(this);
  masterLED_->setObjectName(QStringLiteral("MasterLED"));
  masterLED_->setToolTip(QStringLiteral("Pause"));
  masterLED_->SetLEDTrueColour(LED_Green);
  masterLED_->SetLEDColour(LED_Green);
  masterLED_->SetLEDState(LED_Data);
  // The tick is only created here. It joins the timer list and is enabled at the end of the
  // constructor, when the panels it works on exist.
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;

  // Both nodes get the same connection, clock and timer list, and get them before SetActive is
  // called further down.
  for (TConNode *n : std::initializer_list<TConNode *>{node_, yerk_}) {
    n->SetConnection(context_.Connection);
    n->SetTimeNow(context_.TimeNow);
    n->SetTimerList(context_.TimerList);
  }
  node_->SetAutoGetData(true);
  node_->SetAlignToSteps(false);
  node_->SetAppendRelPosition(true);
  node_->SetParamAltOffset(0);
  node_->OnData = [this](TConHead *s, TNodes n, const TConMsg &m) { SidescanClientData(s, n, m); };
  // The splitter holds copies of the levels, so a gain change at the node has to be passed on to
  // it.
  node_->OnGain = [this](TConHead *, TNodes) { UpdateSplitterLevels(); };
  node_->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) {
    const std::string text = "Version From Head " + std::to_string(n);
    DoAppMessage(QString::fromStdString(text));
    // The version always shows as an application message, but it reaches the log only if a logger
    // exists and its event mask includes leHeadVersion.
    if (context_.Logger && (context_.Logger->LogEvents() & leHeadVersion)) context_.Logger->LogEvent(text);
  };
  node_->OnBBUser = [this](TConHead *, TNodes n, ByteSpan) {
    DoAppMessage(QStringLiteral("BBUser From Head %1").arg(n));
  };
  node_->OnAlive = [this](TConHead *, TNodes n, ByteSpan) {
    DoAppMessage(QStringLiteral("Alive From Head %1").arg(n));
  };
  node_->OnAux = [this](TConHead *s, TNodes n, const std::string &t) { SidescanClientAux(s, n, t); };
  node_->OnUnitChange = [this](TConHead *, TNodes) { SidescanClientUnitChange(); };
  node_->OnMaster = [this](TConHead *s, TNodes n) { SidescanClientMaster(s, n); };
  node_->PopupFactory = MakeSidescanPopup;
  node_->CfgDialogFactory = MakeUserCfgDialog;
  node_->OwnerControl = plot_;

  // These values are the starting state. They stay in force when ReadSettings returns early
  // because there is no registry or no window path.
  plot_->SetScrollMode(spsmScrollDown);
  plot_->SetSingleChan(false);
  plot_->SetNDetectsToPlot(-1);
  plot_->SetNGrid(4);
  plot_->SetEventInterval(10);
  plot_->SetColBarL(colBar_[0]);
  plot_->SetColBarR(colBar_[1]);
  plot_->OnMakePopup = [](TSidePlot *p, TSidePlotPopup kind) { return MakeSidePlotPopup(p, kind); };
  plot_->OnScroll = [this](TSidePlot *) { SidescanPlotterScroll(); };
  plot_->OnMouseDown = [this](TSidePlot *, Qt::MouseButton b, QPoint p) {
    if (b == Qt::RightButton) sideScanMenu_->popup(plot_->mapToGlobal(p));
  };
  plot_->OnDblClick = [this](TSidePlot *) {
    // Without HSwitch a double click does nothing. UpdateCursor leaves the position zero when
    // there is none, so latitude and longitude both zero mean "nothing to show". A point on the
    // equator, say 0 and 5, still goes to the chart.
    if (!context_.HSwitch) return;
    TLLRec position;
    plot_->UpdateCursor(position);
    if ((position.Lat != 0 || position.Lon != 0) && context_.ShowPositionOnNavChart)
      context_.ShowPositionOnNavChart(position.Lat, position.Lon);
  };
  for (THeadColBar *bar : colBar_) {
    bar->SetTimerList(context_.TimerList);
    bar->SetAutoBase(false);
    bar->SetAutoMode(false);
    bar->OnBaseChange = [this](QObject *, int) { UpdateSplitterLevels(); };
    bar->OnSpanChange = [this](QObject *, int) { UpdateSplitterLevels(); };
  }
  // Bar 0 edits the node's channel 0 levels and bar 1 those of channel 1. The parameter names are
  // set before the loop below binds the properties to the node.
  colBar_[0]->AdLowProp->SetIntParam("AdLow0");
  colBar_[0]->AdSpanProp->SetIntParam("AdSpan0");
  colBar_[1]->AdLowProp->SetIntParam("AdLow1");
  colBar_[1]->AdSpanProp->SetIntParam("AdSpan1");
  for (THeadColBar *bar : colBar_) {
    bar->AdLowProp->SetControl(node_);
    bar->AdSpanProp->SetControl(node_);
  }
  // Keys from the hand controller and clicks on the on-screen panel both end in HandleControlKey
  // with the same codes. Knobs bypass it and adjust the node's parameter directly.
  yerk_->OnYerkKey = [this](TConYerk *, TButCodes key) { HandleControlKey(char(key), 0); };
  yerk_->OnYerkKnob = [this](TConYerk *, TPotCodes knob, int change) { node_->AdjustParam(knob, change); };
  masterLED_->OnClick = [this](QObject *) { ledMasterClick(); };
  node_->OnPauseChanged = [this](TConHead *) { ShowPauseLamp(masterLED_, node_->Paused()); };
  // Stores the scheme on a change that does not come through SelectColourScheme, for instance one
  // made in the colour editor.
  colours_->OnChanged = [this](QObject *) {
    if (TRegistryCtrl *r = WindowSettings(); r && HasRegPath())
      r->WriteInteger(RegPath(), "ColourScheme", colours_->CurrentScheme());
  };

  // CreateToolbar needs node_ and masterLED_, which exist by now. ReadSettings in turn needs
  // tbMain_, so these three calls must stay ahead of it.
  CreateToolbar();
  CreateYerkPanel();
  CreateMenus();

  // 1. The splitter gives the two sides their fixed bearings.
  splitter_.FixedBearings = true;
  // 2. The node's settings live under the window's head key.
  node_->SetKey(HeadKey());
  node_->SetRegCtrl(reg);
  // 3. The recorder prints the plot's lines and opens its popups on it.
  printer_->SetPlotter(plot_);
  // 4. Colour scheme.
  const int scheme = reg && HasRegPath() ? reg->ReadInteger(RegPath(), "ColourScheme", 0) : 0;
  // Colours are attached and handed to the plot and the bars before their Loaded calls, which
  // already draw with them.
  if (reg) colours_->AttachRegistry(reg, scheme);
  plot_->SetColours(colours_);
  for (THeadColBar *bar : colBar_) {
    bar->SetColours(colours_);
    bar->Loaded();
  }
  // The plot has no final geometry yet. ArrangeControls at the end of the constructor gives it
  // one, and the resize that follows sizes the ring and the strip again.
  plot_->Loaded();
  // 5.
  ReadSettings();
  // 6. The plot follows the ship's or the vehicle's compass.
  if (TConGlobals *g = Globals()) {
    // Both compass lists are joined, and each callback checks the compass type when it is called:
    // 0 follows the ship, 1 the vehicle. Changing the type therefore needs no new registration.
    // The destructor has to leave both lists, as the callbacks hold this window.
    g->ShipCompassNotifyList.Add(this, [this](QObject *) {
      if (plot_->ExtCompassType() == 0) plot_->SetHeading(Globals()->ShipCompass().Heading);
    });
    g->SubCompassNotifyList.Add(this, [this](QObject *) {
      if (plot_->ExtCompassType() == 1) plot_->SetHeading(Globals()->SubCompass().Heading);
    });
  }
  // 7. Node and hand controller on; levels to the splitter.
  node_->SetActive(true);
  yerk_->SetActive(true);
  UpdateSplitterLevels();
  SetHeadControlsEnabled(node_->IsMaster());
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
  ArrangeControls();
}

// Outside callers are cut off first: the compass lists and the timer list. The hand controller is
// switched off before the node is deleted because its knob handler uses node_. The node is deleted
// here, while the plot it has as OwnerControl still exists; the remaining children go later with
// their Qt parent.
TbaSidescanForm::~TbaSidescanForm() {
  if (TConGlobals *g = Globals()) {
    g->ShipCompassNotifyList.RemoveComponent(this);
    g->SubCompassNotifyList.RemoveComponent(this);
  }
  ReleaseTimerClient(timerList_, timerClient_);
  // Cleared before SetActive(false), so that nothing the node reports while shutting down reaches
  // the plot or the lamp.
  node_->OnData = nullptr;
  node_->OnPauseChanged = nullptr;
  yerk_->SetActive(false);
  node_->SetActive(false);
  node_->PopupFactory = nullptr;
  delete node_;
  node_ = nullptr;
  if (appSetupForm_) delete appSetupForm_.data();
}

// Globals given in the context win over CurrentGlobals. The result can be null, so test it before
// use.
TConGlobals *TbaSidescanForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

// ---------------------------------------------------------------------------
// Controls

void TbaSidescanForm::CreateToolbar() {
  // The toolbar helper is a local object, so the widgets that are needed later are copied into
  // members. The menu callback reads sideScanMenu_ when clicked, since CreateMenus runs after this
  // method.
  THeadToolbar bar(this, masterLED_, [this] { sideScanMenu_->popup(QCursor::pos()); });
  tbMain_ = bar.Bar;
  SetPopupToolBar(tbMain_);
  sbSetup_ = bar.Setup;
  TFlowRow *row = bar.Row;
  // Captures the local helper by reference and must not outlive this method.
  auto spin = [&bar](const char *name, const char *hint, const char *param, const char *format) {
    return bar.Spin(name, hint, param, format);
  };
  spGain0_ = spin("spGain0", "Left Gain", "Gain0", "%d%%");
  spDynRange0_ = spin("spDynRange0", "Left Dyn Range", "DynRange0", "%ddB");
  spGain1_ = spin("spGain1", "Right Gain", "Gain1", "%d%%");
  spDynRange1_ = spin("spDynRange1", "Right Dyn Range", "DynRange1", "%ddB");
  spRange_ = spin("spRange", "Range", "RangeIdx", "%dM");
  spRange_->DispProp->SetScale(0.1f);
  spResolution_ = spin("spResolution", "Resolution", "Resolution", "%s");
  spResolution_->DispProp->SetDispString(true);
  bpFrequency_ = bar.Frequency();
  // SetHeadControlsEnabled leaves this control out, so becoming master does not enable it.
  bpFrequency_->setEnabled(false);
  spADLowLF_ = spin("spADLowLF", "LF Sensitivity", "Sensitivity0", "%ddB");
  spADLowHF_ = spin("spADLowHF", "HF Sensitivity", "Sensitivity1", "%ddB");
  spADLowLF_->hide();
  spADLowHF_->hide();
  for (THeadSpinPanel *p : {spGain0_, spGain1_}) {
    // Held down: every 100 ms after 200 ms, by 5 after 500 ms.
    p->SetDelay(100);
    p->SetSpeed(100);
    p->SetIncrement(1);
    p->SetAccelDelay(500);
    p->SetAccelIncrement(5);
  }
  ipAuxData_ = new TImgPanel(tbMain_);
  ipAuxData_->setObjectName(QStringLiteral("ipAuxData"));
  ipAuxData_->setMinimumSize(80, 20);
  // Stays hidden until ShowAux has a value to show.
  ipAuxData_->hide();
  row->addWidget(ipAuxData_);
  spins_ = {spGain0_, spDynRange0_, spGain1_, spDynRange1_, spRange_, spResolution_, spADLowLF_};
  // Binds the properties to the node after their parameter names, formats and scales have been
  // set.
  for (THeadSpinPanel *p :
       {spGain0_, spDynRange0_, spGain1_, spDynRange1_, spRange_, spResolution_, spADLowLF_, spADLowHF_})
    p->DispProp->SetControl(node_);
  bpFrequency_->DispProp->SetControl(node_);
}

// Builds the on-screen copy of the hand controller. The Tag of a button is the key code it sends,
// while the Tag of the panel itself is the number of ticks left before it hides.
void TbaSidescanForm::CreateYerkPanel() {
  panYerk_ = new QWidget(this);
  panYerk_->setObjectName(QStringLiteral("panYerk"));
  panYerk_->setAutoFillBackground(true);
  auto *grid = new QGridLayout(panYerk_);
  // The panel belongs to no outer layout and is only moved, never sized, so its own layout has to
  // fix its size.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(1);
  struct TKey {
    const char *Name, *Caption, *Hint;
    int Tag, Row, Col;
  };
  const TKey keys[] = {{"LMDPanelShape1", "F1", "Cycle Application", 10, 0, 0},
                       {"LMDPanelShape2", "F2", "Expand Application", 9, 0, 1},
                       {"panYerkF3_Zoom", "F3", "Toggle Zoom", 8, 0, 2},
                       {"panYerkF4_Res", "F4", "Change Resolution", 7, 0, 3},
                       {"panYerkF5_Freq", "F5", "Toggle Frequency", 6, 0, 4},
                       {"panYerkF6_Rev", "F6", "", 5, 0, 5},
                       {"panYerkF7", "F7", "", 11, 0, 6},
                       {"panYerkUp", "^", "Centre Display", 3, 1, 2},
                       {"panYerkLeft", "<", "Look Left", 0, 2, 1},
                       {"panYerkCentre", "o", "Centre Display", 4, 2, 2},
                       {"panYerkRight", ">", "Look Right", 2, 2, 3},
                       {"panYerkDown", "v", "Centre Display", 1, 3, 2}};
  for (const TKey &k : keys) {
    auto *b = new QToolButton(panYerk_);
    b->setObjectName(QString::fromLatin1(k.Name));
    b->setText(QString::fromLatin1(k.Caption));
    b->setToolTip(QString::fromLatin1(k.Hint));
    b->setProperty("Tag", k.Tag);
    const int tag = k.Tag;
    // The code is captured by value because the key table is local to this method.
    connect(b, &QToolButton::clicked, this, [this, tag] { HandleControlKey(char(tag), 0); });
    grid->addWidget(b, k.Row, k.Col);
  }
  panYerk_->hide();
  panYerk_->setProperty("Tag", 0);
}

void TbaSidescanForm::CreateMenus() {
  sideScanMenu_ = new QMenu(this);
  sideScanMenu_->setObjectName(QStringLiteral("SideScanMenu"));
  for (int i = 0; i < 9; ++i) {
    QAction *a = sideScanMenu_->addAction(QString::fromLatin1(kMenuCaptions[i]));
    a->setCheckable(true);
    // The item's index is its identity: it is passed to MenuClick, so the actions must be created
    // in enum order.
    connect(a, &QAction::triggered, this, [this, i] { MenuClick(i); });
    menuItems_[size_t(i)] = a;
  }
  // Qt flips the check mark of a checkable action when it is clicked, whether or not the popup
  // really opened or closed. Refreshing at each opening brings the marks back in line.
  connect(sideScanMenu_, &QMenu::aboutToShow, this, [this] { pmuMainPopup(); });

  containerMenu_ = new QMenu(QStringLiteral("Sonar"), this);
  containerMenu_->setObjectName(QStringLiteral("ContainerMenu"));
  containerMenu_->setProperty("GroupIndex", kOwnMenuGroup);
  coloursMenu_ = containerMenu_->addMenu(QStringLiteral("Colours"));
  QAction *setup = containerMenu_->addAction(QStringLiteral("Colour Setup"));
  connect(setup, &QAction::triggered, this, [this] { colours_->ShowEditor(); });
  // The Colours submenu is rebuilt each time its parent menu opens, so it follows changes made to
  // the schemes in the meantime.
  connect(containerMenu_, &QMenu::aboutToShow, this, [this] {
    colours_->BuildSchemeMenu(this, coloursMenu_, [this](QObject *item) {
      // The action's data holds the scheme index. The check marks are set again afterwards from
      // the scheme in force.
      if (auto *a = qobject_cast<QAction *>(item)) SelectColourScheme(a->data().toInt());
      colours_->CheckSchemeMenu(coloursMenu_);
    });
  });
  SetOwnMenus({containerMenu_});
}

// Finds an item by its exact caption and returns null if there is none.
QAction *TbaSidescanForm::MenuItem(const char *caption) const {
  for (QAction *a : menuItems_)
    if (a->text() == QLatin1String(caption)) return a;
  return nullptr;
}

// Brings the menu up to date just before it shows: an item is checked while its popup is open, and
// is left out while its popup is disabled. The table must keep the enum's order.
void TbaSidescanForm::pmuMainPopup() {
  struct TState {
    bool Checked, Visible;
  };
  const TState states[9] = {
      {plot_->IsCursorFormVisible(), plot_->PopupEnabled(TSidePlotPopup::Cursor)},
      {plot_->IsDisplayFormVisible(), plot_->PopupEnabled(TSidePlotPopup::Display)},
      {node_->IsPopupVisible(TSonarPopupKind::Position), node_->PopupEnable[size_t(TSonarPopupKind::Position)]},
      {plot_->IsPopupVisible(TSidePlotPopup::Installation), plot_->PopupEnabled(TSidePlotPopup::Installation)},
      {node_->IsSetupFormVisible(), node_->PopupEnable[size_t(TSonarPopupKind::Setup)]},
      {printer_->IsPrinterFormVisible(), printer_->PrinterFormEnable()},
      {node_->IsPopupVisible(TSonarPopupKind::SidescanSetup),
       node_->PopupEnable[size_t(TSonarPopupKind::SidescanSetup)]},
      {node_->IsConfigFormVisible(), node_->PopupEnable[size_t(TSonarPopupKind::Config)]},
      {IsAppSetupFormVisible(), AppSetupEnable()}};
  for (size_t i = 0; i < 9; ++i) {
    menuItems_[i]->setChecked(states[i].Checked);
    menuItems_[i]->setVisible(states[i].Visible);
  }
}

void TbaSidescanForm::MenuClick(int item) {
  switch (item) {
  case miCursor:
    plot_->ToggleCursorForm();
    break;
  case miDisplay:
    plot_->ToggleDisplayForm();
    break;
  case miPosition:
    node_->TogglePopup(TSonarPopupKind::Position);
    break;
  case miInstallation:
    plot_->TogglePopup(TSidePlotPopup::Installation);
    break;
  case miSetup:
    node_->ToggleSetupForm();
    break;
  case miPlotter:
    printer_->TogglePrinterForm();
    break;
  case miSidescan:
    node_->TogglePopup(TSonarPopupKind::SidescanSetup);
    break;
  case miConfig:
    node_->ToggleConfigForm();
    break;
  case miAppSetup:
    ToggleAppSetupForm();
    break;
  default:
    break;
  }
}

// Service mode makes the setup popup available whatever the stored flag says. The flag itself is
// not changed by this.
bool TbaSidescanForm::AppSetupEnable() const {
  const TConGlobals *g = Globals();
  return appSetupEnable_ || (g && g->ServiceMode());
}

// Shows or closes the setup popup. Showing it while it is open does nothing, so there is at most
// one.
void TbaSidescanForm::ShowAppSetupForm(bool show) {
  if (!show) {
    if (appSetupForm_) {
      // The place must be noted before the popup goes, because SaveSettings can ask only an open
      // popup for it.
      appSetupPos_ = TfrmPopup::PlaceOf(appSetupForm_);
      // Deletion is deferred, so the popup may itself be the source of the call. Clearing the
      // pointer at once lets a new popup be made before the old one is gone.
      appSetupForm_->deleteLater();
      appSetupForm_ = nullptr;
    }
    return;
  }
  if (appSetupForm_ || !context_.MakeAppSetupForm) return;
  appSetupForm_ = context_.MakeAppSetupForm(plot_, this);
  if (appSetupForm_) appSetupForm_->show();
}

void TbaSidescanForm::SetShowHints(bool on) {
  showHints_ = on;
  tbMain_->setToolTipDuration(on ? -1 : 0);
  for (QWidget *w : findChildren<QWidget *>()) w->setToolTipDuration(on ? -1 : 0);
}

// ---------------------------------------------------------------------------
// Settings

void TbaSidescanForm::ReadSettings() {
  // Without a registry or a window path the constructor's defaults stay in force.
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath()) return;
  const std::string s = RegPath();
  SetShowHints(reg->ReadBool(s, "ShowHints", true));
  if (!HeadKey().empty()) showADLow_ = reg->ReadBool(HeadKey(), "ShowADLow", false);
  node_->RemoteGhost = reg->ReadBool(s, "RemoteGhost", false);
  const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{});
  appSetupPos_ = QPoint(p.X, p.Y);
  // Holds the bar width to 2..64 pixels: with nothing stored it is 8, and a stored 100 becomes 64.
  // ArrangeControls relies on this range.
  colBarWidth_ = std::clamp(reg->ReadInteger(s, "ColBarWidth", 8), 2, 64);
  const TConGlobals *g = Globals();
  // In service mode the stored flag is neither read here nor written by SaveSettings, so a service
  // session leaves the user's choice alone.
  if (!(g && g->ServiceMode())) appSetupEnable_ = reg->ReadBool(s, "AppSetupFormEnable", true);
  node_->LoadFormSettings(reg, s);
  plot_->LoadSettings(reg, s);
  printer_->LoadSettings(reg, s);
  printer_->LoadPrintSettings(reg);
  masterLED_->LoadFromRegistry(*reg, s);
  // Comes after the lamp's own settings have been loaded, so that the node's pause state has the
  // last word on what the lamp shows.
  ShowPauseInForce(masterLED_, node_->Paused());
}

// Reopens the popups that were open when the settings were saved. Their places and enable flags
// were already read by ReadSettings in the constructor.
void TbaSidescanForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath()) return;
  const std::string s = RegPath();
  if (reg->ReadBool(s, "AppSetupFormVisible", false)) ShowAppSetupForm(true);
  node_->RestoreForms(reg, s);
  plot_->RestoreForms(reg, s);
  printer_->RestoreForms(reg, s);
}

void TbaSidescanForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // A replay writes nothing, not even the base window's settings, so it cannot overwrite those of
  // live operation.
  if (!reg || !HasRegPath() || Replaying()) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath();
  reg->WriteBool(s, "ShowHints", showHints_);
  reg->WriteBool(s, "AppSetupFormVisible", IsAppSetupFormVisible());
  if (!HeadKey().empty()) reg->WriteBool(HeadKey(), "ShowADLow", showADLow_);
  const TConGlobals *g = Globals();
  if (!(g && g->ServiceMode())) reg->WriteBool(s, "AppSetupFormEnable", appSetupEnable_);
  // An open popup is asked for its present place. For a closed one appSetupPos_ already holds the
  // place noted when it closed.
  if (appSetupForm_) appSetupPos_ = TfrmPopup::PlaceOf(appSetupForm_);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  reg->WriteInteger(s, "ColBarWidth", colBar_[0]->width());
  reg->WriteInteger(s, "ColBarWidth", colBar_[1]->width());
  reg->WriteBool(s, "RemoteGhost", node_->RemoteGhost);
  plot_->SaveSettings(reg, s);
  printer_->SaveSettings(reg, s);
  printer_->SavePrintSettings(reg);
  node_->SaveFormSettings(reg, s);
  node_->SaveSettings();
  masterLED_->SaveToRegistry(*reg, s);
}

void TbaSidescanForm::SelectColourScheme(int index) {
  colours_->SelectScheme(index);
  // Stores the scheme that is in force after the call, not the index asked for.
  if (TRegistryCtrl *reg = WindowSettings(); reg && HasRegPath())
    reg->WriteInteger(RegPath(), "ColourScheme", colours_->CurrentScheme());
}

// Returns the names through the parameter as a single comma-separated text.
void TbaSidescanForm::GetColourSchemeNames(std::string &text) { text = JoinCommaText(colours_->SchemeNames()); }

int TbaSidescanForm::GetColourSchemeIndex() { return colours_->CurrentScheme(); }

// ---------------------------------------------------------------------------
// The head

void TbaSidescanForm::SidescanClientData(TConHead *, TNodes, const TConMsg &msg) {
  masterLED_->SetLit(true);
  // The splitter works on a copy: the node's reply stays as it came.
  TConMsg work = msg;
  // A reply that splits gives up to two lines, channel 0 before channel 1, and a null part means
  // that the channel has no line. A reply that does not split is drawn as it came, provided the
  // node's decoder holds a valid result.
  if (splitter_.Split(work)) {
    for (int ch = 0; ch < 2; ++ch)
      if (const TConMsg *part = splitter_.GetChannelReply(ch)) plot_->AddLine(*part);
  } else if (node_->Decoder.Valid) {
    plot_->AddLine(msg);
  }
}

// Copies both channels' levels from the node to the splitter. It has to run after each change of
// gain, base or span, or later lines are split with the old levels.
void TbaSidescanForm::UpdateSplitterLevels() {
  for (int ch = 0; ch < 2; ++ch) {
    splitter_.AdLow[size_t(ch)] = node_->AdLow(ch);
    splitter_.AdSpan[size_t(ch)] = node_->AdSpan(ch);
  }
}

void TbaSidescanForm::SidescanPlotterScroll() {
  // Leaving here while the recorder is off also keeps pending event text waiting, as its rows are
  // used up only by BuildPrintLine.
  if (!printer_->Enabled()) return;
  // Fills the printer's own raster, which PrintLine then sends. Each call uses up a row of pending
  // event text, so there must be exactly one per printed line.
  plot_->BuildPrintLine(printer_->RasterBuffer(), 0, printer_->RasterLength(), true);
  printer_->PrintLine();
}

void TbaSidescanForm::ShowAux(const QString &text) {
  // A new text replaces the old one and restarts the countdown that TimerClientTimer runs down.
  ipAuxData_->SetCaption(text);
  ipAuxData_->show();
  auxCountdown_ = kAuxSeconds;
}

void TbaSidescanForm::SidescanClientAux(TConHead *, TNodes node, const std::string &text) {
  // At most the first 255 characters are relayed.
  RelayAuxData(node, text.substr(0, 255));
  const TAuxDataRec &aux = node_->AuxProc.Data;
  // The three values share one panel, so the last one present wins. With altitude 12.5 and heading
  // 90 the altitude text "12.500m" is replaced at once by the heading "90.0" and a degree sign.
  if (aux.Altitude.Present) ShowAux(QString::fromStdString(FormatFixed(aux.Altitude.Value, 3) + "m"));
  // Pressure is shown as a depth. The conversion needs the globals, so without them the pressure
  // is passed over.
  if (aux.Pressure.Present)
    if (const TConGlobals *g = Globals())
      ShowAux(QString::fromStdString(FormatFixed(g->PressureToDepth(aux.Pressure.Value), 2) + "m"));
  if (aux.Heading.Present) ShowAux(QString::fromStdString(FormatFixed(aux.Heading.Value, 1)) + QChar(0xB0));
}

void TbaSidescanForm::SidescanClientMaster(TConHead *, TNodes node) {
  // Reports about other nodes do not concern this window's lamp and controls.
  if (node != node_->Node()) return;
  ShowMasterLamp(masterLED_, node_->IsMaster(), node_->Paused());
  SetHeadControlsEnabled(node_->IsMaster());
}

void TbaSidescanForm::SidescanClientUnitChange() {
  // The unit is held to 0..3 before its name is looked up, and the control is bound again once the
  // format has changed.
  spRange_->DispProp->SetFormat(std::string("%d") + UnitName(std::clamp(node_->RangeUnits(), 0, 3)));
  spRange_->DispProp->SetControl(node_);
}

// The constructor and SidescanClientMaster pass in whether the node is master, so the settings can
// be changed here only while it is.
void TbaSidescanForm::SetHeadControlsEnabled(bool enabled) {
  for (THeadSpinPanel *p :
       {spRange_, spGain0_, spGain1_, spDynRange0_, spDynRange1_, spResolution_, spADLowLF_, spADLowHF_})
    p->setEnabled(enabled);
}

void TbaSidescanForm::HighlightHeadControls(bool on) {
  highlighted_ = on;
  for (THeadSpinPanel *p :
       {spRange_, spGain0_, spGain1_, spDynRange0_, spDynRange1_, spResolution_, spADLowLF_, spADLowHF_})
    p->SetHighlight(on);
  bpFrequency_->SetHighlight(on);
}

// Only changes the node's state. The lamp follows through OnPauseChanged, and so also follows a
// pause set elsewhere.
void TbaSidescanForm::ledMasterClick() { node_->SetPaused(!node_->Paused()); }

// ---------------------------------------------------------------------------
// Keys, hand-controller panel and the tick

void TbaSidescanForm::HandleControlKey(char code, int value) {
  // The base window sees each key first, and any key brings up the panel. Codes not handled below,
  // such as 9 and 10 of F2 and F1, have no further effect here.
  TBasicAppForm::HandleControlKey(code, value);
  ShowYerkPanel();
  switch (code) {
  case 0:
    // Code 0 is the "<" button and turns the scan to 90 degrees, code 2 is ">" and turns it to
    // 270. Up, down and centre all return it to 0.
    node_->SetScanDir(90);
    break;
  case 2:
    node_->SetScanDir(270);
    break;
  case 1:
  case 3:
  case 4:
    node_->SetScanDir(0);
    break;
  case 7:
    // Steps through the settings 0, 1, 2, 3 and back to 0: from 3, (3 + 1) % 4 gives 0. Without a
    // Resolution property on the node the key does nothing.
    if (TIntProp *p = qobject_cast<TIntProp *>(node_->property("Resolution").value<QObject *>()))
      p->SetValue((p->GetValue() + 1) % 4);
    break;
  default:
    break;
  }
}

bool TbaSidescanForm::MouseOverHeadControls() const {
  for (const QWidget *w : std::initializer_list<const QWidget *>{spGain0_, spGain1_, spDynRange0_, spDynRange1_,
                                                                 spRange_, spResolution_, bpFrequency_})
    if (MouseOver(w)) return true;
  return false;
}

void TbaSidescanForm::ShowYerkPanel() {
  // A panel that is already open keeps its running countdown; calling this again does not extend
  // it. isHidden asks about the panel itself, so the answer does not depend on whether the window
  // is on screen.
  if (!panYerk_->isHidden()) return;
  panYerk_->move(plot_->x(), plot_->y());
  panYerk_->show();
  panYerk_->raise();
  panYerk_->setProperty("Tag", kYerkPanelSeconds);
}

// Runs once a tick. The mouse over a head control opens the panel, and the countdown stands still
// while the mouse is over a head control or the panel. Once the mouse leaves, it goes on from
// where it stopped: a Tag of 2 hides the panel on the second tick.
void TbaSidescanForm::CheckYerkPanel() {
  const bool over = MouseOverHeadControls();
  if (over && panYerk_->isHidden()) ShowYerkPanel();
  // Read after the possible ShowYerkPanel above, which sets a fresh count.
  int tag = panYerk_->property("Tag").toInt();
  if (!panYerk_->isHidden() && !over && !MouseOver(panYerk_) && tag > 0) {
    panYerk_->setProperty("Tag", --tag);
    if (tag == 0) panYerk_->hide();
  }
}

void TbaSidescanForm::TimerClientTimer() {
  CheckYerkPanel();
  // The first test keeps the counter from going below zero, so the panel is hidden once, on the
  // step from 1 to 0.
  if (auxCountdown_ > 0 && --auxCountdown_ == 0) ipAuxData_->hide();
}

void TbaSidescanForm::Activated() {
  HighlightHeadControls(true);
  yerk_->MakeActive();
}

void TbaSidescanForm::Deactivated() { HighlightHeadControls(false); }

// ---------------------------------------------------------------------------
// Layout

void TbaSidescanForm::ArrangeControls() {
  // Place returns the height at which the area below the toolbar starts; the bars and the plot
  // fill the rest.
  const int top = THeadToolbar::Place(tbMain_, width());
  const int h = std::max(0, height() - top);
  const int w = colBarWidth_;
  colBar_[0]->setGeometry(0, top, w, h);
  // With a width of 800 and bars of 8, the right bar starts at 792 and the plot takes the 784
  // pixels between. In a very narrow window the bar stays right of the left one and the plot keeps
  // at least 10 pixels, even if they then overlap.
  colBar_[1]->setGeometry(std::max(w, width() - w), top, w, h);
  plot_->setGeometry(w, top, std::max(10, width() - 2 * w), h);
}

void TbaSidescanForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  ArrangeControls();
  // Port and starboard share the plot's width, so each side has half of it: 784 pixels give 392
  // bins. This must follow ArrangeControls, which sets the new width.
  node_->SetPlotBins(plot_->width() / 2);
}
