/*
 * Runs the sub-bottom profiler window, which shows one dual-channel head as two scrolling plots,
 * LF and HF. Lines from the node reach SidescanClientData, which splits them by channel, feeds the
 * plots and echo plotters and shows the altitude; as the plots scroll, Scroll composes the
 * recorder's raster. Auxiliary text takes its own path through SidescanClientAux to the read-out,
 * the system-wide values and the INS node. The constructor creates the node before the controls
 * bound to it and loads the stored values, while LoadSettings later reopens the popups. Pixel
 * layout goes through ArrangeDisplays, and range units through kUnitFactor.
 */
#include "instruments/subbottom/SBProfilerForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/base/Bytes.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/ImgPanel.h"
#include "core/widgets/LED.h"
#include "heads/controls/HeadControls.h"
#include "heads/controls/HeadToolbar.h"
#include "heads/dialogs/CfgDialogs.h"
#include "instruments/controls/SonarEchoPlotter.h"
#include "instruments/controls/VerticalScale.h"
#include "instruments/sidescan/PopupSidescanFactory.h"
#include "instruments/sidescan/SidePlot.h"
#include "instruments/sidescan/SidescanPrinter.h"
#include "instruments/subbottom/PopupSBProfilerAppSetup.h"
#include "logging/CompassProcessor.h"
#include "logging/Logger.h"
#include "logging/SensorPublish.h"
#include "platform/Trace.h"
#include "sonar/node/ConSidescan.h"

#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Display units per metre, indexed by the node's RangeUnits(). Metres are multiplied by the factor
// and displayed values divided by it: 10 m at index 1 reads 32.808. The index comes from the
// head's settings, so each user clamps it to 0..3 first.
constexpr double kUnitFactor[4] = {1.0, 3.2808399, 0.5468066, 1.0936133};
// Bit 7 of a line's Controls word, set when a line that was not split belongs to HF.
constexpr uint16_t kChan2 = 1u << 7;
// Entries of the two pop-up menus.
const std::vector<const char *> kLFItems = {"LF Cursor",     "LF Display",       "Setup", "SBP Setup", "Plotter",
                                            "Configuration", "Application Setup"};
// The captions in both lists are keys as well as text: CreateMenus picks the action by caption and
// PopupMenuPopup finds the entry by it, so a changed caption must change there too. Their order
// matters as well, because the stored "PopupMenuVisibility" list refers to entries by position.
const std::vector<const char *> kHFItems = {"HF Cursor", "HF Display"};

} // namespace

// The order counts: the node exists before CreateControls binds the spin panels and colour bars to
// it, the callbacks are set once the widgets they touch exist, and the settings are loaded before
// the node is made active.
TbaSBProfilerForm::TbaSBProfilerForm(const TAppFormArgs &args, const TSBProfilerFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Sub-Bottom Profiler"));
  TRegistryCtrl *reg = args.settings;
  SetWindowSettings(reg);
  colours_ = new TSonCols(this);
  node_ = new TConSidescan(this);
  node_->SetConnection(context_.Connection);
  node_->SetTimeNow(context_.TimeNow);
  node_->SetTimerList(context_.TimerList);
  node_->SetAutoGetData(true);
  node_->PopupFactory = MakeSidescanPopup;
  node_->CfgDialogFactory = MakeUserCfgDialog;
  // Without a settings store the recorder library name is empty.
  printer_ = new TSidescanPrinter(this, reg ? reg->ReadString(TSidescanPrinter::kPrintSection, "RecorderLibrary", "")
                                            : std::string());
  masterLED_ = new TLED(this);
  masterLED_->setObjectName(QStringLiteral("MasterLED"));
  // The client is created here but joins the timer list and is enabled at the end of the
  // constructor, when the read-out it hides exists.
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;
  CreateControls();
  CreateMenus();

  node_->OnData = [this](TConHead *s, TNodes n, const TConMsg &m) { SidescanClientData(s, n, m); };
  node_->OnParams = [this](TConHead *, TNodes) { UpdateScales(); };
  node_->OnGain = [this](TConHead *, TNodes) { UpdateSplitterGates(); };
  node_->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) {
    const std::string text = "Version From Head " + std::to_string(n);
    DoAppMessage(QString::fromStdString(text));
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
  masterLED_->OnClick = [this](QObject *) { MasterLEDClick(); };
  node_->OnPauseChanged = [this](TConHead *) { ShowPauseLamp(masterLED_, node_->Paused()); };
  // The scheme is stored as soon as it changes, because SaveSettings does not write it.
  colours_->OnChanged = [this](QObject *) {
    if (TRegistryCtrl *r = WindowSettings(); r && HasRegPath())
      r->WriteInteger(RegPath(), "ColourScheme", colours_->CurrentScheme());
  };

  // 1. The node's settings live under the window's head key.
  node_->SetKey(HeadKey());
  // The node has a key of its own, separate from the window's path, so SaveSettings has to save
  // both the node's settings and its form settings.
  node_->SetRegCtrl(reg);
  // 2. Both channel replies carry the line's sections, neither gets the
  // alternate-line bit, and their bearings stay as the window set them.
  splitter_.SectionsToBoth = true;
  splitter_.NoPingPong = true;
  splitter_.FixedBearings = false;
  // 3. The node's plot and the recorder's are the LF plot.
  node_->OwnerControl = plot_[LF];
  printer_->SetPlotter(plot_[LF]);
  // 4.
  panYerk_->setVisible(context_.WindowCount && context_.WindowCount() > 1);
  ipAltitude_->SetCaption(QStringLiteral("Altitude N/A"));
  compass_ = std::make_unique<TCompassProcessor>();
  // 5.
  LoadWindowSettings();
  for (TSidePlot *p : plot_) p->Loaded();
  for (THeadColBar *bar : colBar_) bar->Loaded();
  node_->SetActive(true);
  node_->SetDualChannel(true);
  for (TSidePlot *p : plot_) p->SetScaleMSecsOn(true);
  // Fills the splitter's gates once by hand; after this they follow the node's OnGain.
  UpdateSplitterGates();
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
  // Needed here because LoadWindowSettings sets showHF_ directly, without going through SetShowHF
  // and its layout pass.
  ArrangeDisplays();
}

