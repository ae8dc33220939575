/*
 * Runs the profiler window, in which one or two pairs of heads draw on a shared plot. Lines arrive
 * through the node events set in WireNode, go to the plot's decoder, and from there drive the mean
 * altitude, the auxiliary readout and a small scan animation per head. The toolbar, the
 * hand-controller panel and the popup menu act on the current pair, which MainPairClick switches,
 * while range scale, units and roll correction are taken from the primary pair. One slow tick
 * counts down the passing labels and panels. Construction has to create the parts, wire them, load
 * the settings and only then activate the nodes; destruction unwires everything before it switches
 * a node off.
 */
#include "instruments/profiler/ProfilerForm.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/binding/Prop.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/ChildForm.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "core/widgets/Popup.h"
#include "heads/controls/HeadControls.h"
#include "heads/controls/HeadToolbar.h"
#include "heads/dialogs/CfgDialogs.h"
#include "instruments/profiler/PopupProfilerAppSetup.h"
#include "instruments/profiler/PrfCols.h"
#include "logging/ConYerk.h"
#include "logging/Logger.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The popup menu's entries, in order.
const std::vector<const char *> kPrfMenuItems = {
    "Cursor",     "Markers", "Zoom",          "Zoom Setup",  "Position",   "Display",
    "Setup",      "Agc",     "Configure",     "Pipetracker", "Pipe Setup", "Roll Correction",
    "Roll Setup", "Overlay", "Mean Altitude", "Gate Alarm",  "Attitude",   "Application Setup"};
// Indexed by the primary pair's range unit masked to two bits, so there must be exactly four
// entries, in the order of the unit codes.
constexpr const char *kPrfUnitText[4] = {"m", "ft", "ftm", "yd"};

} // namespace

// The controls and menus are built before the nodes are wired, because the node handlers use the
// spin panels, the labels and the plot without testing them for null. The settings keys and the
// stored settings come before SetActive, so a node starts with its own configuration, and the tick
// starts last, when all that it touches exists.
TbaProfilerForm::TbaProfilerForm(const TAppFormArgs &args, const TProfilerFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Basic Profiler"));
  TRegistryCtrl *reg = args.settings;
  SetWindowSettings(reg);
  colours_ = new TPrfCols(this);
  for (size_t i = 0; i < 2; ++i) {
    auto *node = new TConProfiler(this);
    node->setObjectName(i == 0 ? QStringLiteral("PrfClient") : QStringLiteral("PrfClient2"));
    // The tags 0 and 2 equal the plot head indexes of the two pairs' masters; each slave has the
    // index after its master's.
    node->SetTag(i == 0 ? 0 : 2);
    node->SetConnection(context_.Connection);
    node->SetTimeNow(context_.TimeNow);
    node->SetTimerList(context_.TimerList);
    node->SetRegCtrl(reg);
    node->SetAutoGetData(true);
    node->SetRollCorrect(false);
    node->SetAlignToSteps(false);
    node->CfgDialogFactory = MakeUserCfgDialog;
    node->OnMakePopup = context_.MakeNodePopup;
    prf_[i] = node;
  }
  // The primary pair is current from the start, so handlers and menu actions can use current_
  // without a null test, even with no secondary pair.
  current_ = prf_[0];
  plot_ = new TPrfPlot(this, context_.Globals);
  plot_->setObjectName(QStringLiteral("PrfPlotter"));
  plot_->SetColours(colours_);
  plot_->OnMakePopup = context_.MakePlotPopup;
  masterLED_ = new TLED(this);
  masterLED_->setObjectName(QStringLiteral("MasterLED"));
  masterLED_->SetLEDTrueColour(LED_Green);
  masterLED_->SetLEDColour(LED_Green);
  masterLED_->SetLEDState(LED_Data);
  yerk_ = new TConYerk(this);
  yerk_->SetConnection(context_.Connection);
  yerk_->SetTimerList(context_.TimerList);
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;
  warningTimer_ = new QTimer(this);
  warningTimer_->setObjectName(QStringLiteral("WarningTimer"));
  warningTimer_->setInterval(500);
  connect(warningTimer_, &QTimer::timeout, this, [this] { WarningTimerTimer(); });
  CreateControls();
  CreateMenus();
  for (TConProfiler *node : prf_) WireNode(node);

  plot_->OnHeadPos = [this](TBasicPrfPlot *, TPlotHeads hd) { PrfPlotterHeadPos(hd); };
  plot_->OnAlarmEvent = [this](TBasicPrfPlot *, TPlotHeads hd, const TGateAlarmRec &rec) {
    PrfPlotterAlarmEvent(hd, rec);
  };
  yerk_->OnYerkKnob = [this](TConYerk *, TPotCodes knob, int change) {
    ShowYerkPanel();
    current_->AdjustParam(int(knob), change);
  };
  yerk_->OnYerkKey = [this](TConYerk *, TButCodes key) { HandleControlKey(char(key), 0); };
  masterLED_->OnClick = [this](QObject *) { LedMasterClick(); };
  // Runs at each change of the colours: the scheme's index is stored if the window has a settings
  // path, and the two labels on the plot take the plot's colour 2 as their background.
  colours_->OnChanged = [this](QObject *) {
    if (TRegistryCtrl *r = WindowSettings(); r && HasRegPath())
      r->WriteInteger(RegPath(), "ColourScheme", colours_->CurrentScheme());
    // The colour word holds red in its low byte, then green, then blue, so it is taken apart here
    // rather than given to QColor whole. For example 0x00FF8000 gives red 0, green 128 and blue
    // 255.
    const QColor back(colours_->GetColour(2) & 0xFF, (colours_->GetColour(2) >> 8) & 0xFF,
                      (colours_->GetColour(2) >> 16) & 0xFF);
    for (QLabel *l : {panStatus_, tpWarning_})
      l->setStyleSheet(QStringLiteral("QLabel { background: %1; }").arg(back.name()));
  };

  // 2. The pairs' settings keys.
  prf_[0]->SetKey(HeadKey());
  // The secondary pair is optional: with no "Head2" entry its key stays empty, and the empty key
  // is what later keeps the pair inactive and its controls hidden.
  if (reg && HasRegPath()) {
    const std::string head2 = reg->ReadString(RegPath(), "Head2", "");
    if (!head2.empty()) prf_[1]->SetKey("Heads\\" + head2);
  }
  // 3. The colour schemes.
  if (reg && HasRegPath()) colours_->AttachRegistry(reg, reg->ReadInteger(RegPath(), "ColourScheme", 0));
  // 4.
  LoadWindowSettings();
  // 5. The plot fills the window.
  plot_->Loaded();
  panStatus_->hide();
  tpWarning_->hide();
  // 6.
  prf_[0]->SetActive(true);
  // Only a keyed secondary pair is switched on. The captions are changed just in that case, since
  // with a single pair there is nothing to tell apart.
  if (!prf_[1]->Key().empty()) {
    prf_[1]->SetActive(true);
    prf_[0]->SetPopupCaption(TPrfNodePopup::Setup, "Setup Primary");
    prf_[1]->SetPopupCaption(TPrfNodePopup::Setup, "Setup Secondary");
    prf_[0]->SetPopupCaption(TPrfNodePopup::Config, "Config Primary");
    prf_[1]->SetPopupCaption(TPrfNodePopup::Config, "Config Secondary");
  }
  // 7.
  const bool second = prf_[1]->Active();
  wdScan_[2]->setVisible(second);
  wdScan_[3]->setVisible(second);
  bbMainPair_->setVisible(second);
  // MainPairClick toggles, so pairSwitch_ is set to 0 first and the call turns it to 1: the
  // primary pair is current and the button reads "Pri". As current_ is the primary pair already,
  // no popup is moved.
  if (second) {
    pairSwitch_ = 0;
    MainPairClick();
    // The frequency button moves behind the secondary pair's scan indicators. It is taken out
    // before the index is looked up, because its removal shifts the positions of the items after
    // it.
    if (auto *row = dynamic_cast<TFlowRow *>(tbMain_->layout())) {
      row->removeWidget(bpFrequency_);
      row->insertWidget(row->indexOf(wdScan_[3]) + 1, bpFrequency_);
    }
  }
  // 8.
  plot_->SecondaryPair = second;
  // 9.
  yerk_->SetActive(true);
  // 10.
  plot_->SetHeadNode(0, prf_[0]->Node());
  plot_->SetHeadNode(1, prf_[0]->Slave()->Node());
  plot_->SetHeadNode(2, prf_[1]->Node());
  plot_->SetHeadNode(3, prf_[1]->Slave()->Node());
  // 11.
  UpdatePlotRange();
  // The enable handler is called by hand once per head, so that the indicators and the heads on
  // the plot match the nodes' state without waiting for an event.
  for (TConProfiler *node : prf_) {
    PrfClientHeadEnable(node, node->Node());
    PrfClientHeadEnable(node, node->Slave()->Node());
  }
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
}

// The order matters: the tick is released first, then every handler is cleared, and only then are
// the nodes switched off and freed.
TbaProfilerForm::~TbaProfilerForm() {
  ReleaseTimerClient(timerList_, timerClient_);
  // Nothing the window wired may reach it while it comes apart: switching a
  // pair off reports its heads' state, by which time the other pair may be
  // gone, and the parts freed after this body would call a window that is
  // no longer whole.
  for (TConProfiler *node : prf_) UnwireNode(node);
  plot_->OnHeadPos = nullptr;
  plot_->OnAlarmEvent = nullptr;
  colours_->OnChanged = nullptr;
  yerk_->OnYerkKnob = nullptr;
  yerk_->OnYerkKey = nullptr;
  yerk_->SetActive(false);
  // The nodes are deleted here, while the plot they display on still exists, and not left to the
  // window's child clean-up. Deleting a child also takes it off the window's child list, so Qt
  // does not free it twice. Each pointer is cleared in turn because the pause code tests for null.
  for (TConProfiler *&node : prf_) {
    node->SetActive(false);
    delete node;
    node = nullptr;
  }
  if (appSetupForm_) delete appSetupForm_.data();
}

// The globals handed in by the context win over the application-wide ones. The result can still be
// null, so callers test it before use.
TConGlobals *TbaProfilerForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

// ---------------------------------------------------------------------------
// Controls