// The timer client goes first, so no tick arrives while the window is being taken down. Data and
// pause callbacks are cut before the node is made inactive, since they reach into the plots and
// the lamp. The node is deleted here by hand; left to the parent's clean-up, it would outlive this
// class's own members.
TbaSBProfilerForm::~TbaSBProfilerForm() {
  ReleaseTimerClient(timerList_, timerClient_);
  node_->OnData = nullptr;
  node_->OnPauseChanged = nullptr;
  node_->SetActive(false);
  node_->PopupFactory = nullptr;
  delete node_;
  // ArrangeDisplays tests for this null before it passes the plot height on.
  node_ = nullptr;
  if (appSetupForm_) delete appSetupForm_.data();
}

// The globals handed in with the context win over the process-wide ones. The result can still be
// null, so each caller tests it.
TConGlobals *TbaSBProfilerForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

// ---------------------------------------------------------------------------
// Controls

void TbaSBProfilerForm::CreateControls() {
  // The toolbar helper is a local object: the widgets wanted later are copied into members, and
  // the spin lambda, which holds it by reference, must not leave this method. The menu callback
  // looks up popupMenu_ when it runs, since CreateMenus has not filled it yet.
  THeadToolbar bar(this, masterLED_, [this] { popupMenu_[LF]->popup(QCursor::pos()); });
  tbMain_ = bar.Bar;
  SetPopupToolBar(tbMain_);
  sbSetup_ = bar.Setup;
  TFlowRow *row = bar.Row;
  auto spin = [&bar](const char *name, const char *hint, const char *param, const char *format) {
    return bar.Spin(name, hint, param, format);
  };
  spGainLF_ = spin("spGainLF", "LF Gain", "Gain0", "%d%%");
  spAdLowLF_ = spin("spAdLowLF", "LF Sensitivity", "Sensitivity0", "%ddB");
  spDynRangeLF_ = spin("spDynRangeLF", "LF Dynamic Range", "DynRange0", "%ddB");
  spRange_ = spin("spRange", "Range", "RangeIdx", "%dM");
  // The same factor of 0.1 that UpdateScales puts on the node's RangeScale().
  spRange_->DispProp->SetScale(0.1f);
  hflf_ = new QToolButton(tbMain_);
  hflf_->setObjectName(QStringLiteral("HFLFToolButton"));
  hflf_->setText(QStringLiteral("LF"));
  connect(hflf_, &QToolButton::clicked, this, [this] { SetShowHF(!showHF_); });
  row->addWidget(hflf_);
  spGainHF_ = spin("spGainHF", "HF Gain", "Gain1", "%d%%");
  spAdLowHF_ = spin("spAdLowHF", "HF Sensitivity", "Sensitivity1", "%ddB");
  spDynRangeHF_ = spin("spDynRangeHF", "HF Dynamic Range", "DynRange1", "%ddB");
  spins_ = {spGainLF_, spAdLowLF_, spDynRangeLF_, spRange_, spGainHF_, spAdLowHF_, spDynRangeHF_};
  // Binding to the node is what links a panel to its named parameter, so a new spin panel must
  // also be added to spins_. That list also drives enabling in SidescanClientMaster and the
  // highlight.
  for (THeadSpinPanel *p : spins_) p->DispProp->SetControl(node_);
  // The hand controller's names for the two keys.
  panYerk_ =
      MakeYerkKeyPanel(this, tbMain_, QStringLiteral("panYerk"),
                       {TYerkKey{"panYerkF1", kYerkCycleKey.Caption, kYerkCycleKey.Hint, kYerkCycleKey.Code},
                        TYerkKey{"panYerkF2", kYerkExpandKey.Caption, kYerkExpandKey.Hint, kYerkExpandKey.Code}});
  row->addWidget(panYerk_);
  ipAltitude_ = new TImgPanel(tbMain_);
  ipAltitude_->setObjectName(QStringLiteral("ipAltitude"));
  ipAltitude_->setToolTip(QStringLiteral("Altitude"));
  ipAltitude_->setMinimumSize(120, 20);
  row->addWidget(ipAltitude_);
  ipAuxData_ = new TImgPanel(tbMain_);
  ipAuxData_->setObjectName(QStringLiteral("ipAuxData"));
  ipAuxData_->setMinimumSize(80, 20);
  ipAuxData_->hide();
  row->addWidget(ipAuxData_);

  // One pass builds a whole channel: box, colour bar, plot, scale and echo plotter. HF takes the
  // parameters that end in 1 and LF those that end in 0, as the spin panels do.
  for (int ch : {HF, LF}) {
    const bool hf = ch == HF;
    QGroupBox *box = new QGroupBox(hf ? QStringLiteral("HF Data Display") : QStringLiteral(" LF Data Display "), this);
    box->setObjectName(hf ? QStringLiteral("gb_DisplayHF") : QStringLiteral("gb_DisplayLF"));
    auto *lay = new QHBoxLayout(box);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(1);
    auto *bar = new THeadColBar(box);
    bar->setObjectName(hf ? QStringLiteral("ColBar_HF") : QStringLiteral("ColBar_LF"));
    bar->setFixedWidth(8);
    bar->SetTimerList(context_.TimerList);
    bar->SetAutoMode(true);
    bar->SetAutoBase(false);
    bar->AdLowProp->SetIntParam(hf ? "AdLow1" : "AdLow0");
    bar->AdSpanProp->SetIntParam(hf ? "AdSpan1" : "AdSpan0");
    bar->AdLowProp->SetControl(node_);
    bar->AdSpanProp->SetControl(node_);
    bar->SetColours(colours_);
    auto *plot = new TSidePlot(box);
    plot->setObjectName(hf ? QStringLiteral("SidePlot_HF") : QStringLiteral("SidePlot_LF"));
    plot->SetColours(colours_);
    plot->SetChannel(ch);
    // Each plot shows its channel as a single side, which is why the cursor range below is used
    // without its sign.
    plot->SetSingleChan(true);
    plot->SetScrollMode(spsmScrollLeft);
    plot->SetGridOn(true);
    plot->SetNGrid(4);
    plot->SetRangeLabelsOn(false);
    plot->SetNDetectsToPlot(0);
    plot->SetEventOn(false);
    plot->SetColBarL(bar);
    auto *scale = new TVerticalScale(box);
    scale->setObjectName(hf ? QStringLiteral("vsHF") : QStringLiteral("vsLF"));
    // 44 pixels, or room for the widest label this font needs ("200ms").
    scale->setFixedWidth(
        std::max(44, scale->LabelX() + scale->fontMetrics().horizontalAdvance(QStringLiteral("000ms")) + 2));
    scale->setToolTip(QStringLiteral("Range to Target"));
    scale->SetCursorOn(true);
    auto *echo = new TSonarEchoPlotter(box);
    echo->setObjectName(hf ? QStringLiteral("EchoPlot_HF") : QStringLiteral("EchoPlot_LF"));
    echo->setFixedWidth(32);
    // Starts hidden; SetShowEchoPlotHF and SetShowEchoPlotLF decide once the settings are read.
    echo->hide();
    lay->addWidget(bar);
    lay->addWidget(plot, 1);
    lay->addWidget(scale);
    lay->addWidget(echo);
    // Each plot has half the window: its popups open on the window, where
    // they show whole.
    plot->OnMakePopup = [this](TSidePlot *p, TSidePlotPopup kind) { return MakeSidePlotPopup(p, kind, this); };
    // The recorder has no clock of its own here: its lines are made as the plots scroll.
    plot->OnScroll = [this, ch](TSidePlot *) { Scroll(ch); };
    plot->OnDisplayAsMsecs = [this](TSidePlot *) { UpdateScales(); };
    // Puts the plot's cursor on the vertical scale in the unit the scale shows. With a range of
    // -15 m the scale gets 20 when it shows milliseconds at 1500 m/s, or 49.2 with unit index 1.
    plot->OnCursor = [this, ch](TSidePlot *p, TDateTime, double range) {
      const int unit = std::clamp(node_->RangeUnits(), 0, 3);
      scale_[size_t(ch)]->SetCursorPos(p->DisplayScaleAsMsecs() ? RangeToMsecs(std::fabs(range))
                                                                : std::fabs(range) * kUnitFactor[unit]);
    };
    // The right button opens the menu of the plot that was clicked; ch is captured by value
    // because the loop variable is gone by then.
    plot->OnMouseDown = [this, ch](TSidePlot *p, Qt::MouseButton b, QPoint at) {
      if (b == Qt::RightButton) popupMenu_[size_t(ch)]->popup(p->mapToGlobal(at));
    };
    // The callbacks above index these arrays by channel, so every part must be stored before the
    // node delivers its first line.
    box_[size_t(ch)] = box;
    colBar_[size_t(ch)] = bar;
    plot_[size_t(ch)] = plot;
    scale_[size_t(ch)] = scale;
    echo_[size_t(ch)] = echo;
  }
}