void TbaProfilerForm::CreateControls() {
  THeadToolbar bar(this, masterLED_, [this] { popupMenu_->popup(QCursor::pos()); });
  tbMain_ = bar.Bar;
  SetPopupToolBar(tbMain_);
  spGain_ = bar.Spin("spGain", "Gain", "Gain", "%d%%");
  spGain_->SetAccelIncrement(5);
  spRange_ = bar.Spin("spRange", "Range", "RangeIdx", "%dM");
  spRange_->DispProp->SetScale(0.1f);
  spResolution_ = bar.Spin("spResolution", "Resolution", "Resolution", "%s");
  spResolution_->DispProp->SetDispString(true);
  spTilt_ = bar.Spin("spTilt", "Tilt", "TiltAngle", "%d\xb0");
  bpFrequency_ = bar.Frequency();
  const char *names[4] = {"wdScan", "wdScanSlave", "wdScan2", "wdScan2Slave"};
  // One indicator and one animation timer per head, in plot order: hd / 2 picks the pair and hd %
  // 2 the slave. Head 3 thus binds to prf_[1] with "SlaveScanDir", while both heads of a pair
  // share "ScanWidth". These bindings are permanent; switching the current pair does not move
  // them.
  for (int hd = 0; hd < 4; ++hd) {
    auto *w = new THeadPanelWidDir(tbMain_);
    w->setObjectName(QString::fromLatin1(names[hd]));
    w->setToolTip(QStringLiteral("Toggle Scan Direction"));
    w->WidProp->SetIntParam("ScanWidth");
    w->DirProp->SetIntParam(hd % 2 ? "SlaveScanDir" : "ScanDir");
    w->WidProp->SetControl(prf_[size_t(hd / 2)]);
    w->DirProp->SetControl(prf_[size_t(hd / 2)]);
    w->SetPieFillColor(Qt::red);
    w->SetBearOn(true);
    w->SetFlipped(true);
    w->setFixedSize(24, 24);
    if (hd >= 2) w->hide();
    bar.Row->addWidget(w);
    wdScan_[size_t(hd)] = w;
    // The timers are only created here. PrfClientPrfData starts each one when a line with usable
    // timing comes from its head.
    auto *t = new QTimer(this);
    t->setObjectName(QStringLiteral("AnimationTimer%1").arg(hd));
    connect(t, &QTimer::timeout, this, [this, hd] { StepScanIndicator(hd); });
    animTimer_[size_t(hd)] = t;
  }
  bbMainPair_ = new QToolButton(tbMain_);
  bbMainPair_->setObjectName(QStringLiteral("bbMainPair"));
  bbMainPair_->setText(QStringLiteral("Pri"));
  bbMainPair_->hide();
  connect(bbMainPair_, &QToolButton::clicked, this, [this] { MainPairClick(); });
  bar.Row->addWidget(bbMainPair_);
  ipAuxData_ = new TImgPanel(tbMain_);
  ipAuxData_->setObjectName(QStringLiteral("ipAuxData"));
  ipAuxData_->setMinimumSize(110, 20);
  ipAuxData_->hide();
  bar.Row->addWidget(ipAuxData_);

  // On the plot, where the popups open too (see ShowYerkPanel).
  panYerk_ = new QWidget(plot_);
  panYerk_->setObjectName(QStringLiteral("panYerk"));
  panYerk_->setAutoFillBackground(true);
  auto *yerkRow = new QHBoxLayout(panYerk_);
  // The layout holds the panel at its size hint, so ShowYerkPanel only has to move it and never
  // sets a size.
  yerkRow->setSizeConstraint(QLayout::SetFixedSize);
  yerkRow->setContentsMargins(2, 2, 2, 2);
  yerkRow->setSpacing(1);
  struct Key {
    const char *name, *caption, *hint;
    int tag;
  };
  // The last column is the key code given to HandleControlKey, the same codes the hand controller
  // sends. Codes 5, 9, 10 and 11 (F6, F2, F1 and F7) have no case in this window's handler, so
  // beyond showing the panel they have only the effect the base class gives them.
  const Key keys[] = {{"panYerkF1", "F1", "Cycle Application", 10},
                      {"panYerkF2", "F2", "Expand Application", 9},
                      {"panYerkF3_Zoom", "F3", "Toggle Zoom", 8},
                      {"panYerkF4_Res", "F4", "Change Resolution", 7},
                      {"panYerkF5_Freq", "F5", "Toggle Frequency", 6},
                      {"panYerkF6_Rev", "F6", "", 5},
                      {"panYerkF7", "F7", "", 11},
                      {"panYerkUp", "\u2191", "Display Up", 3},
                      {"panYerkLeft", "\u2190", "Display Left", 0},
                      {"panYerkCentre", "o", "Centre Display", 4},
                      {"panYerkRight", "\u2192", "Display Right", 2},
                      {"panYerkDown", "\u2193", "Display Down", 1}};
  for (const Key &k : keys) {
    auto *b = new QToolButton(panYerk_);
    b->setObjectName(QString::fromLatin1(k.name));
    b->setText(QString::fromUtf8(k.caption));
    b->setToolTip(QString::fromLatin1(k.hint));
    const int code = k.tag;
    connect(b, &QToolButton::clicked, this, [this, code] { HandleControlKey(char(code), 0); });
    yerkRow->addWidget(b);
  }
  spDir_ = new THeadSpinPanel(panYerk_);
  spDir_->setObjectName(QStringLiteral("spDir"));
  spDir_->setToolTip(QStringLiteral("Direction"));
  spDir_->DispProp->SetIntParam("ScanDir");
  spDir_->DispProp->SetFormat("%d\xb0");
  spDir_->SetAccelIncrement(10);
  spDir_->setMinimumSize(56, 20);
  yerkRow->addWidget(spDir_);
  spWidth_ = new THeadSpinPanel(panYerk_);
  spWidth_->setObjectName(QStringLiteral("spWidth"));
  spWidth_->setToolTip(QStringLiteral("Width"));
  spWidth_->DispProp->SetIntParam("ScanWidth");
  spWidth_->DispProp->SetFormat("%d\xb0");
  spWidth_->SetAccelIncrement(10);
  spWidth_->setMinimumSize(56, 20);
  yerkRow->addWidget(spWidth_);
  panYerk_->hide();
  // Done once every spin panel exists, since BindHeadPanels runs over all six of them without a
  // null test.
  BindHeadPanels(prf_[0]);

  // The labels are children of the plot, so their positions are in plot coordinates and they move
  // with it when the toolbar changes height.
  panStatus_ = new QLabel(QStringLiteral("Centring"), plot_);
  panStatus_->setObjectName(QStringLiteral("pan_Status"));
  panStatus_->adjustSize();
  panStatus_->move(4, 4);
  tpWarning_ = new QLabel(QStringLiteral("Warning"), plot_);
  tpWarning_->setObjectName(QStringLiteral("tpWarning"));
  tpWarning_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
  tpWarning_->adjustSize();
  tpWarning_->hide();
  plot_->SetRangeLabelsOn(false);
  plot_->SetRangeGridOn(true);
  plot_->SetHeadSize(10);
  plot_->SetTickSize(2);
  plot_->SetDotSize(2);
  plot_->SetNGrid(10);
  plot_->DetectionThreshold = 10;
  // The signal gives a position within the plot, but a menu opens at a screen position, hence the
  // mapping.
  connect(plot_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { popupMenu_->popup(plot_->mapToGlobal(at)); });
  plot_->setContextMenuPolicy(Qt::CustomContextMenu);
}

// Points the editing controls at one pair. MainPairClick calls it again after a switch, so a spin
// panel added for the current pair has to join this list or it goes on editing the old pair.
void TbaProfilerForm::BindHeadPanels(TConProfiler *node) {
  for (THeadSpinPanel *p : {spRange_, spGain_, spResolution_, spDir_, spWidth_, spTilt_}) p->DispProp->SetControl(node);
  bpFrequency_->DispProp->SetControl(node);
}