void TbaSBProfilerForm::CreateMenus() {
  for (int ch : {LF, HF}) {
    QMenu *menu = new QMenu(this);
    menu->setObjectName(ch == LF ? QStringLiteral("LFPopupMenu") : QStringLiteral("HFPopupMenu"));
    for (const char *caption : ch == LF ? kLFItems : kHFItems) {
      QAction *a = menu->addAction(QString::fromLatin1(caption));
      // Qt flips the mark of a checkable action as it is triggered, whether or not the popup
      // really opened. PopupMenuPopup puts the true state back each time a menu is about to show.
      a->setCheckable(true);
      const std::string c = caption;
      // At most one caption matches. A caption without a line here gives a menu entry that does
      // nothing.
      connect(a, &QAction::triggered, this, [this, c] {
        if (c == "LF Cursor") plot_[LF]->ToggleCursorForm();
        if (c == "HF Cursor") plot_[HF]->ToggleCursorForm();
        if (c == "LF Display") plot_[LF]->ToggleDisplayForm();
        if (c == "HF Display") plot_[HF]->ToggleDisplayForm();
        if (c == "Setup") node_->ToggleSetupForm();
        if (c == "SBP Setup") node_->ToggleSBPSetupForm();
        if (c == "Plotter") printer_->TogglePrinterForm();
        if (c == "Configuration") node_->ToggleConfigForm();
        if (c == "Application Setup") ToggleAppSetupForm();
      });
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    popupMenu_[size_t(ch)] = menu;
  }
  containerMenu_ = new QMenu(QStringLiteral("Sub-Bottom Profiler"), this);
  containerMenu_->setObjectName(QStringLiteral("ContainerMenu"));
  containerMenu_->setProperty("GroupIndex", kOwnMenuGroup);
  coloursMenu_ = containerMenu_->addMenu(QStringLiteral("Colours"));
  connect(containerMenu_->addAction(QStringLiteral("Colour Setup")), &QAction::triggered, this,
          [this] { colours_->ShowEditor(); });
  // The scheme list is built again each time the menu opens, so it matches the schemes the palette
  // has at that moment. Each item carries its scheme index as data, and the marks are set again
  // after a choice.
  connect(containerMenu_, &QMenu::aboutToShow, this, [this] {
    colours_->BuildSchemeMenu(this, coloursMenu_, [this](QObject *item) {
      if (auto *a = qobject_cast<QAction *>(item)) SelectColourScheme(a->data().toInt());
      colours_->CheckSchemeMenu(coloursMenu_);
    });
  });
  SetOwnMenus({containerMenu_});
}

// Returns null when the channel's menu has no such caption. PopupMenuPopup depends on that,
// because it tries every caption on both menus.
QAction *TbaSBProfilerForm::MenuItem(int ch, const char *caption) const {
  for (QAction *a : popupMenu_[size_t(ch)]->actions())
    if (a->text() == QLatin1String(caption)) return a;
  return nullptr;
}

void TbaSBProfilerForm::PopupMenuPopup() {
  struct TState {
    const char *Caption;
    bool Checked, Visible;
  };
  // Read from the plots, node and recorder each time, so popups closed from their own buttons and
  // switches changed in App Setup show up without any notice to the menu.
  const TState states[] = {
      {"LF Cursor", plot_[LF]->IsCursorFormVisible(), plot_[LF]->PopupEnabled(TSidePlotPopup::Cursor)},
      {"HF Cursor", plot_[HF]->IsCursorFormVisible(), plot_[HF]->PopupEnabled(TSidePlotPopup::Cursor)},
      {"LF Display", plot_[LF]->IsDisplayFormVisible(), plot_[LF]->PopupEnabled(TSidePlotPopup::Display)},
      {"HF Display", plot_[HF]->IsDisplayFormVisible(), plot_[HF]->PopupEnabled(TSidePlotPopup::Display)},
      {"Plotter", printer_->IsPrinterFormVisible(), printer_->PrinterFormEnable()},
      {"Setup", node_->IsSetupFormVisible(), node_->PopupEnable[size_t(TSonarPopupKind::Setup)]},
      {"SBP Setup", node_->IsSBPSetupFormVisible(), node_->PopupEnable[size_t(TSonarPopupKind::SBPSetup)]},
      {"Configuration", node_->IsConfigFormVisible(), node_->PopupEnable[size_t(TSonarPopupKind::Config)]},
      {"Application Setup", IsAppSetupFormVisible(), AppSetupEnable()}};
  // An entry the operator's "PopupMenuVisibility" hides stays hidden.
  for (int ch : {LF, HF}) {
    const QList<QAction *> items = popupMenu_[size_t(ch)]->actions();
    const std::vector<bool> &operatorShows = menuVisibility_[size_t(ch)];
    for (const TState &s : states)
      if (QAction *a = MenuItem(ch, s.Caption)) {
        // The entry's place in the menu selects the operator's flag. An entry past the end of the
        // list counts as shown: with "1,0" the LF menu hides "LF Display" and leaves the rest to
        // their own switches.
        const auto at = size_t(items.indexOf(a));
        a->setChecked(s.Checked);
        a->setVisible(s.Visible && (at >= operatorShows.size() || operatorShows[at]));
      }
  }
}

// Turns a comma-separated list into flags by position: 0 hides, and any other number or an
// unreadable entry shows, so "1,0,x" gives show, hide, show. An empty list gives no flags, which
// hides nothing.
std::vector<bool> TbaSBProfilerForm::MenuVisibility(const std::string &list) {
  std::vector<bool> shows;
  if (list.empty()) return shows;
  for (const std::string &entry : SplitCommaText(list)) shows.push_back(StrToIntDef(entry, 1) != 0);
  return shows;
}

void TbaSBProfilerForm::ApplyMenuVisibility(QMenu *menu, const std::string &list) {
  const std::vector<bool> shows = MenuVisibility(list);
  const QList<QAction *> items = menu->actions();
  // Stops at the shorter of list and menu, so surplus flags are ignored and entries without a flag
  // keep their state.
  for (size_t i = 0; i < shows.size() && i < size_t(items.size()); ++i) items[qsizetype(i)]->setVisible(shows[i]);
}

// Service mode opens the entry whatever the stored switch says, so the popup can be reached even
// when the operator's settings forbid it.
bool TbaSBProfilerForm::AppSetupEnable() const {
  const TConGlobals *g = Globals();
  return appSetupEnable_ || (g && g->ServiceMode());
}

bool TbaSBProfilerForm::IsAppSetupFormVisible() const { return appSetupForm_ != nullptr; }
TfrmPopupSBProfilerAppSetup *TbaSBProfilerForm::AppSetupForm() const { return appSetupForm_; }

// Showing an open popup again does nothing, so there is at most one. Its position lives in
// appSetupPos_, handed over by address and stored by SaveSettings.
void TbaSBProfilerForm::SetAppSetupFormVisible(bool show) {
  if (show) {
    if (!appSetupForm_) TfrmPopup::ShowPopup(this, plot_[LF], &appSetupPos_, appSetupForm_);
  } else {
    TfrmPopup::Dismiss(appSetupForm_);
  }
}

void TbaSBProfilerForm::SetShowHints(bool on) {
  showHints_ = on;
  for (QWidget *w : findChildren<QWidget *>()) w->setToolTipDuration(on ? -1 : 0);
}

// Changes the display only: HF lines are still added to the hidden plot, but Scroll leaves them
// off the recorder.
void TbaSBProfilerForm::SetShowHF(bool on) {
  showHF_ = on;
  hflf_->setText(on ? QStringLiteral("HF") : QStringLiteral("LF"));
  ArrangeDisplays();
}

void TbaSBProfilerForm::SetShowEchoPlotHF(bool on) {
  showEcho_[HF] = on;
  echo_[HF]->setVisible(on);
}

void TbaSBProfilerForm::SetShowEchoPlotLF(bool on) {
  showEcho_[LF] = on;
  echo_[LF]->setVisible(on);
}

// ---------------------------------------------------------------------------
// Settings

void TbaSBProfilerForm::LoadWindowSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // Without a store or a path the window keeps the values it was constructed with.
  if (!reg || !HasRegPath()) return;
  const std::string s = RegPath();
  // The stored scheme index goes to the palette together with the store, and a missing value means
  // scheme 0.
  colours_->AttachRegistry(reg, reg->ReadInteger(s, "ColourScheme", 0));
  node_->LoadFormSettings(reg, s);
  plot_[LF]->LoadSettings(reg, s + "\\LF");
  plot_[HF]->LoadSettings(reg, s + "\\HF");
  // The plots' kind is the window's, whatever their settings hold.
  for (TSidePlot *p : plot_) p->SetEventOn(false);
  printer_->LoadSettings(reg, s);
  printer_->LoadPrintSettings(reg);
  // These flags go straight into the members; the setters further down and ArrangeDisplays bring
  // the widgets into line.
  showHF_ = reg->ReadBool(s, "ShowHF", false);
  showEcho_[HF] = reg->ReadBool(s, "ShowEchoPlotHF", true);
  showEcho_[LF] = reg->ReadBool(s, "ShowEchoPlotLF", true);
  SBPIsGlobalAltimeter = reg->ReadBool(s, "SBPIsGlobalAltimeter", false);
  SubCompassIsGlobal = reg->ReadBool(s, "SubCompassIsGlobal", false);
  AttitudeIsGlobal = reg->ReadBool(s, "AttitudeIsGlobal", false);
  CTDIsGlobal = reg->ReadBool(s, "CTDIsGlobal", false);
  AltitudeIsGlobal = reg->ReadBool(s, "AltitudeIsGlobal", false);
  SetShowHints(reg->ReadBool(s, "ShowHints", true));
  for (int ch : {LF, HF}) {
    const std::string list = reg->ReadString(s + (ch == LF ? "\\LF" : "\\HF"), "PopupMenuVisibility", "");
    // The list is applied to the menu now and also kept, because PopupMenuPopup works out each
    // entry's visibility afresh and would otherwise lose it.
    ApplyMenuVisibility(popupMenu_[size_t(ch)], list);
    menuVisibility_[size_t(ch)] = MenuVisibility(list);
  }
  const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{});
  appSetupPos_ = QPoint(p.X, p.Y);
  const TConGlobals *g = Globals();
  // In service mode the switch is neither read here nor written in SaveSettings, so a service
  // session leaves the operator's stored choice as it was.
  if (!(g && g->ServiceMode())) appSetupEnable_ = reg->ReadBool(s, "AppSetupFormEnable", true);
  SetShowEchoPlotHF(showEcho_[HF]);
  SetShowEchoPlotLF(showEcho_[LF]);
  hflf_->setText(showHF_ ? QStringLiteral("HF") : QStringLiteral("LF"));
  masterLED_->LoadFromRegistry(*reg, s);
  ShowPauseInForce(masterLED_, node_->Paused());
}

// Second stage of loading: the values were read by the constructor, and this reopens the popups
// that were open when the settings were saved. It must follow the constructor, since the popups
// work on the finished plots, node and recorder.
void TbaSBProfilerForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  if (reg && HasRegPath()) {
    const std::string s = RegPath();
    if (reg->ReadBool(s, "AppSetupFormVisible", false)) SetAppSetupFormVisible(true);
    node_->RestoreForms(reg, s);
    plot_[LF]->RestoreForms(reg, s + "\\LF");
    plot_[HF]->RestoreForms(reg, s + "\\HF");
    printer_->RestoreForms(reg, s);
  }
  // Lays out again with the window's size as it is after the base class has loaded its settings.
  ArrangeDisplays();
}

void TbaSBProfilerForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // During a replay nothing is stored, not even by the base class, so looking at a recording does
  // not change the settings of live work.
  if (!reg || !HasRegPath() || Replaying()) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath();
  // The first call saves under the node's own key, the next one under the window's path.
  node_->SaveSettings();
  node_->SaveFormSettings(reg, s);
  printer_->SaveSettings(reg, s);
  printer_->SavePrintSettings(reg);
  plot_[LF]->SaveSettings(reg, s + "\\LF");
  plot_[HF]->SaveSettings(reg, s + "\\HF");
  reg->WriteBool(s, "ShowEchoPlotHF", showEcho_[HF]);
  reg->WriteBool(s, "ShowEchoPlotLF", showEcho_[LF]);
  reg->WriteBool(s, "SBPIsGlobalAltimeter", SBPIsGlobalAltimeter);
  reg->WriteBool(s, "ShowHF", showHF_);
  reg->WriteBool(s, "ShowHints", showHints_);
  reg->WriteBool(s, "AppSetupFormVisible", IsAppSetupFormVisible());
  reg->WriteBool(s, "SubCompassIsGlobal", SubCompassIsGlobal);
  reg->WriteBool(s, "AttitudeIsGlobal", AttitudeIsGlobal);
  reg->WriteBool(s, "CTDIsGlobal", CTDIsGlobal);
  reg->WriteBool(s, "AltitudeIsGlobal", AltitudeIsGlobal);
  const TConGlobals *g = Globals();
  if (!(g && g->ServiceMode())) reg->WriteBool(s, "AppSetupFormEnable", appSetupEnable_);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  masterLED_->SaveToRegistry(*reg, s);
}