// The captions double as keys: the click handler, PopupMenuPopup and MenuItem all find an entry by
// its text. A caption changed in kPrfMenuItems must change in those tables too, or the entry stops
// responding without any error.
void TbaProfilerForm::CreateMenus() {
  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName(QStringLiteral("ProfilerSetupPopupMenu"));
  for (const char *caption : kPrfMenuItems) {
    QAction *a = popupMenu_->addAction(QString::fromLatin1(caption));
    // Qt flips the mark of a checkable action at each click, whether or not the popup really
    // opened. PopupMenuPopup therefore sets all marks afresh from the real state each time the
    // menu is about to show.
    a->setCheckable(true);
    const std::string c = caption;
    // Each action keeps its own copy of the caption and compares it with every table. No caption
    // stands in two of them, so one click toggles one thing.
    connect(a, &QAction::triggered, this, [this, c] {
      static const std::pair<const char *, TPrfPlotPopup> plotItems[] = {
          {"Cursor", TPrfPlotPopup::Cursor},        {"Markers", TPrfPlotPopup::Marker},
          {"Zoom Setup", TPrfPlotPopup::Zoom},      {"Position", TPrfPlotPopup::Position},
          {"Display", TPrfPlotPopup::Display},      {"Pipetracker", TPrfPlotPopup::Pipetracker},
          {"Pipe Setup", TPrfPlotPopup::PipeSetup}, {"Roll Setup", TPrfPlotPopup::RollSetup},
          {"Overlay", TPrfPlotPopup::Overlay},      {"Mean Altitude", TPrfPlotPopup::MeanAltitude},
          {"Gate Alarm", TPrfPlotPopup::GateAlarm}};
      static const std::pair<const char *, TPrfNodePopup> nodeItems[] = {{"Setup", TPrfNodePopup::Setup},
                                                                         {"Agc", TPrfNodePopup::Agc},
                                                                         {"Configure", TPrfNodePopup::Config},
                                                                         {"Attitude", TPrfNodePopup::Attitude}};
      for (auto [name, kind] : plotItems)
        if (c == name) plot_->TogglePopup(kind);
      for (auto [name, kind] : nodeItems)
        if (c == name) current_->TogglePopup(kind);
      if (c == "Roll Correction") prf_[0]->TogglePopup(TPrfNodePopup::RollCorrect);
      if (c == "Zoom") plot_->SetZoomVisible(!plot_->IsZoomVisible());
      if (c == "Application Setup") ToggleAppSetupForm();
    });
  }
  connect(popupMenu_, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
  containerMenu_ = new QMenu(QStringLiteral("Profiler"), this);
  containerMenu_->setObjectName(QStringLiteral("ContainerMenu"));
  containerMenu_->setProperty("GroupIndex", kOwnMenuGroup);
  coloursMenu_ = containerMenu_->addMenu(QStringLiteral("Colours"));
  connect(containerMenu_->addAction(QStringLiteral("Colour Setup")), &QAction::triggered, this,
          [this] { colours_->ShowEditor(); });
  // The scheme list is rebuilt at each opening, so schemes added or renamed in the editor show up.
  // Each entry carries its scheme index as the action's data, and that index is what gets
  // selected.
  connect(containerMenu_, &QMenu::aboutToShow, this, [this] {
    colours_->BuildSchemeMenu(this, coloursMenu_, [this](QObject *item) {
      if (auto *a = qobject_cast<QAction *>(item)) SelectColourScheme(a->data().toInt());
    });
  });
  SetOwnMenus({containerMenu_});
}

QAction *TbaProfilerForm::MenuItem(const char *caption) const {
  for (QAction *a : popupMenu_->actions())
    if (a->text() == QLatin1String(caption)) return a;
  return nullptr;
}

// Brings all marks and visibility up to date just before the menu shows. Plot entries ask the plot
// and node entries the current pair, so the same menu can look different after a pair switch.
void TbaProfilerForm::PopupMenuPopup() {
  auto set = [this](const char *caption, bool checked, bool visible) {
    if (QAction *a = MenuItem(caption)) {
      a->setChecked(checked);
      a->setVisible(visible);
    }
  };
  const std::pair<const char *, TPrfPlotPopup> plotItems[] = {
      {"Cursor", TPrfPlotPopup::Cursor},        {"Markers", TPrfPlotPopup::Marker},
      {"Zoom Setup", TPrfPlotPopup::Zoom},      {"Position", TPrfPlotPopup::Position},
      {"Display", TPrfPlotPopup::Display},      {"Pipetracker", TPrfPlotPopup::Pipetracker},
      {"Pipe Setup", TPrfPlotPopup::PipeSetup}, {"Roll Setup", TPrfPlotPopup::RollSetup},
      {"Overlay", TPrfPlotPopup::Overlay},      {"Mean Altitude", TPrfPlotPopup::MeanAltitude},
      {"Gate Alarm", TPrfPlotPopup::GateAlarm}};
  for (auto [name, kind] : plotItems) set(name, plot_->IsPopupVisible(kind), plot_->PopupEnabled(kind));
  set("Zoom", plot_->IsZoomVisible(), plot_->ZoomEnable);
  const std::pair<const char *, TPrfNodePopup> nodeItems[] = {{"Setup", TPrfNodePopup::Setup},
                                                              {"Agc", TPrfNodePopup::Agc},
                                                              {"Configure", TPrfNodePopup::Config},
                                                              {"Roll Correction", TPrfNodePopup::RollCorrect},
                                                              {"Attitude", TPrfNodePopup::Attitude}};
  for (auto [name, kind] : nodeItems) set(name, current_->IsPopupVisible(kind), current_->PopupEnabled(kind));
  set("Application Setup", IsAppSetupFormVisible(), AppSetupEnable());
}

// The list is matched by position and not by caption, which makes the order of kPrfMenuItems part
// of the stored format: the second entry belongs to "Markers". A short list leaves the remaining
// entries as they are, surplus values are ignored, and a value that is no number counts as 1.
void TbaProfilerForm::LoadMenuVisibility(const std::string &list) {
  if (list.empty()) return;
  const std::vector<std::string> entries = SplitCommaText(list);
  const QList<QAction *> items = popupMenu_->actions();
  for (size_t i = 0; i < entries.size() && i < size_t(items.size()); ++i)
    items[qsizetype(i)]->setVisible(StrToIntDef(entries[i], 1) != 0);
}

// The inner lambda sets the events a plain head has; those after it exist for the pair as a whole.
// Any event added here has to be cleared in UnwireNode as well, or it can reach a window that is
// being destroyed.
void TbaProfilerForm::WireNode(TConProfiler *node) {
  auto wire = [this](TConHead *n) {
    n->OnParams = [this](TConHead *, TNodes) { UpdatePlotRange(); };
    n->OnVersion = [this](TConHead *, TNodes nd, const TVersionInfo &) {
      const std::string text = "Version From Head " + std::to_string(nd);
      DoAppMessage(QString::fromStdString(text));
      // The message is shown in any case; the mask only decides what is logged. Bit 0x40 admits
      // version reports, 0x01 centring errors and 0x80 the two kinds of sync error.
      if (context_.Logger && (context_.Logger->LogEvents() & 0x40)) context_.Logger->LogEvent(text);
    };
    n->OnBBUser = [this](TConHead *s, TNodes nd, ByteSpan) {
      DoAppMessage(QStringLiteral("BBUser From Head %1").arg(nd));
      spTilt_->setVisible(prf_[0]->HasTilt);
      // Frequency can be changed only through a master, and only if the current pair has more than
      // one frequency.
      bpFrequency_->setEnabled(s->IsMaster() && !current_->SingleFrequency);
    };
    n->OnAlive = [this](TConHead *s, TNodes nd, ByteSpan b) { PrfClientAlive(s, nd, b); };
    n->OnMaster = [this](TConHead *s, TNodes nd) { PrfClientMaster(s, nd); };
    n->OnTimeout = [this](TConHead *s, TNodes nd) { PrfClientTimeout(s, nd); };
    n->OnPauseChanged = [this](TConHead *) { PrfClientPauseChanged(); };
    n->OnUnitChange = [this](TConHead *, TNodes) {
      // The mask keeps the index within the four unit texts. The primary pair's unit is used
      // whichever head reports, since toolbar and plot show one unit: unit 1 gives the format
      // "%dft".
      const int u = prf_[0]->RangeUnits() & 3;
      spRange_->DispProp->SetFormat(std::string("%d") + kPrfUnitText[u]);
      spRange_->DispProp->Update();
      plot_->SetUnits(u);
    };
  };
  wire(node);
  // The slave's pause counts for the lamp even before activation shares the
  // node's handlers with it.
  node->Slave()->OnPauseChanged = node->OnPauseChanged;
  node->OnMotorErr = [this](TConHead *, TNodes nd) {
    const std::string text = "Centre Err " + std::to_string(nd);
    DoAppMessage(QString::fromStdString(text));
    if (context_.Logger && (context_.Logger->LogEvents() & 0x01)) context_.Logger->LogEvent(text);
  };
  // Makes a handler for one kind of sync error. It keeps only the pointer to the text, so it must
  // be called with string literals, which live as long as the program.
  auto syncErr = [this](const char *what) {
    return [this, what](TConHead *, TNodes nd) {
      const std::string text = std::string(what) + std::to_string(nd);
      DoAppMessage(QString::fromStdString(text));
      if (context_.Logger && (context_.Logger->LogEvents() & 0x80)) context_.Logger->LogEvent(text);
    };
  };
  node->OnPingSyncErr = syncErr("Ping Sync Err ");
  node->OnSyncErr = syncErr("Scan Sync Err ");
  node->OnHeadEnable = [this](TConHead *s, TNodes nd) { PrfClientHeadEnable(s, nd); };
  node->OnPrfData = [this](TConHead *s, TNodes nd, const TConMsg &m) { PrfClientPrfData(s, nd, m); };
}

void TbaProfilerForm::UnwireNode(TConProfiler *node) {
  // Every event WireNode sets, on the node and on its slave (which shares
  // the node's handlers).
  for (TConHead *n : std::initializer_list<TConHead *>{node, node->Slave()}) {
    n->OnParams = nullptr;
    n->OnVersion = nullptr;
    n->OnBBUser = nullptr;
    n->OnAlive = nullptr;
    n->OnMaster = nullptr;
    n->OnTimeout = nullptr;
    n->OnPauseChanged = nullptr;
    n->OnUnitChange = nullptr;
  }
  node->OnMotorErr = nullptr;
  node->OnPingSyncErr = nullptr;
  node->OnSyncErr = nullptr;
  node->OnHeadEnable = nullptr;
  node->OnPrfData = nullptr;
}

void TbaProfilerForm::SetShowHints(bool on) {
  showHints_ = on;
  for (QWidget *w : findChildren<QWidget *>()) w->setToolTipDuration(on ? -1 : 0);
}

// Service mode opens the application setup whatever the stored setting says.
bool TbaProfilerForm::AppSetupEnable() const {
  const TConGlobals *g = Globals();
  return appSetupEnable_ || (g && g->ServiceMode());
}

// The pointer also serves as the open flag: showing an open form does nothing, and so does hiding
// a closed one. appSetupPos_ is passed by address and carries the form's place from one opening to
// the next.
void TbaProfilerForm::SetAppSetupFormVisible(bool show) {
  if (show) {
    if (!appSetupForm_) {
      QPointer<TfrmPopupProfilerAppSetup> form;
      TfrmPopup::ShowPopup(this, plot_, &appSetupPos_, form);
      appSetupForm_ = form.data();
    }
  } else if (auto *f = qobject_cast<TfrmPopup *>(appSetupForm_.data())) {
    f->Release();
    appSetupForm_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Layout and activation

void TbaProfilerForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  const int top = THeadToolbar::Place(tbMain_, width());
  plot_->setGeometry(0, top, width(), std::max(10, height() - top));
  tpWarning_->move((plot_->width() - tpWarning_->width()) / 2, (plot_->height() - tpWarning_->height()) / 2);
}

void TbaProfilerForm::Activated() {
  HighlightHeadControls(true);
  yerk_->MakeActive();
}

void TbaProfilerForm::Deactivated() { HighlightHeadControls(false); }

void TbaProfilerForm::HighlightHeadControls(bool on) {
  // The panels' faces take their highlight colour.
  for (THeadSpinPanel *p : {spGain_, spRange_, spResolution_, spTilt_}) p->SetHighlight(on);
}

// ---------------------------------------------------------------------------
// Settings

void TbaProfilerForm::LoadWindowSettings() {
  for (TConProfiler *n : prf_) n->DisplayControl = plot_;
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath()) return;
  const std::string s = RegPath();
  SetShowHints(reg->ReadBool(s, "ShowHints", true));
  ShowPipeDiam = reg->ReadBool(s, "ShowPipeDiam", false);
  LoadMenuVisibility(reg->ReadString(s, "PopupMenuVisibility", ""));
  const TConGlobals *g = Globals();
  // In service mode the stored enable flag is neither read here nor written by SaveSettings, so a
  // service session leaves the user's setting as it was.
  if (!(g && g->ServiceMode())) appSetupEnable_ = reg->ReadBool(s, "AppSetupFormEnable", true);
  const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{0, 0});
  appSetupPos_ = QPoint(p.X, p.Y);
  plot_->LoadSettings(reg, s);
  for (TConProfiler *n : prf_) n->LoadPopupSettings(reg, s);
  masterLED_->LoadFromRegistry(*reg, s);
  // The pause state is put back on the lamp after the lamp's own stored settings have been read.
  ShowPauseInForce(masterLED_, dataHeld_);
}