void TbaSBProfilerForm::SelectColourScheme(int index) {
  colours_->SelectScheme(index);
  // Stores what the palette reports as current and not the index asked for, so the setting matches
  // the scheme in force.
  if (TRegistryCtrl *reg = WindowSettings(); reg && HasRegPath())
    reg->WriteInteger(RegPath(), "ColourScheme", colours_->CurrentScheme());
}

// The names travel as one comma-separated text, and GetColourSchemeIndex gives the current
// scheme's number.
void TbaSBProfilerForm::GetColourSchemeNames(std::string &text) { text = JoinCommaText(colours_->SchemeNames()); }

int TbaSBProfilerForm::GetColourSchemeIndex() { return colours_->CurrentScheme(); }

// ---------------------------------------------------------------------------
// Lines

void TbaSBProfilerForm::SidescanClientData(TConHead *, TNodes, const TConMsg &msg) {
  // Lit for any line that arrives, even one too short to be drawn.
  masterLED_->SetLit(true);
  // Both channels are shown as one side: the bearing goes into a copy of
  // the line, and only into a line long enough to hold it.
  TConMsg work = msg;
  // The bearing takes two bytes, so a line must reach two past its offset; a shorter one is
  // dropped before the write.
  if (work.Size() < reply::Bearing + 2) return;
  StoreLE<uint16_t>(work.MutableBytes(), reply::Bearing, 4800);
  // A line that splits gives one reply per channel. One that does not, but which the decoder
  // accepts, belongs to a single channel and goes to the plot its Controls bit names.
  if (splitter_.Split(work)) {
    const TConMsg *lf = splitter_.GetChannelReply(LF);
    const TConMsg *hf = splitter_.GetChannelReply(HF);
    // HF goes first because Scroll prints when LF scrolls: by then the HF half of the raster must
    // hold this line, or the recorder would pair each LF line with the HF line before it.
    plot_[HF]->AddLine(*hf);
    plot_[LF]->AddLine(*lf);
    echo_[HF]->PlotEcho(*hf);
    echo_[LF]->PlotEcho(*lf);
  } else if (node_->Decoder.Valid) {
    const int ch = (GetLE<uint16_t>(work.Bytes(), reply::Controls) & kChan2) ? HF : LF;
    plot_[size_t(ch)]->AddLine(work);
    echo_[size_t(ch)]->PlotEcho(work);
  } else {
    return; // not a line the decoder takes: the altitude stays as it was
  }
  TSonarProcessor &d = node_->Decoder;
  // A range of 0 stands for no altitude, which covers both a line the decoder rejects and one
  // without a bottom found.
  const double a = d.Valid ? d.TimeRange : 0;
  if (a == 0) {
    ipAltitude_->SetCaption(QStringLiteral("Altitude N/A"));
    return;
  }
  const int unit = std::clamp(node_->RangeUnits(), 0, 3);
  // The offset is divided by 1000 to join a range in metres, and the sum is then converted. A
  // range of 12.5 with an offset of 250 makes 12.75 m, or 41.83 with unit index 1.
  const double v = (a + node_->ParamAltOffset() / 1000.0) * kUnitFactor[unit];
  // Keeps about four significant figures: 9.5 shows as 9.500, 41.83 as it stands and 120 as 120.0.
  // The absolute value is used because a negative offset can take the sum below zero.
  const int decimals = std::fabs(v) < 10 ? 3 : std::fabs(v) >= 100 ? 1 : 2;
  ipAltitude_->SetCaption(QString::fromStdString("Altitude " + FormatFixed(v, decimals) + UnitName(unit)));
  // The system-wide altitude stays in metres with the offset included, whatever unit the caption
  // shows.
  if (SBPIsGlobalAltimeter)
    if (TConGlobals *g = Globals()) g->SetAltitude(node_->ParamAltOffset() / 1000.0 + a);
}