// Reopens the forms and popups that were open when the settings were saved. This is kept out of
// LoadWindowSettings, which already runs inside the constructor.
void TbaProfilerForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath()) return;
  const std::string s = RegPath();
  plot_->RestoreForms(reg, s);
  prf_[0]->ShowSavedPopups(reg, s);
  if (reg->ReadBool(s, "AppSetupFormVisible", false)) SetAppSetupFormVisible(true);
}

void TbaProfilerForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // Nothing is written during a replay, so looking at a recording does not alter the operator's
  // stored set-up.
  if (!reg || !HasRegPath() || Replaying()) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath();
  reg->WriteBool(s, "ShowHints", showHints_);
  reg->WriteBool(s, "ShowPipeDiam", ShowPipeDiam);
  reg->WriteBool(s, "AppSetupFormVisible", IsAppSetupFormVisible());
  const TConGlobals *g = Globals();
  if (!(g && g->ServiceMode())) reg->WriteBool(s, "AppSetupFormEnable", appSetupEnable_);
  // An open form is asked for its present place; for a closed one the last remembered place is
  // written again.
  if (appSetupForm_) appSetupPos_ = TfrmPopup::PlaceOf(appSetupForm_);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  plot_->SaveSettings(reg, s);
  prf_[0]->SavePopupSettings(reg, s);
  for (TConProfiler *n : prf_) n->SaveSettings();
  masterLED_->SaveToRegistry(*reg, s);
}

// ---------------------------------------------------------------------------
// Colour schemes and remote calls

void TbaProfilerForm::SelectColourScheme(int index) {
  colours_->SelectScheme(index);
  colours_->CheckSchemeMenu(coloursMenu_);
}