void TbaSBProfilerForm::Scroll(int ch) {
  // Called for each scroll of either plot. With HF shown the raster is shared, so a length of 1000
  // gives LF 500 from position 0 and HF 500 from position 500; with HF hidden LF takes all of it.
  // LF alone prints, so one printed line comes from one pair of scrolls.
  if (!printer_->Enabled()) return;
  const int w = printer_->RasterLength();
  if (ch == LF) {
    const int n = showHF_ ? w / 2 : w;
    plot_[LF]->BuildPrintLine(printer_->RasterBuffer(), 0, n, true);
    printer_->PrintLine();
  } else if (showHF_) {
    plot_[HF]->BuildPrintLine(printer_->RasterBuffer(), w / 2, w / 2, true);
  }
}

// The splitter works with its own copies of each channel's low level and span, so they must be
// copied again whenever the node's gain settings change.
void TbaSBProfilerForm::UpdateSplitterGates() {
  for (int ch = 0; ch < 2; ++ch) {
    splitter_.AdLow[size_t(ch)] = node_->AdLow(ch);
    splitter_.AdSpan[size_t(ch)] = node_->AdSpan(ch);
  }
}

// Two-way travel time, hence the factor 2: 15 m at 1500 m/s is 20 ms. Without globals, or with a
// sound speed that is not above zero, 1500 stands in, which also keeps the division from failing.
double TbaSBProfilerForm::RangeToMsecs(double metres) const {
  const TConGlobals *g = Globals();
  const double vos = g && g->VOS() > 0 ? g->VOS() : 1500;
  return metres * 1000 * 2 / vos;
}