void TbaProfilerForm::GetColourSchemeNames(std::string &text) {
  std::vector<std::string> names = colours_->SchemeNames();
  text = JoinCommaText(names);
}

int TbaProfilerForm::GetColourSchemeIndex() { return colours_->CurrentScheme(); }

// Both types share the same packed 17-byte layout, so the conversion goes through the bytes. The
// temporary array lives until the end of the full expression, long enough for Load to read it.
TAppCmdNodePos TbaProfilerForm::NodePosOf(const TPrfHeadRec &rec) {
  TAppCmdNodePos pos;
  pos.Load(ByteSpan(rec.Bytes()));
  return pos;
}

TPrfHeadRec TbaProfilerForm::HeadRecOf(const TAppCmdNodePos &pos) {
  TPrfHeadRec rec;
  // The bytes are kept in a local because the span only points at them. Should there be fewer than
  // 17, Load leaves the record at its defaults, and SetHeadRecord then refuses it for its node
  // number 0.
  const std::string bytes = pos.Bytes();
  rec.Load(ByteSpan(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
  return rec;
}

// Node 0 means no head, so it is answered with -1 before the plot is asked.
int TbaProfilerForm::HeadOfNode(TNodes node) const { return node == 0 ? -1 : plot_->FindHead(node); }

// The caller fills in Node and gets the rest. On false the record is unchanged.
bool TbaProfilerForm::GetHeadRecord(TPrfHeadRec &rec) const {
  const int hd = HeadOfNode(rec.Node);
  if (hd < 0) return false;
  const TPrfHeadPos pos = plot_->GetHeadPosition(hd);
  rec.X = pos.X;
  rec.Y = pos.Y;
  // The plot keeps the rotation as a double but the record carries a float, so a rotation of 0.1
  // that is read and set again comes back as about 0.1000000015.
  rec.Rotation = float(pos.Rotation);
  rec.TimeCoor = pos.TimeCoor;
  return true;
}

bool TbaProfilerForm::SetHeadRecord(const TPrfHeadRec &rec) {
  const int hd = HeadOfNode(rec.Node);
  if (hd < 0) return false;
  TPrfHeadPos pos = plot_->GetHeadPosition(hd);
  pos.X = rec.X;
  pos.Y = rec.Y;
  pos.Rotation = rec.Rotation;
  pos.TimeCoor = rec.TimeCoor;
  plot_->SetHeadPosition(hd, pos);
  return true;
}

bool TbaProfilerForm::GetNodeRecord(TAppCmdNodePos &rec) {
  TPrfHeadRec r;
  r.Node = rec.Node;
  if (!GetHeadRecord(r)) return false;
  rec = NodePosOf(r);
  return true;
}

bool TbaProfilerForm::SetNodePos(const TAppCmdNodePos &rec) { return SetHeadRecord(HeadRecOf(rec)); }

// Passes a changed head position on to the clients. The record is read back from the plot, so
// clients get the same values, with the same float rotation, as if they had asked through
// GetNodeRecord.
void TbaProfilerForm::PrfPlotterHeadPos(TPlotHeads hd) {
  TPrfHeadRec rec;
  rec.Node = plot_->GetHeadNode(hd);
  if (rec.Node == 0 || !GetHeadRecord(rec)) return;
  RelayHeadPosition(NodePosOf(rec));
}

// Flash and Beep are optional and skipped when unset. The warning label is not shown here but left
// to the warning timer, which is started for it.
void TbaProfilerForm::PrfPlotterAlarmEvent(TPlotHeads hd, const TGateAlarmRec &rec) {
  if (context_.Flash) context_.Flash();
  if (context_.Beep) context_.Beep();
  alarmPending_ = true;
  warningTimer_->start();
  // The relayed record is 14 bytes: the node number of the head in front, then the 13 bytes of the
  // alarm.
  std::string record(1, char(plot_->GetHeadNode(hd)));
  const auto bytes = rec.Bytes();
  record.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  RelayAlarm(record);
}

// For a single alarm the first tick, 500 ms later, shows the label and clears the flag; the second
// finds no new alarm, hides the label and stops the timer. The warning thus stands for half a
// second.
void TbaProfilerForm::WarningTimerTimer() {
  if (alarmPending_) {
    tpWarning_->show();
    tpWarning_->raise();
    alarmPending_ = false;
  } else {
    tpWarning_->hide();
    warningTimer_->stop();
  }
}

// ---------------------------------------------------------------------------
// Node events

void TbaProfilerForm::UpdatePlotRange() {
  // The product is formed in 64 bits, so it cannot overflow a 32-bit integer on the way, and a
  // negative scale becomes 0 rather than a huge unsigned number. A scale of 30 gives 3000.
  plot_->SetRangeScale(uint32_t(std::max<int64_t>(int64_t(prf_[0]->RangeScale()) * 100, 0)));
}

void TbaProfilerForm::PrfClientMaster(TConHead *sender, TNodes node) {
  // A report counts only if it names the sender's own node, and node 0 is no node.
  if (node == 0 || node != sender->Node()) return;
  ShowMasterLamp(masterLED_, sender->IsMaster(), dataHeld_);
  EnableHeadControls(sender->IsMaster());
}

void TbaProfilerForm::EnableHeadControls(bool on) {
  for (THeadSpinPanel *p : {spRange_, spGain_, spResolution_, spDir_, spWidth_, spTilt_}) p->setEnabled(on);
  // HandleControlKey tests this button's enabled state before it toggles the frequency, so the
  // condition here guards the F5 key too.
  bpFrequency_->setEnabled(on && !current_->SingleFrequency);
}

// Reads the alive block at fixed offsets: the status at 0, a four-byte address at 1, a word at 5
// and flags at 7, whose bit 0 says that the head is centring. An alive without that bit hides the
// status label at once.
void TbaProfilerForm::PrfClientAlive(TConHead *, TNodes node, ByteSpan alive) {
  const uint8_t status = GetLE<uint8_t>(alive, 0);
  if (GetLE<uint8_t>(alive, 7) & 1)
    ShowStatus(QStringLiteral("Centring"), Qt::red);
  else
    ShowStatus(QString(), Qt::red);
  const uint16_t word = GetLE<uint16_t>(alive, 5);
  // The top bit of the status is ignored. For example 0x80 gives the plain message, 0x41 the one
  // with the address, and 0x01 none, since its low bits are not zero and bit 6 is clear.
  if ((status & 0x7F) == 0)
    DoAppMessage(QStringLiteral("Alive From Head %1 [%2]").arg(node).arg(word));
  else if (status & 0x40)
    DoAppMessage(QStringLiteral("Alive From Head %1 [%2] (%3)")
                     .arg(node)
                     .arg(word)
                     .arg(QString::fromStdString(TConHead::IPToStr(GetLE<uint32_t>(alive, 1)))));
}

void TbaProfilerForm::PrfClientTimeout(TConHead *, TNodes node) {
  if (node == prf_[0]->Node() || node == prf_[0]->Slave()->Node()) DoAppMessage(QStringLiteral("Timeout %1").arg(node));
}

// Finds the head by its node number and not by the sender. The secondary rows are skipped while
// that pair is inactive, so its hidden indicators and its heads on the plot are left alone.
void TbaProfilerForm::PrfClientHeadEnable(TConHead *, TNodes node) {
  struct Row {
    TConProfiler *pair;
    bool slave;
  };
  const Row rows[4] = {{prf_[0], false}, {prf_[0], true}, {prf_[1], false}, {prf_[1], true}};
  for (int hd = 0; hd < 4; ++hd) {
    const Row &r = rows[hd];
    const TNodes n = r.slave ? r.pair->Slave()->Node() : r.pair->Node();
    if (n != node || (hd >= 2 && !r.pair->Active())) continue;
    const bool on = r.slave ? r.pair->SlaveEnable() : r.pair->MasterEnable();
    // A disabled head's pie is painted in the window colour, which makes it vanish. The red fill
    // is also read back by StepScanIndicator as the sign of an enabled head.
    wdScan_[size_t(hd)]->SetPieFillColor(on ? QColor(Qt::red) : wdScan_[size_t(hd)]->palette().window().color());
    plot_->SetHeadVisible(hd, on);
  }
}

void TbaProfilerForm::ShowStatus(const QString &text, const QColor &colour) {
  panStatus_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colour.name()));
  if (text.isEmpty()) {
    panStatus_->hide();
    return;
  }
  panStatus_->setText(text);
  panStatus_->adjustSize();
  panStatus_->show();
  // The text goes after two ticks unless another report renews it. While the data is held no new
  // countdown starts.
  if (!dataHeld_) statusTicks_ = 2;
}