void TbaSBProfilerForm::UpdateScales() {
  const int unit = std::clamp(node_->RangeUnits(), 0, 3);
  // The node gives the range in tenths of the current unit, so it has to be turned back into
  // metres before the time is worked out. A RangeScale() of 500 at unit index 1 is 50.0, or 15.24
  // m, which is 20.32 ms at 1500 m/s.
  const double r = node_->RangeScale() * 0.1;
  for (int ch : {LF, HF}) {
    TVerticalScale *s = scale_[size_t(ch)];
    if (plot_[size_t(ch)]->DisplayScaleAsMsecs()) {
      s->SetSuffix(QStringLiteral("ms"));
      s->SetSpanValue(RangeToMsecs(r / kUnitFactor[unit]));
    } else {
      s->SetSuffix(QString::fromLatin1(UnitName(unit)));
      s->SetSpanValue(r);
    }
  }
  scale_[LF]->setToolTip(plot_[LF]->DisplayScaleAsMsecs() ? QStringLiteral("Two-Way Travel Time")
                                                          : QStringLiteral("Range To Target"));
}

// ---------------------------------------------------------------------------
// Aux data

std::vector<TConMsg> TbaSBProfilerForm::InsFrameParts(const std::string &text, TNodes sbpNode, TDateTime now) {
  // A part's number shares its byte with the last-part bit, and 255 aborts:
  // a text of more parts than that cannot be numbered, and half a frame is
  // of no use to the INS link, so it goes nowhere.
  if (text.size() > kInsMaxParts * kInsPart) {
    // The empty result makes the send loop in SidescanClientAux do nothing; the trace keeps the
    // size for whoever looks for the lost frame.
    platform::Trace("SBP aux INS frame of " + std::to_string(text.size()) + " bytes not passed on");
    return {};
  }
  return InsAuxParts(text, sbpNode, now);
}

// Every call starts the countdown again, so the read-out disappears kAuxSeconds ticks after the
// last reading, not after the first.
void TbaSBProfilerForm::ShowAux(const QString &text) {
  ipAuxData_->SetCaption(text);
  ipAuxData_->show();
  auxCountdown_ = kAuxSeconds;
}

void TbaSBProfilerForm::SidescanClientAux(TConHead *, TNodes node, const std::string &text) {
  // The relay gets at most the first 255 characters; the compass parser and the INS frame below
  // use the whole text.
  RelayAuxData(node, text.substr(0, 255));
  // The readings come from the node's own decoder, not from the text passed in.
  const TAuxDataRec &aux = node_->AuxProc.Data;
  const int unit = std::clamp(node_->RangeUnits(), 0, 3);
  TConGlobals *g = Globals();
  // The tests run in turn and share one read-out, so the last reading present wins: a line with
  // altitude and heading shows the heading.
  if (aux.Altitude.Present)
    ShowAux(QString::fromStdString(FormatFixed(aux.Altitude.Value * kUnitFactor[unit], 3) + UnitName(unit)));
  // A "CTA" reading (the reader keeps it as turns), as it came, no unit.
  if (aux.Turns.Present) ShowAux(QString::fromStdString(FormatFixed(aux.Turns.Value, 2)));
  // A pressure is shown as depth, and the conversion needs the globals; without them it is not
  // shown.
  if (aux.Pressure.Present && g)
    ShowAux(QString::fromStdString(FormatFixed(g->PressureToDepth(aux.Pressure.Value) * kUnitFactor[unit], 2) +
                                   UnitName(unit)));
  if (aux.Heading.Present) ShowAux(QString::fromStdString(FormatFixed(aux.Heading.Value, 1)) + QChar(0xB0));
  // A line with nothing to show hides the read-out; a "CTA" reading is
  // something to show, and stays for its ten seconds.
  if (!aux.Altitude.Present && !aux.Turns.Present && !aux.Heading.Present && !aux.Pressure.Present &&
      !node_->LastAuxWasCompass)
    ipAuxData_->hide();
  if (g) {
    // One parse serves both switches, and it is skipped when neither wants it.
    if (SubCompassIsGlobal || AttitudeIsGlobal) {
      compass_->ProcessString(text, true, node_->AuxProc.MsgTime);
      if (SubCompassIsGlobal) g->SetSubCompass(compass_->Rec);
      if (AttitudeIsGlobal) {
        g->AttitudeFromCompass(compass_->Rec);
        if (compass_->ZephAttSenScaled()) g->SetDQDepth(compass_->GetZephAttSenScaledValue());
      }
    }
    if (CTDIsGlobal) PublishCTDSet(node_->AuxProc.CTD(), *g);
    // Sets the same system altitude as SidescanClientData does with SBPIsGlobalAltimeter on. With
    // both switches on, the later of the two stands.
    if (AltitudeIsGlobal && aux.Altitude.Present) g->SetAltitude(aux.Altitude.Value);
  }
  // Attitude packets alone go on to the INS node, and only while this node is active and has a
  // connection. The parts are sent in the order InsFrameParts numbered them.
  if (node_->LastAuxWasAttitudePacket && node_->Connection() && node_->Active())
    for (const TConMsg &m : InsFrameParts(text, node_->Node(), node_->CurrentTime()))
      node_->Connection()->Send(node_, kInsNode, m, false);
}

void TbaSBProfilerForm::TimerClientTimer() {
  // The first test keeps the counter at zero between readings, so the panel is hidden once, on the
  // tick that takes the counter from 1 to 0.
  if (auxCountdown_ > 0 && --auxCountdown_ == 0) ipAuxData_->hide();
}

// ---------------------------------------------------------------------------
// Head events and keys

void TbaSBProfilerForm::SidescanClientMaster(TConHead *, TNodes node) {
  // Events about another node leave the lamp and the panels alone. The spin panels work only while
  // this node is master.
  if (node != node_->Node()) return;
  ShowMasterLamp(masterLED_, node_->IsMaster(), node_->Paused());
  for (THeadSpinPanel *p : spins_) p->setEnabled(node_->IsMaster());
}

void TbaSBProfilerForm::SidescanClientUnitChange() {
  // Replaces the "%dM" format given in CreateControls, so the range panel names the unit in use.
  spRange_->DispProp->SetFormat(std::string("%d") + UnitName(std::clamp(node_->RangeUnits(), 0, 3)));
  spRange_->DispProp->SetControl(node_);
}

// Only flips the node's pause; the lamp follows through OnPauseChanged, so it also shows a pause
// set from elsewhere.
void TbaSBProfilerForm::MasterLEDClick() { node_->SetPaused(!node_->Paused()); }

void TbaSBProfilerForm::HandleControlKey(char code, int value) {
  TBasicAppForm::HandleControlKey(code, value);
  // isHidden asks whether the panel itself was hidden, while isVisible would also be false when
  // the whole window is not showing.
  if ((code == 9 || code == 10) && panYerk_->isHidden()) {
    panYerk_->show();
    panYerk_->setProperty("Tag", 3);
  }
}

void TbaSBProfilerForm::Activated() {
  for (THeadSpinPanel *p : spins_) p->SetHighlight(true);
}

void TbaSBProfilerForm::Deactivated() {
  for (THeadSpinPanel *p : spins_) p->SetHighlight(false);
}

// ---------------------------------------------------------------------------
// Layout

void TbaSBProfilerForm::ArrangeDisplays() {
  // The HF panels are shown or hidden before Place works on the toolbar, so it sees the buttons
  // that will really be there.
  for (THeadSpinPanel *p : {spGainHF_, spAdLowHF_, spDynRangeHF_}) p->setVisible(showHF_);
  const int top = THeadToolbar::Place(tbMain_, width());
  // A window shorter than its toolbar gives 0 and not a negative height.
  const int h = std::max(0, height() - top);
  // HF takes the upper half rounded down and LF the rest, so no pixel row is left over: with 801
  // rows HF gets 400 and LF 401.
  box_[HF]->setGeometry(0, top, width(), h / 2);
  box_[HF]->setVisible(showHF_);
  if (showHF_)
    box_[LF]->setGeometry(0, top + h / 2, width(), h - h / 2);
  else
    box_[LF]->setGeometry(0, top, width(), h);
  // Asks the node for as many bins as the LF plot has pixel rows, with 2 as the least so that a
  // collapsed plot does not ask for none. This is why every layout change has to pass through
  // here.
  if (node_) node_->SetPlotBins(std::max(2, plot_[LF]->height()));
}

void TbaSBProfilerForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  ArrangeDisplays();
}