void TbaProfilerForm::ShowAux(const QString &text) {
  ipAuxData_->SetCaption(text);
  ipAuxData_->show();
}

// Handles each profile line: draw it, bring the mean altitude and the auxiliary readout up to
// date, then restart the sender's scan animation. Each of the early returns near the end gives up
// only the animation.
void TbaProfilerForm::PrfClientPrfData(TConHead *, TNodes node, const TConMsg &msg) {
  masterLED_->SetLit(true);
  // Set before AddLine, so that it applies to this very line. After the call the decoder still
  // refers to the line, which is why its header and timing section can be read further down.
  plot_->Decoder().RollCorrect = prf_[0]->RollCorrect();
  plot_->AddLine(msg);
  // The selection is 0 for off, 1 for the master's lines, 2 for the slave's, 3 for both, and 4 for
  // a range taken from the globals instead of the profile, used only while it is valid.
  const int sel = plot_->MeanAltHeadSelectIdx();
  if (sel == 4) {
    if (const TConGlobals *g = Globals(); g && g->ProfilerRangeValid()) plot_->SetMeanAltitude(g->ProfilerRange());
  } else if (sel != 0) {
    // The mean altitude is the primary pair's: the secondary pair's lines
    // take no part in it.
    const bool fromMaster = node == prf_[0]->Node();
    const bool fromSlave = !fromMaster && node == prf_[0]->Slave()->Node();
    if ((fromMaster && (sel == 1 || sel == 3)) || (fromSlave && (sel == 2 || sel == 3))) {
      TPrfHeadRec rec;
      rec.Node = node;
      if (GetHeadRecord(rec)) plot_->UpdateMeanAltitude(fromMaster, *prf_[0], rec, msg.Stamp());
    }
  }
  if (sel != 0 && plot_->MeanAltitude() != 0)
    ShowAux(QStringLiteral("Alt = ") + FromCp1252(FormatFixed(plot_->MeanAltitude(), 3)) + QStringLiteral("m"));
  // Written after the altitude, so the diameter replaces it when both are on. The mean range is
  // doubled and divided by 1000: 250 shows as "dia = 0.500m". The panel is hidden only when
  // neither readout is selected.
  if (ShowPipeDiam)
    ShowAux(QStringLiteral("dia = ") + FromCp1252(FormatFixed(double(plot_->MeanRange()) * 2 / 1000, 3)) +
            QStringLiteral("m"));
  else if (sel == 0)
    ipAuxData_->hide();

  // The scan indicator of the head that sent the line.
  const int hd = plot_->FindHead(node);
  if (hd < 0) return;
  const TProfileProcessor &dec = plot_->Decoder();
  const uint8_t *timing = dec.Section(1);
  // The two times at offsets 1 and 5 are read through a 10-byte span, so a shorter section cannot
  // be used and leaves the animation as it was.
  if (!timing || dec.SectionAvail(1) < 10 || !dec.Header) return;
  TAnimation &a = anim_[size_t(hd)];
  const ByteSpan t(timing, 10);
  const ByteSpan h(dec.Header, prfline::HeaderLen);
  // The times are widened before the subtraction, since the difference of two 32-bit integers may
  // not fit in one.
  const double duration = double(GetLE<int32_t>(t, 5)) - double(GetLE<int32_t>(t, 1));
  a.Direction = (h[prfline::HdrFlags] & prfline::FlagIncreasing) != 0;
  // Both start bearings are kept, because the start for one direction is the end of the sweep in
  // the other: StepScanIndicator runs up to Start2 when bearings increase and down to Start1 when
  // they decrease.
  a.Start1 = GetLE<uint16_t>(h, prfline::HdrStartUp);
  a.Start2 = GetLE<uint16_t>(h, prfline::HdrStartDown);
  // Bearings count sixteenths of 0.9 degrees, so 1600 becomes 1600 * 0.9 / 16 = 90 degrees.
  wdScan_[size_t(hd)]->SetBearMark(int(Round((a.Direction ? a.Start1 : a.Start2) * 0.9 / 16)));
  // A tenth of the scan width, in the same unit as the bearings: a width of 90 degrees gives 90 /
  // 0.9 * 16 / 10 = 160, which is 9 degrees a step. The sweep's duration is split into ten to
  // match.
  a.Step = int32_t(Round(current_->GetScanWidth() / 0.9 * 16 / 10));
  double interval = duration / 10;
  const int res = std::clamp(prf_[0]->GetResolution(), 0, 3);
  // On the first line after a change of resolution the interval is scaled by the ratio of the step
  // sizes: from 8 to 16 steps, 200 becomes 400. A remembered size of 0 skips this, as it would be
  // the divisor.
  if (res != a.ResIndex) {
    const uint16_t steps = prf_[0]->Tables().Steps[size_t(res)];
    if (a.ResSteps != 0) interval = interval * steps / a.ResSteps;
    a.ResIndex = res;
    a.ResSteps = steps;
  }
  QTimer *timer = animTimer_[size_t(hd)];
  // Rejects times that are equal or run backwards as well as values that are not finite, and keeps
  // the interval in the range of the timer's int. Without a usable interval the indicator stands
  // still.
  if (!std::isfinite(interval) || interval < 1 || interval > 1e7) {
    timer->stop();
    return;
  }
  // Starting a running timer restarts it, so each line sets both the mark and the pace anew.
  timer->start(int(Round(interval)));
}

// Moves the mark one step along the sweep between two lines. The mask keeps the index within the
// four heads.
void TbaProfilerForm::StepScanIndicator(int hd) {
  if (wdScan_[0]->PieFillColor() != QColor(Qt::red)) return;
  TAnimation &a = anim_[size_t(hd & 3)];
  THeadPanelWidDir *w = wdScan_[size_t(hd & 3)];
  const int delta = int(Round(a.Step * 0.9 / 16));
  if (a.Direction) {
    // The limit is tested before the move, so the mark may pass it by less than a step or by one
    // step at most: with a limit of 90 and steps of 9, a mark at 88 goes to 97 and then stays
    // there until the next line resets it.
    if (w->BearMark() <= a.Start2 * 0.9 / 16) w->SetBearMark(w->BearMark() + delta);
  } else if (w->BearMark() >= a.Start1 * 0.9 / 16) {
    w->SetBearMark(w->BearMark() - delta);
  }
}

// ---------------------------------------------------------------------------
// Hand controller, keys and the tick

void TbaProfilerForm::ShowYerkPanel() {
  // Shifts the panel so that its direction control lines up with the toolbar's gain control, but
  // never past the plot's left edge: 240 and 200 give 40, while 100 and 200 give 0.
  panYerk_->move(spGain_->x() - spDir_->x() >= 0 ? spGain_->x() - spDir_->x() : 0, 0);
  panYerk_->show();
  // Over the picture, under the popups open on it: the panel shows for a
  // few seconds at each key, and the popup the operator works in stays
  // whole meanwhile.
  panYerk_->raise();
  const QObjectList onPlot = plot_->children();
  for (QObject *o : onPlot)
    if (auto *popup = qobject_cast<TfrmChildForm *>(o); popup && popup->isVisible()) popup->raise();
  yerkTicks_ = 3;
}

// Serves the hand controller as well as the panel's own buttons. The panel is shown for every
// code, including those without a case here, so each key press renews its time on screen.
void TbaProfilerForm::HandleControlKey(char code, int value) {
  TBasicAppForm::HandleControlKey(code, value);
  ShowYerkPanel();
  const QPoint c = plot_->PlotCentre();
  switch (code) {
  case 0:
    // The arrows move the plot centre by one. The down key (code 1) lowers y and the up key (code
    // 3) raises it.
    plot_->SetPlotCentre(c + QPoint(-1, 0));
    break;
  case 1:
    plot_->SetPlotCentre(c + QPoint(0, -1));
    break;
  case 2:
    plot_->SetPlotCentre(c + QPoint(1, 0));
    break;
  case 3:
    plot_->SetPlotCentre(c + QPoint(0, 1));
    break;
  case 4:
    plot_->SetPlotCentre(QPoint(0, 0));
    break;
  case 6:
    // The button's state is tested because this path does not go through the button. The negation
    // switches the value between 0 and 1.
    if (bpFrequency_->isEnabled()) current_->FrequencyProp()->SetValue(!current_->FrequencyProp()->GetValue());
    break;
  case 7:
    // Steps through the four resolutions and wraps round, from 3 back to 0.
    current_->ResolutionProp()->SetValue((current_->GetResolution() + 1) % 4);
    break;
  case 8:
    plot_->SetZoomVisible(!plot_->IsZoomVisible());
    break;
  default:
    break;
  }
}

// Counts down the panel and the status label. A mouse resting on one of the toolbar controls opens
// the panel, and the countdown stands still while it is over such a control or the panel itself.
// Away from both, a count of 3 hides the panel on the third tick.
void TbaProfilerForm::TimerClientTimer() {
  // The hand-controller panel stays while the mouse is over a head control.
  const QPoint mouse = QCursor::pos();
  bool over = false;
  for (QWidget *w : std::initializer_list<QWidget *>{spGain_, spRange_, spResolution_, bpFrequency_, spTilt_})
    over = over || (w->isVisible() && w->rect().contains(w->mapFromGlobal(mouse)));
  if (over && panYerk_->isHidden()) ShowYerkPanel();
  if (!over && panYerk_->isVisible() && !panYerk_->rect().contains(panYerk_->mapFromGlobal(mouse)))
    if (--yerkTicks_ <= 0) panYerk_->hide();
  if (statusTicks_ > 0 && --statusTicks_ == 0) panStatus_->hide();
}

void TbaProfilerForm::LedMasterClick() {
  if (Replaying()) return;
  // The new state is fixed before the loop, because each SetPaused may report back and recompute
  // dataHeld_ while only some of the heads have changed.
  const bool hold = !dataHeld_;
  for (TConProfiler *n : prf_) {
    if (!n) continue;
    n->SetPaused(hold);
    n->Slave()->SetPaused(hold);
  }
  // The lamp and the next click follow the heads once all have changed.
  PrfClientPauseChanged();
}

void TbaProfilerForm::PrfClientPauseChanged() {
  // Held while any of the four heads is.
  dataHeld_ = false;
  for (TConProfiler *n : prf_)
    if (n) dataHeld_ = dataHeld_ || n->Paused() || n->Slave()->Paused();
  ShowPauseLamp(masterLED_, dataHeld_);
}

void TbaProfilerForm::MainPairClick() {
  TConProfiler *old = current_;
  // Anything but 1 turns into 1, the primary pair; that is how the constructor, starting from 0,
  // ends with the primary pair selected.
  pairSwitch_ = pairSwitch_ == 1 ? 0 : 1;
  current_ = pairSwitch_ == 1 ? prf_[0] : prf_[1];
  bbMainPair_->setText(pairSwitch_ == 1 ? QStringLiteral("Pri") : QStringLiteral("Sec"));
  // The popups follow the switch: the new pair's popup takes the old one's place and open state.
  // The state is read before the old popup is closed, as it would be lost afterwards.
  if (old != current_) {
    for (TPrfNodePopup k :
         {TPrfNodePopup::Setup, TPrfNodePopup::Config, TPrfNodePopup::Agc, TPrfNodePopup::RollCorrect}) {
      const bool open = old->IsPopupVisible(k);
      current_->PlacePopup(k, old->PopupPos(k));
      old->ShowPopup(k, false);
      current_->ShowPopup(k, open);
    }
  }
  // Runs even when the pair has not changed, so the controls are always bound to current_ on
  // return.
  BindHeadPanels(current_);
}
