/*
 * Shows a bathy node's readings as value panels, sensor lamps and two chart traces, and passes
 * them on to the global values. A record from the node runs BatClientBathyData, which shows live
 * values first and falls back to stored or global ones; the Global handlers step in for a quantity
 * the node has no valid value of. Both refill fresh_, which the timer counts down until the panels
 * take the stale colour. The constructor creates controls and menus before it hooks events and
 * loads settings, and the destructor leaves the lists and the timer before it deletes the node.
 */
#include "instruments/bathy/BathyForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/LED.h"
#include "instruments/bathy/ConBathy.h"
#include "instruments/bathy/PopupBathyAppSetup.h"
#include "instruments/controls/ReplayChartTime.h"
#include "logging/Logger.h"
#include "platform/Tone.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// FormResize builds the value rows from these: a caption and its small value together take 14 + 20
// = 34 pixels.
constexpr int kBathyCaptionHeight = 14;
constexpr int kBathySmallValueHeight = 20;
constexpr int kBathyColumnGap = 2;
// Widths of the value columns.
constexpr int kBathyDepthWidth = 120, kBathyAltWidth = 120, kBathyVOSWidth = 96, kBathyDensityWidth = 96,
              kBathyCondWidth = 96;
const QStringList kBathyMenuItems = {"Setup",   "Coefficients",     "Diagnostics", "Show Profile Chart",
                                     "Offsets", "Application Setup"};

QString BathyFixed(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

} // namespace

// ---------------------------------------------------------------------------
// Value panel

TBathyValuePanel::TBathyValuePanel(QWidget *parent) : QWidget(parent) {}

// Called for every record, so it repaints only when something differs. Comparing the font colour
// as well means that an unchanged reading still gets its normal colour back after the timer has
// made it stale.
void TBathyValuePanel::SetPanel(const QString &text, const QColor &font, const QColor &bevel) {
  if (text == text_ && font == font_ && bevel == bevel_) return;
  text_ = text;
  font_ = font;
  bevel_ = bevel;
  update();
}

void TBathyValuePanel::SetFontColour(const QColor &c) {
  if (c == font_) return;
  font_ = c;
  update();
}

// The face is set apart from SetPanel, so a new reading does not disturb the alarm's blinking
// background.
void TBathyValuePanel::SetFaceColour(const QColor &c) {
  if (c == face_) return;
  face_ = c;
  update();
}

void TBathyValuePanel::SetBevelColour(const QColor &c) {
  if (c == bevel_) return;
  bevel_ = c;
  update();
}

QSize TBathyValuePanel::sizeHint() const {
  // The extra 8 and 6 pixels leave room around the text for the 2-pixel bevel and a small margin.
  return QSize(fontMetrics().horizontalAdvance(text_) + 8, fontMetrics().height() + 6);
}

void TBathyValuePanel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), face_);
  p.setPen(QPen(bevel_, 2));
  // The pen is 2 wide and centred on the rectangle's edge; moving the edge in by 1 keeps the whole
  // bevel inside the widget.
  p.drawRect(rect().adjusted(1, 1, -1, -1));
  p.setPen(font_);
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------
// Creation

TbaBathyForm::TbaBathyForm(const TAppFormArgs &args, const TBathyFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Bathy Form"));
  SetAppClass(atBathy);
  SetWindowSettings(args.settings);
  node_ = new TConBathy(this);
  node_->setObjectName(QStringLiteral("BatClient"));
  node_->SetGlobals(context_.Globals);
  node_->SetConnection(context_.Connection);
  node_->SetTimeNow(context_.TimeNow);
  node_->SetTimerList(context_.TimerList);
  // The timer client is made here but joins the list and is enabled only at the end of the
  // constructor, so no tick can reach a half-built window.
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;
  // Both calls come before the event hooks and LoadWindowSettings, which use the lamp, the buttons
  // and the menu actions created in them.
  CreateControls();
  CreateMenus();

  node_->OnBathyData = [this](TConBathy *, ByteSpan) { BatClientBathyData(); };
  node_->OnProfileLoaded = [this](QObject *) { BatClientProfileLoaded(); };
  node_->OnDisplayToggle = [this](QObject *) { BatClientDisplayToggle(); };
  node_->OnBathyUnitsChange = [this](TConBathy *, uint8_t) { BatClientBathyUnitsChange(); };
  node_->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &) {
    const std::string text = "Version From Head " + std::to_string(n);
    DoAppMessage(QString::fromStdString(text));
    // The message goes to the window in any case; the log gets it only when there is a logger and
    // its leHeadVersion event is switched on.
    if (context_.Logger && (context_.Logger->LogEvents() & leHeadVersion)) context_.Logger->LogEvent(text);
  };
  node_->OnAlive = [this](TConHead *, TNodes n, ByteSpan alive) {
    // The first byte is a status. With bit 0x40 set, the four bytes from offset 1 are read
    // little-endian as the head's IP address and added to the message.
    const uint8_t status = GetLE<uint8_t>(alive, 0);
    if (status & 0x40)
      DoAppMessage(QString::fromStdString("Alive From Head " + std::to_string(n) + " (" +
                                          TConHead::IPToStr(GetLE<uint32_t>(alive, 1)) + ")"));
    else
      DoAppMessage(QStringLiteral("Alive From Head %1").arg(n));
  };
  node_->OnBBUser = [this](TConHead *, TNodes n, ByteSpan) {
    DoAppMessage(QStringLiteral("BBUser From Head %1").arg(n));
  };
  node_->OnMaster = [this](TConHead *, TNodes n) { BatClientMaster(n); };
  MasterLED->OnClick = [this](QObject *) { ledMasterClick(); };
  node_->OnPauseChanged = [this](TConHead *) { ShowPauseLamp(MasterLED, node_->Paused()); };

  // FormCreate: the node's settings live under the window's head key.
  node_->SetRegCtrl(args.settings);
  node_->SetKey(HeadKey());
  // The settings store and the key are given to the node first, so both are in place when it is
  // switched on.
  node_->SetActive(true);
  // The keys show only when there is more than one window. Without a WindowCount callback the
  // panel stays hidden.
  YerkPanel->setVisible(context_.WindowCount && context_.WindowCount() > 1);
  depth_ = altitude_ = altitudePlus_ = 0;
  // The window opens with an empty profile marked as unsaved, the same as choosing "Start new".
  mnuBathyProfileStartClick();
  LoadWindowSettings();
  if (TConGlobals *g = Globals()) {
    // Pairs each global list with the handler it wakes. The destructor removes this window from
    // the same eight lists, so a list added here must be added there too.
    const std::pair<TNotifyList *, void (TbaBathyForm::*)()> lists[] = {
        {&g->AltitudeNotifyList, &TbaBathyForm::GlobalAltitude},
        {&g->DQDepthNotifyList, &TbaBathyForm::GlobalDQDepth},
        {&g->SalinityNotifyList, &TbaBathyForm::GlobalSalinity},
        {&g->TemperatureNotifyList, &TbaBathyForm::GlobalTemperature},
        {&g->LocalVOSNotifyList, &TbaBathyForm::GlobalLocalVOS},
        {&g->LocalDensityNotifyList, &TbaBathyForm::GlobalLocalDensity},
        {&g->MeanDensityNotifyList, &TbaBathyForm::GlobalMeanDensity},
        {&g->ConductivityNotifyList, &TbaBathyForm::GlobalConductivity}};
    // The handler is copied by an init capture: the table is gone after this block, and a
    // structured binding could not be captured by name before C++20.
    for (const auto &[list, handler] : lists) list->Add(this, [this, h = handler](QObject *) { (this->*h)(); });
  }
  // Last steps on purpose: TimerClientTimer uses the node, the panels and the lamps, all of which
  // exist and hold their settings by now.
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
  FormResize();
}

TbaBathyForm::~TbaBathyForm() {
  // Off the lists first, because each entry holds a callback into this window.
  if (TConGlobals *g = Globals())
    for (TNotifyList *l :
         {&g->AltitudeNotifyList, &g->DQDepthNotifyList, &g->SalinityNotifyList, &g->TemperatureNotifyList,
          &g->LocalVOSNotifyList, &g->LocalDensityNotifyList, &g->MeanDensityNotifyList, &g->ConductivityNotifyList})
      l->RemoveComponent(this);
  ReleaseTimerClient(timerList_, timerClient_);
  SetScreenMode(0);
  // Saved while the node, its display settings and the application setup popup still exist, since
  // all three are read for it.
  SaveSettings();
  // These handlers touch the panels and the lamp. Clearing them before the node is switched off
  // keeps anything it reports on the way down from reaching a window that is closing.
  node_->OnBathyData = nullptr;
  node_->OnMaster = nullptr;
  node_->OnPauseChanged = nullptr;
  node_->SetActive(false);
  if (appSetupForm_) delete appSetupForm_.data();
  delete node_;
  // FormResize tests node_ and returns when it is null.
  node_ = nullptr;
}

// Looked up on each call: a context without its own globals follows whatever CurrentGlobals holds
// at that moment. The result can be null, so callers test it.
TConGlobals *TbaBathyForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

void TbaBathyForm::CreateControls() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  SetPopupToolBar(ToolBar1);
  auto *row = new QHBoxLayout(ToolBar1);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(2);
  auto button = [this](QWidget *parent, const char *name, const char *caption, const char *hint) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setToolTip(QString::fromLatin1(hint));
    b->setFocusPolicy(Qt::NoFocus);
    (void)this;
    return b;
  };
  SetupBitBtn = button(ToolBar1, "SetupBitBtn", "Setup", "Setup");
  MasterLED = new TLED(ToolBar1);
  MasterLED->setObjectName(QStringLiteral("MasterLED"));
  MasterLED->SetLEDState(LED_Data);
  MasterLED->SetLEDColour(LED_Green);
  MasterLED->SetLEDTrueColour(LED_Green);
  ZoomInBitBtn = button(ToolBar1, "ZoomInBitBtn", "+", "Zoom In");
  ZoomOutBitBtn = button(ToolBar1, "ZoomOutBitBtn", "-", "Zoom Out");
  YerkPanel = MakeYerkKeyPanel(this, ToolBar1, QStringLiteral("YerkPanel"), {kYerkExpandKey, kYerkCycleKey}, ToolBar1);
  // Like the rest of the tool bar, the keys never take the focus.
  for (QToolButton *b : YerkPanel->findChildren<QToolButton *>()) b->setFocusPolicy(Qt::NoFocus);
  ProfileBitBtn = button(ToolBar1, "ProfileBitBtn", "Profile", "Profile");
  ScrollToolButton = button(ToolBar1, "ScrollToolButton", "Scroll (On)", "Scroll");
  labProfile = new QLabel(ToolBar1);
  labProfile->setObjectName(QStringLiteral("labProfile"));
  row->addWidget(SetupBitBtn);
  row->addWidget(MasterLED);
  row->addWidget(ZoomInBitBtn);
  row->addWidget(ZoomOutBitBtn);
  row->addWidget(YerkPanel);
  row->addWidget(ProfileBitBtn);
  row->addWidget(ScrollToolButton);
  row->addWidget(labProfile, 1);
  connect(SetupBitBtn, &QToolButton::clicked, this, [this] {
    ToolBar1->setFocus();
    pmBathy->popup(QCursor::pos());
  });
  connect(ProfileBitBtn, &QToolButton::clicked, this, [this] {
    ToolBar1->setFocus();
    pmProfile->popup(QCursor::pos());
  });
  connect(ZoomInBitBtn, &QToolButton::clicked, this, [this] { btnZoomInClick(); });
  connect(ZoomOutBitBtn, &QToolButton::clicked, this, [this] { btnZoomOutClick(); });
  connect(ScrollToolButton, &QToolButton::clicked, this, [this] { chkScrollClick(); });

  panBathyDataDisplay = new QWidget(this);
  panBathyDataDisplay->setObjectName(QStringLiteral("panBathyDataDisplay"));
  // Makes a caption and its panel in one go: the panel is returned, the label comes out through
  // the reference. FormResize places both by hand, as the parent has no layout.
  auto value = [this](const char *label, const char *labName, const char *name, QLabel *&lab) {
    // The temperature caption holds a degree sign, so this text is read as UTF-8 while the plain
    // names below are read as Latin-1.
    lab = new QLabel(QString::fromUtf8(label), panBathyDataDisplay);
    lab->setObjectName(QString::fromLatin1(labName));
    lab->setAlignment(Qt::AlignCenter);
    auto *p = new TBathyValuePanel(panBathyDataDisplay);
    p->setObjectName(QString::fromLatin1(name));
    return p;
  };
  panDepth = value("Depth (m)", "labDepth", "panDepth", labDepth);
  panAltimeter = value("Altitude (m)", "labAltitude", "panAltimeter", labAltitude);
  panVOS = value("Local VOS (m/s)", "labLocalVOS", "panVOS", labLocalVOS);
  panMeanDensity = value("Mean Density", "labMeanDensity", "panMeanDensity", labMeanDensity);
  panBaroPress = value("Baro (mbar)", "labBaro", "panBaroPress", labBaro);
  panTemp = value("Temp (\u00B0C)", "labTemp", "panTemp", labTemp);
  panSalinity = value("Salinity (ppt)", "labSalinity", "panSalinity", labSalinity);
  panLocalDensity = value("Local Density", "labLocalDensity", "panLocalDensity", labLocalDensity);
  panConductivity = value("Conductivity", "labConductivity", "panConductivity", labConductivity);
  QFont big = panDepth->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  panDepth->setFont(big);
  panAltimeter->setFont(big);
  // Depth and altitude: white on black.
  panDepth->SetFaceColour(Qt::black);
  panAltimeter->SetFaceColour(Qt::black);
  // A null string makes the form's SetPanel write "N/A", so depth and altitude do not start out
  // blank.
  SetPanel(panDepth, QString(), Qt::white, Qt::yellow);
  SetPanel(panAltimeter, QString(), Qt::white, QColor(240, 240, 240));

  panLED = new QWidget(this);
  panLED->setObjectName(QStringLiteral("panLED"));
  auto *leds = new QHBoxLayout(panLED);
  leds->setContentsMargins(0, 0, 0, 0);
  leds->setSpacing(2);
  auto led = [&](const char *name, const char *letter, const char *hint) {
    auto *l = new TLED(panLED);
    l->setObjectName(QString::fromLatin1(name));
    l->setToolTip(QString::fromLatin1(hint));
    // The lamps start dark and grey, the colour of an absent sensor, until DoSensors knows better.
    l->SetLEDState(LED_Off);
    l->SetLEDColour(LED_Grey);
    auto *t = new QLabel(QString::fromLatin1(letter), panLED);
    t->setToolTip(QString::fromLatin1(hint));
    leds->addWidget(l);
    leds->addWidget(t);
    return l;
  };
  LEDConductivity = led("LEDConductivity", "C", "Conductivity");
  LEDTemperature = led("LEDTemperature", "T", "Temperature");
  LEDPressure = led("LEDPressure", "P", "Pressure");
  LEDBarometer = led("LEDBarometer", "B", "Barometre");

  Chart = new QChart;
  Chart->legend()->hide();
  Chart->setMargins(QMargins(2, 2, 2, 2));
  LineSeries1 = new QLineSeries(Chart);
  LineSeries1->setObjectName(QStringLiteral("LineSeries1"));
  LineSeries1->setPen(QPen(Qt::yellow, 2));
  LineSeries2 = new QLineSeries(Chart);
  LineSeries2->setObjectName(QStringLiteral("LineSeries2"));
  LineSeries2->setPen(QPen(Qt::magenta, 2));
  Chart->addSeries(LineSeries1);
  Chart->addSeries(LineSeries2);
  AxisTime = new QDateTimeAxis(Chart);
  AxisTime->setFormat(QStringLiteral("hh:mm:ss"));
  AxisTime->setTitleText(QStringLiteral("(time)"));
  const QDateTime now = QDateTime::currentDateTime();
  // Five minutes, the same span that LineSeries1AfterAdd keeps once points arrive.
  AxisTime->setRange(now, now.addSecs(300));
  AxisRight = new QValueAxis(Chart);
  AxisRight->setTitleText(QStringLiteral("(metres)"));
  // Reversed, so that larger depths lie further down.
  AxisRight->setReverse(true);
  AxisRight->setRange(0, 100);
  auto *axisLeft = new QValueAxis(Chart);
  axisLeft->setTitleText(QStringLiteral("(metres)"));
  axisLeft->setReverse(true);
  axisLeft->setRange(0, 100);
  Chart->addAxis(AxisTime, Qt::AlignBottom);
  Chart->addAxis(axisLeft, Qt::AlignLeft);
  Chart->addAxis(AxisRight, Qt::AlignRight);
  // Both traces are read against AxisRight, so scrolling needs to move that axis alone.
  for (QLineSeries *s : {LineSeries1, LineSeries2}) {
    s->attachAxis(AxisTime);
    s->attachAxis(AxisRight);
  }
  // The left axis shows the right one's range.
  connect(AxisRight, &QValueAxis::rangeChanged, axisLeft,
          [axisLeft](qreal lo, qreal hi) { axisLeft->setRange(lo, hi); });
  // Needs the two series, so it is created after them; AddTracePoint asks it for the time of each
  // point.
  chartTime_ =
      std::make_unique<TReplayChartTime>(context_.Logger, std::initializer_list<QXYSeries *>{LineSeries1, LineSeries2});
  chartBathyData = new QChartView(Chart, this);
  chartBathyData->setObjectName(QStringLiteral("chartBathyData"));
  chartBathyData->setContextMenuPolicy(Qt::CustomContextMenu);
  // The chart takes the keys once the mouse is over it.
  chartBathyData->installEventFilter(this);
  connect(chartBathyData, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { pmBathy->popup(chartBathyData->mapToGlobal(at)); });
}

void TbaBathyForm::CreateMenus() {
  pmBathy = new QMenu(this);
  pmBathy->setObjectName(QStringLiteral("pmBathy"));
  // Entries are checkable unless told otherwise. Qt flips the mark when such an entry is
  // triggered, whatever the popup then does, so pmuMainPopup sets the marks anew from the real
  // state each time the menu is about to show.
  auto item = [this](QMenu *m, const QString &caption, std::function<void()> f, bool checkable = true) {
    QAction *a = m->addAction(caption);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, std::move(f));
    return a;
  };
  item(pmBathy, QStringLiteral("Setup"), [this] { node_->TogglePopup(TConBathy::TPopup::Setup); });
  QMenu *coeffs = pmBathy->addMenu(QStringLiteral("Coefficients"));
  item(coeffs, QStringLiteral("View DQ"), [this] { node_->TogglePopup(TConBathy::TPopup::DQ); });
  item(coeffs, QStringLiteral("View CT"), [this] { node_->TogglePopup(TConBathy::TPopup::CT); });
  item(pmBathy, QStringLiteral("Diagnostics"), [this] { node_->TogglePopup(TConBathy::TPopup::Diag); });
  item(pmBathy, QStringLiteral("Show Profile Chart"), [this] { node_->TogglePopup(TConBathy::TPopup::Profile); });
  item(pmBathy, QStringLiteral("Offsets"), [this] { node_->TogglePopup(TConBathy::TPopup::Offset); });
  item(pmBathy, QStringLiteral("Application Setup"), [this] { ToggleAppSetupForm(); });
  connect(pmBathy, &QMenu::aboutToShow, this, [this] { pmuMainPopup(); });

  pmProfile = new QMenu(this);
  pmProfile->setObjectName(QStringLiteral("pmProfile"));
  item(
      pmProfile, QStringLiteral("Start &new"), [this] { mnuBathyProfileStartClick(); }, false);
  item(
      pmProfile, QStringLiteral("&Save"), [this] { mnuBathyProfileSaveClick(); }, false);
  item(
      pmProfile, QStringLiteral("&Load"), [this] { mnuBathyProfileLoadClick(); }, false);

  pmExtraData = new QMenu(this);
  pmExtraData->setObjectName(QStringLiteral("pmExtraData"));
  // Kept as a member because LoadWindowSettings has to set its mark from the stored value.
  actShowExtraData = item(pmExtraData, QStringLiteral("Show Extra Data"), [this] { ShowExtraDataPopupmenuClick(); });

  ContainerMenu = new QMenu(QStringLiteral("Bathy"), this);
  ContainerMenu->setObjectName(QStringLiteral("ContainerMenu"));
  ContainerMenu->setProperty("GroupIndex", kOwnMenuGroup);
  item(
      ContainerMenu, QStringLiteral("Config"), [this] { ToggleAppSetupForm(); }, false);
  SetOwnMenus({ContainerMenu});
}

// Searches depth first and compares the whole text, so the captions passed by pmuMainPopup must
// match those given in CreateMenus. Submenus are searched as well, which is how "View DQ" is found
// under "Coefficients". The result is null when no entry matches.
QAction *TbaBathyForm::MenuItem(QMenu *menu, const QString &caption) const {
  for (QAction *a : menu->actions()) {
    if (a->text() == caption) return a;
    if (a->menu())
      if (QAction *sub = MenuItem(a->menu(), caption)) return sub;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Settings

void TbaBathyForm::LoadWindowSettings() {
  // Set even without stored settings, since the node needs an owner window for its popups.
  node_->PopupOwner = this;
  TRegistryCtrl *reg = WindowSettings();
  if (reg && HasRegPath()) {
    const std::string s = RegPath();
    UpdateManualVOS = reg->ReadBool(s, "UpdateManualVOS", false);
    UpdateManualDensity = reg->ReadBool(s, "UpdateManualDensity", false);
    UpdateManualBaro = reg->ReadBool(s, "UpdateManualBaro", false);
    AltimeterIsGlobal = reg->ReadBool(s, "AltimeterIsGlobal", true);
    DQDepthIsGlobal = reg->ReadBool(s, "DQDepthIsGlobal", true);
    SetShowHints(reg->ReadBool(s, "ShowHints", true));
    // A stored number outside 0 to 2 is brought to the nearest end of that range.
    SetScreenMode(std::clamp(reg->ReadInteger(s, "ScreenMode", 2), 0, 2));
    // One number for each entry of the container menu, in menu order: 0 hides the entry, while
    // anything else, or text that is not a number, shows it. Surplus numbers are ignored and
    // entries without a number stay as they are.
    const std::vector<std::string> visible = SplitCommaText(reg->ReadString(s, "PopupMenuVisibility", ""));
    const QList<QAction *> items = ContainerMenu->actions();
    for (size_t k = 0; k < visible.size() && k < size_t(items.size()); ++k)
      items[qsizetype(k)]->setVisible(StrToIntDef(visible[k], 1) != 0);
    const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{});
    appSetupPos_ = QPoint(p.X, p.Y);
    const TConGlobals *g = Globals();
    // Service mode switches the popup on whatever is stored. SaveSettings then leaves the stored
    // flag alone, so the user's own choice survives a service session.
    appSetupEnable_ = (g && g->ServiceMode()) ? true : reg->ReadBool(s, "AppSetupFormEnable", true);
    ShowExtraData = reg->ReadBool(s, "ShowExtraData", true);
    scrollOn_ = reg->ReadBool(s, "ScrollOn", false);
    node_->LoadDisplaySettings(reg, s);
    MasterLED->LoadFromRegistry(*reg, s);
    ShowPauseInForce(MasterLED, node_->Paused());
  }
  // From here on the steps also run without a settings store, and then show the values the members
  // already had.
  actShowExtraData->setChecked(ShowExtraData);
  ScrollToolButton->setText(scrollOn_ ? QStringLiteral("Scroll (On)") : QStringLiteral("Scroll (Off)"));
  // Set after LoadDisplaySettings, so these three popups are enabled whatever that call left in
  // the flags.
  node_->SetupFormEnable = node_->OffsetFormEnable = node_->DiagFormEnable = true;
  // Ends in FormResize, because ShowExtraData and the choice of conductivity or salinity both
  // alter the layout.
  BatClientDisplayToggle();
}

void TbaBathyForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath()) return;
  node_->LoadPopupVisibility(reg, RegPath());
  // The popup opens at appSetupPos_, which LoadWindowSettings has read in the constructor.
  ShowAppSetupForm(reg->ReadBool(RegPath(), "AppSetupFormVisible", false));
}

void TbaBathyForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // A window that is replaying a log writes nothing, so a replay leaves the stored settings as
  // they were.
  if (!reg || !HasRegPath() || Replaying()) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath();
  reg->WriteBool(s, "UpdateManualVOS", UpdateManualVOS);
  reg->WriteBool(s, "UpdateManualDensity", UpdateManualDensity);
  reg->WriteBool(s, "UpdateManualBaro", UpdateManualBaro);
  reg->WriteBool(s, "AltimeterIsGlobal", AltimeterIsGlobal);
  reg->WriteBool(s, "DQDepthIsGlobal", DQDepthIsGlobal);
  reg->WriteBool(s, "ShowHints", showHints_);
  reg->WriteInteger(s, "ScreenMode", screenMode_);
  reg->WriteBool(s, "AppSetupFormVisible", AppSetupFormVisible());
  const TConGlobals *g = Globals();
  if (!(g && g->ServiceMode())) reg->WriteBool(s, "AppSetupFormEnable", appSetupEnable_);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  reg->WriteBool(s, "ShowExtraData", ShowExtraData);
  reg->WriteBool(s, "ScrollOn", scrollOn_);
  node_->SaveDisplaySettings(reg, s);
  MasterLED->SaveToRegistry(*reg, s);
}

void TbaBathyForm::SetShowHints(bool on) {
  showHints_ = on;
  for (QWidget *w : findChildren<QWidget *>()) w->setToolTipDuration(on ? -1 : 0);
}

TfrmPopupBathyAppSetup *TbaBathyForm::AppSetupForm() const { return appSetupForm_; }

// isHidden() tells the popup's own state and, unlike isVisible(), does not depend on its ancestors
// being on screen.
bool TbaBathyForm::AppSetupFormVisible() const { return appSetupForm_ && !appSetupForm_->isHidden(); }

void TbaBathyForm::ShowAppSetupForm(bool show) {
  if (show) {
    // An open popup is left as it is. ShowPopup gets the address of the remembered position, the
    // same member that SaveSettings writes.
    if (!appSetupForm_) TfrmPopup::ShowPopup(this, this, &appSetupPos_, appSetupForm_);
  } else {
    TfrmPopup::Dismiss(appSetupForm_);
  }
}

// ---------------------------------------------------------------------------
// Records

void TbaBathyForm::SetPanel(TBathyValuePanel *panel, const QString &text, const QColor &font, const QColor &bevel) {
  // Only a null string turns into "N/A"; an empty but non-null one is shown as blank.
  panel->SetPanel(text.isNull() ? QStringLiteral("N/A") : text, font, bevel);
}

double TbaBathyForm::CorrectedDepth() const {
  // Depth is in metres, the two parameters in thousandths of a metre. With Depth = 50, offset 200
  // and zero 500 the result is 50 - 0.2 + 0.5 = 50.3.
  return node_->Depth - node_->ParamDQOffset() / 1000.0 + node_->ParamDQZero() / 1000.0;
}

void TbaBathyForm::BatClientBathyData() {
  TConBathy &n = *node_;
  TConGlobals *g = Globals();
  const TBathyProfiles &store = n.Profiles();
  // Any record restarts the countdown, even one whose values are all invalid.
  fresh_ = kFreshSeconds;
  // The flags are members and not locals because DoBarometer and DoSensors read them too, and
  // those also run from the global handlers between records.
  vosMeasured_ = n.LocVOSMode() == bmMeasured;
  densityMeasured_ = n.DensityMode() == bmMeasured;
  baroMeasured_ = n.BarometerMode() == bmMeasured;
  // A digital head says itself whether the CT sensor is absent. For other heads a CT serial number
  // of 0 in the coefficients is taken to mean that there is none.
  ctPresent_ = n.RecHeadType() == bathy::kDigitalHeadType ? !n.NoCT : n.CoeffCTSerial() != 0;
  dqPresent_ = n.CoeffSerial() != 0;
  // The slot in the profile store that belongs to this pressure; the lookups and chart points
  // below all use it.
  const int i = store.IndexOf(n.AbsPressure);
  const QColor text = palette().color(QPalette::WindowText);
  const QString na = QStringLiteral("N/A"), invalid = QStringLiteral("Invalid");
  const bool chart = n.ProfilePopupVisible();
  auto chartPoint = [&](int quantity, int record) {
    // The value is read back from the store, not from the record, and only while the profile chart
    // is open.
    if (chart) n.AddProfileChartPoint(quantity, store.At(record, i), i);
  };

  // 1. Temperature and conductivity.
  if (n.CTValid) {
    SetPanel(panConductivity, BathyFixed(n.Conductivity, 2), text, LiveColour());
    SetPanel(panTemp, BathyFixed(n.Temperature, 1), text, LiveColour());
    chartPoint(1, TBathyProfiles::Temp);
  } else if (n.InternalTempValid) {
    // InternalTemp stands in when the CT reading is not valid. It fills the panel but adds no
    // point to the profile chart.
    SetPanel(panTemp, BathyFixed(n.InternalTemp, 1), text, LiveColour());
  } else if (ctPresent_) {
    // "Invalid" means the sensor is there but gave no usable value; "N/A" further down means there
    // is no such sensor.
    SetPanel(panConductivity, invalid, text, ManualColour());
    SetPanel(panTemp, invalid, text, ManualColour());
  } else {
    SetPanel(panConductivity, na, text, ManualColour());
    SetPanel(panTemp, na, text, ManualColour());
  }
  // 2. Salinity.
  if (n.SalinityValid) {
    SetPanel(panSalinity, BathyFixed(n.Salinity, 2), text, LiveColour());
    chartPoint(2, TBathyProfiles::Salinity);
  } else {
    SetPanel(panSalinity, ctPresent_ ? invalid : na, text, ManualColour());
  }
  // 3. Local density.
  if (n.DensityValid && densityMeasured_) {
    // Shown as live only when the density mode is set to measured. In any other mode a valid
    // reading is passed over for the density held in the globals.
    SetPanel(panLocalDensity, BathyFixed(n.Density, 4), text, LiveColour());
    chartPoint(4, TBathyProfiles::LocDens);
  } else {
    SetPanel(panLocalDensity, BathyFixed(g ? g->Density() : 0, 4), text, ManualColour());
  }
  // 4. Mean density.
  if (n.DensityValid && densityMeasured_) {
    // The mean is not part of the record; it comes from the store at this pressure's slot.
    const double mean = store.At(TBathyProfiles::MeanDens, i);
    SetPanel(panMeanDensity, BathyFixed(mean, 4), text, LiveColour());
    chartPoint(5, TBathyProfiles::MeanDens);
    // Makes the measured mean the density used by everything that reads the globals, which is why
    // it depends on a user setting.
    if (UpdateManualDensity && g) g->SetDensity(mean);
  } else if (const double near = store.NearestAbove(TBathyProfiles::MeanDens, i, kMeanLookBack);
             densityMeasured_ && near != 0) {
    // With no valid reading, a mean found by the look-back of kMeanLookBack is shown in the store
    // colour, which sets it apart from a live one. A result of 0 counts as nothing found.
    SetPanel(panMeanDensity, BathyFixed(near, 4), text, StoreColour());
  } else {
    SetPanel(panMeanDensity, BathyFixed(g ? g->Density() : 0, 4), text, ManualColour());
  }
  // 5. Local speed of sound.
  if (n.SoundSpeedValid && vosMeasured_) {
    SetPanel(panVOS, BathyFixed(n.SoundSpeed, 1), text, LiveColour());
    chartPoint(3, TBathyProfiles::LocVOS);
    // This changes the speed of sound for other readers as well: the altimeter's CorrectForVOS
    // takes its system speed from the same globals.
    if (UpdateManualVOS && g) g->SetVOS(n.SoundSpeed);
  } else if (const double near = store.NearestAbove(TBathyProfiles::LocVOS, i, kMeanLookBack);
             vosMeasured_ && near != 0) {
    SetPanel(panVOS, BathyFixed(near, 1), text, StoreColour());
  } else {
    SetPanel(panVOS, BathyFixed(g ? g->VOS() : 0, 1), text, ManualColour());
  }
  // 6. Depth.
  if (n.DepthValid) {
    // Kept in metres and converted only for display, because the seabed point in step 7 adds it to
    // the altitude. When a depth is not valid, the last good one stays here.
    depth_ = CorrectedDepth();
    SetPanel(panDepth,
             BathyFixed(n.ToRangeUnits(depth_), 2) + QString::fromLatin1(TConBathy::UnitSuffix(n.RangeUnits())),
             Qt::white, Qt::yellow);
    // A point goes to the profile chart only if the stored depth and the stored pressure are both
    // above zero.
    if (store.At(TBathyProfiles::Depth, i) > 0 && store.At(TBathyProfiles::Pressure, i) > 0)
      chartPoint(0, TBathyProfiles::Depth);
    AddDepthPoint(depth_);
    // GlobalDQDepth returns at once while the node has a valid depth, so a value published here is
    // not drawn a second time.
    if (DQDepthIsGlobal && g) g->SetDQDepth(depth_);
  } else {
    SetPanel(panDepth, na, Qt::white, Qt::yellow);
  }
  // 7. Altitude.
  if (n.AltitudeValid) {
    // The speed is the measured one if it may be used, then the global one, and 1500 when there
    // are no globals.
    const double c = n.SoundSpeedValid && vosMeasured_ ? n.SoundSpeed : (g ? g->VOS() : 1500);
    // The result is in millimetres. A reading of 10000 at 1500 m/s gives 10000 * 1500 / 2000 * 0.2
    // = 1500, which is 1.5 m; an offset of 100 then makes it 1600, shown as 1.600 in metres.
    altitude_ = n.Altitude * c / 2000 * 0.2;
    altitudePlus_ = n.ParamAltOffset() + altitude_;
    SetPanel(panAltimeter,
             BathyFixed(n.ToRangeUnits(altitudePlus_ / 1000), 3) +
                 QString::fromLatin1(TConBathy::UnitSuffix(n.RangeUnits())),
             Qt::white, QColor(240, 240, 240));
    // The seabed lies at depth plus altitude, both in metres. This is why the depth is worked out
    // before the altitude.
    AddSeabedPoint(altitudePlus_ / 1000 + depth_);
    if (AltimeterIsGlobal && g) g->SetAltitude(altitudePlus_ / 1000);
  } else if (g && g->AltitudeValid()) {
    // A valid global altitude owns the panel, which GlobalAltitude fills, so its text is left
    // alone and only the node's seabed trace is emptied.
    LineSeries2->clear();
  } else {
    SetPanel(panAltimeter, na, Qt::white, QColor(240, 240, 240));
  }
  // 8.
  DoBarometer();
  DoSensors();
  MasterLED->SetLit(true);
}

// Shows the corrected pressure when it is valid and the mode is measured, otherwise the manual
// one, in whole numbers. Also called from GlobalDQDepth, so the panel can change without a record
// from the node. Without globals it keeps its last text.
void TbaBathyForm::DoBarometer() {
  TConGlobals *g = Globals();
  if (!g) return;
  const QColor text = palette().color(QPalette::WindowText);
  if (g->BarometerValid() && baroMeasured_) {
    SetPanel(panBaroPress, QString::number(Round(g->CorrectedBarometer())), text, LiveColour());
    // Copying the measured pressure means that the manual value shown after a loss of the
    // barometer carries on from the last good reading.
    if (UpdateManualBaro) g->SetManualBarometer(g->CorrectedBarometer());
  } else {
    SetPanel(panBaroPress, QString::number(Round(g->ManualBarometer())), text, ManualColour());
  }
}

void TbaBathyForm::DoSensors() {
  const TConGlobals *g = Globals();
  // Grey: no such sensor; green: a value; orange: the sensor gives none.
  auto lamp = [](TLED *led, bool present, bool valid) {
    led->SetLEDColour(!present ? LED_Grey : valid ? LED_Green : LED_Orange);
    led->SetLEDState(LED_On);
    // A lamp is lit for a sensor that is present or for a value from elsewhere. With no sensor of
    // its own but a valid global value it is therefore lit in grey.
    led->SetLit(present || valid);
  };
  const bool salinity = g && g->SalinityValid(), temperature = g && g->TemperatureValid(),
             depth = g && g->DQDepthValid();
  // The conductivity lamp takes a global salinity as a sign of life, as the temperature lamp does
  // a global temperature.
  lamp(LEDConductivity, ctPresent_, node_->CTValid || salinity);
  lamp(LEDTemperature, ctPresent_, node_->CTValid || temperature);
  lamp(LEDPressure, dqPresent_, node_->PressureValid || depth);
  const bool baro = g && g->BarometerValid();
  // No flag tells whether a barometer is fitted, so this lamp has just two states and no orange.
  LEDBarometer->SetLEDColour(baro ? LED_Green : LED_Grey);
  LEDBarometer->SetLEDState(LED_On);
  LEDBarometer->SetLit(baro);
}

// ---------------------------------------------------------------------------
// Global values (used while the node has none of its own)

void TbaBathyForm::GlobalAltitude() {
  const TConGlobals *g = Globals();
  // The node's own altitude wins: the global one is used only while the node has none.
  if (!g || node_->AltitudeValid) return;
  if (g->AltitudeValid()) {
    fresh_ = kFreshSeconds;
    SetPanel(panAltimeter,
             BathyFixed(node_->ToRangeUnits(g->Altitude()), 3) +
                 QString::fromLatin1(TConBathy::UnitSuffix(node_->RangeUnits())),
             Qt::white, QColor(240, 240, 240));
    // The global altitude is already in metres, so it adds to depth_ without the division by 1000
    // that the node's value needs.
    AddSeabedPoint(depth_ + g->Altitude());
  } else {
    SetPanel(panAltimeter, QStringLiteral("N/A"), Qt::white, QColor(240, 240, 240));
  }
}

void TbaBathyForm::GlobalDQDepth() {
  const TConGlobals *g = Globals();
  // Returning here also skips the barometer and the lamps, which BatClientBathyData has dealt with
  // for a node that has its own depth.
  if (!g || node_->DepthValid) return;
  if (g->DQDepthValid()) {
    fresh_ = kFreshSeconds;
    SetPanel(panDepth,
             BathyFixed(node_->ToRangeUnits(g->DQDepth()), 2) +
                 QString::fromLatin1(TConBathy::UnitSuffix(node_->RangeUnits())),
             Qt::white, Qt::yellow);
    AddDepthPoint(g->DQDepth());
  } else {
    SetPanel(panDepth, QStringLiteral("N/A"), Qt::white, Qt::yellow);
  }
  DoBarometer();
  DoSensors();
}

namespace {
// A global value into a panel: live in green, "N/A" when not valid.
void BathyGlobalPanel(TbaBathyForm &f, TBathyValuePanel *panel, bool valid, double v, int decimals, int &fresh,
                      bool counts) {
  const QColor text = f.palette().color(QPalette::WindowText);
  if (valid) {
    // Mean density passes counts as false, so its updates alone cannot keep the display from going
    // stale; the other callers pass true.
    if (counts) fresh = TbaBathyForm::kFreshSeconds;
    panel->SetPanel(BathyFixed(v, decimals), text, TbaBathyForm::LiveColour());
  } else {
    panel->SetPanel(QStringLiteral("N/A"), text, TbaBathyForm::ManualColour());
  }
}
} // namespace

void TbaBathyForm::GlobalSalinity() {
  const TConGlobals *g = Globals();
  if (!g || node_->SalinityValid) return;
  BathyGlobalPanel(*this, panSalinity, g->SalinityValid(), g->Salinity(), 2, fresh_, true);
  DoSensors();
}

void TbaBathyForm::GlobalTemperature() {
  const TConGlobals *g = Globals();
  // Temperature and conductivity come from the same CT reading, so one flag decides for both
  // handlers.
  if (!g || node_->CTValid) return;
  BathyGlobalPanel(*this, panTemp, g->TemperatureValid(), g->Temperature(), 1, fresh_, true);
  DoSensors();
}

void TbaBathyForm::GlobalLocalVOS() {
  const TConGlobals *g = Globals();
  if (!g || node_->SoundSpeedValid) return;
  BathyGlobalPanel(*this, panVOS, g->LocalVOSValid(), g->LocalVOS(), 1, fresh_, true);
}

void TbaBathyForm::GlobalLocalDensity() {
  const TConGlobals *g = Globals();
  // The local and the mean density both give way to the node on the same flag.
  if (!g || node_->DensityValid) return;
  BathyGlobalPanel(*this, panLocalDensity, g->LocalDensityValid(), g->LocalDensity(), 4, fresh_, true);
}

void TbaBathyForm::GlobalMeanDensity() {
  TConGlobals *g = Globals();
  if (!g || node_->DensityValid) return;
  BathyGlobalPanel(*this, panMeanDensity, g->MeanDensityValid(), g->MeanDensity(), 4, fresh_, false);
  // The same rule as for a measured mean in BatClientBathyData: only with UpdateManualDensity on
  // does it become the global density.
  if (g->MeanDensityValid() && UpdateManualDensity) g->SetDensity(g->MeanDensity());
}

void TbaBathyForm::GlobalConductivity() {
  const TConGlobals *g = Globals();
  if (!g || node_->CTValid) return;
  BathyGlobalPanel(*this, panConductivity, g->ConductivityValid(), g->Conductivity(), 2, fresh_, true);
  DoSensors();
}

// ---------------------------------------------------------------------------
// Traces

void TbaBathyForm::AddTracePoint(QLineSeries *series, double metres) {
  if (series->count() >= kTracePoints) {
    // Every second one of the oldest 202 points goes.
    QList<QPointF> pts = series->points();
    // Each removal shifts the rest down by one, so index k hits original point 2k: 0, 2, 4 and so
    // on up to 200. That takes out 101 points; the old part of the trace gets coarser while the
    // newest points are untouched.
    for (int k = 0; k <= 100 && k < pts.size(); ++k) pts.removeAt(k);
    // One replace() instead of many single removals, so the chart takes the thinned trace in one
    // change.
    series->replace(pts);
  }
  // While a log replays, the traces run in the log's own time and start
  // afresh with the replay (and when the replay goes back).
  const double when = chartTime_->PointTime(node_->CurrentTime());
  // The point is stored already converted, so the vertical axis reads in the display unit.
  series->append(when, node_->ToRangeUnits(metres));
  // Only the depth trace moves the axes; a seabed point is drawn in whatever range they have.
  if (series == LineSeries1) LineSeries1AfterAdd();
}

void TbaBathyForm::AddDepthPoint(double metres) { AddTracePoint(LineSeries1, metres); }
void TbaBathyForm::AddSeabedPoint(double metres) { AddTracePoint(LineSeries2, metres); }

void TbaBathyForm::LineSeries1AfterAdd() {
  if (LineSeries1->count() == 0) return;
  const QPointF newest = LineSeries1->at(LineSeries1->count() - 1);
  const double lo = AxisRight->min(), hi = AxisRight->max();
  // The rules below work in quarters of the visible range; their moves keep its span, so the zoom
  // is not lost.
  const double q = (hi - lo) / 4, v = newest.y();
  if (scrollOn_) {
    // Puts the newest depth in the middle: a range of 0 to 100 with a depth of 60 becomes 10 to
    // 110.
    if (v != lo + 3 * q) AxisRight->setRange(v - 2 * q, v + 2 * q);
  } else if (v < lo + q / 2) {
    // Without scrolling the range moves only when the depth nears an edge. With 0 to 100 and a
    // depth of 10, below 12.5, it becomes -65 to 35, so three quarters of the range lie ahead of a
    // falling depth.
    AxisRight->setRange(v - 3 * q, v + q);
  } else if (v > lo + 3.5 * q) {
    // The mirror case: with 0 to 100 and a depth of 90, above 87.5, the range becomes 65 to 165.
    AxisRight->setRange(v - q, v + 3 * q);
  }
  // Point times are milliseconds since the epoch. From the second point on, the window shows the
  // last four minutes and leaves one minute free on the right for new points.
  if (LineSeries1->count() >= 2) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(newest.x()));
    AxisTime->setRange(t.addSecs(-240), t.addSecs(60));
  }
}

// ---------------------------------------------------------------------------
// Tool bar, menus, timer

void TbaBathyForm::btnZoomInClick() {
  ToolBar1->setFocus();
  // zoom(1.1) divides the span by 1.1, so 100 becomes about 90.9. The test comes before the step,
  // so the last one can end a little under 5.
  if (AxisRight->max() - AxisRight->min() > 5) Chart->zoom(1.1);
}

void TbaBathyForm::btnZoomOutClick() {
  ToolBar1->setFocus();
  // zoom(0.9) widens the span, and the last step can likewise end a little above 10000.
  if (AxisRight->max() - AxisRight->min() < 10000) Chart->zoom(0.9);
}

void TbaBathyForm::chkScrollClick() {
  ToolBar1->setFocus();
  // Only the mode changes here; the axis moves when the next depth point arrives.
  scrollOn_ = !scrollOn_;
  ScrollToolButton->setText(scrollOn_ ? QStringLiteral("Scroll (On)") : QStringLiteral("Scroll (Off)"));
}

// The popups can open and close without this menu, so the marks are taken from their real state
// just before it shows.
void TbaBathyForm::pmuMainPopup() {
  auto check = [this](const char *caption, bool on) {
    if (QAction *a = MenuItem(pmBathy, QString::fromLatin1(caption))) a->setChecked(on);
  };
  check("Setup", node_->SetupPopupVisible());
  check("Diagnostics", node_->DiagPopupVisible());
  check("Offsets", node_->OffsetPopupVisible());
  check("View DQ", node_->DQPopupVisible());
  check("View CT", node_->CTPopupVisible());
  check("Application Setup", AppSetupFormVisible());
  check("Show Profile Chart", node_->ProfilePopupVisible());
  if (QAction *a = MenuItem(pmBathy, QStringLiteral("Setup"))) a->setVisible(node_->SetupFormEnable);
}

void TbaBathyForm::ProfileCaption(const char *what) {
  // The tail starts with the file name and closes the quote that the label text opens in front of
  // it, giving for example: Profile Saved = "dive1"  (End Depth = 120m).
  const std::string tail = node_->ProfileFileName + "\"  (End Depth = " + node_->EndDepthText() + "m)";
  labProfile->setText(QString::fromStdString(std::string(what) + "\"" + tail));
  labProfile->setToolTip(QString::fromStdString(tail));
}

void TbaBathyForm::mnuBathyProfileStartClick() {
  node_->ClearProfiles(true);
  labProfile->setText(QStringLiteral(" New Profile - Unsaved"));
  labProfile->setToolTip(QStringLiteral("Unsaved"));
  node_->ProfileChartNew();
}

void TbaBathyForm::mnuBathyProfileSaveClick() {
  // When the dialog reports no save, the label keeps describing the profile as it was.
  if (!node_->SaveProfileDialog()) return;
  ProfileCaption(" Profile Saved = ");
  node_->ProfileChartSaved();
}

void TbaBathyForm::mnuBathyProfileLoadClick() {
  // A file that reads whole has already said so (BatClientProfileLoaded).
  node_->LoadProfileDialog();
}

// Reached through the node's OnProfileLoaded event and not from the menu handler, so the label
// changes only once a profile has been read.
void TbaBathyForm::BatClientProfileLoaded() {
  ProfileCaption(" Profile Loaded = ");
  node_->ProfileChartReload();
}

void TbaBathyForm::ShowExtraDataPopupmenuClick() {
  ShowExtraData = !ShowExtraData;
  actShowExtraData->setChecked(ShowExtraData);
  panBathyDataDisplay->setVisible(ShowExtraData);
}

void TbaBathyForm::TimerClientTimer() {
  // Each tick without new data takes one from fresh_; at 0 the next tick changes the text colour
  // and puts the sensor lamps out. The texts stay, so the last readings can still be read, and the
  // next SetPanel restores the colour.
  if (fresh_ < 1) {
    for (TBathyValuePanel *p : {panDepth, panAltimeter, panVOS, panMeanDensity, panBaroPress, panTemp, panSalinity,
                                panLocalDensity, panConductivity})
      p->SetFontColour(StaleColour());
    for (TLED *l : {LEDConductivity, LEDTemperature, LEDPressure, LEDBarometer}) l->SetLit(false);
  } else {
    --fresh_;
  }
  if (node_->AlarmActive) {
    // toneSilenceSaid_ stays set, so a machine without sound gets the message once per window and
    // not on every tick.
    if (!platform::ActiveTone().Beep(1000, 100) && !toneSilenceSaid_) {
      toneSilenceSaid_ = true;
      DoAppMessage(QStringLiteral("No sound output: the depth alarm is silent"));
    }
    // Flipping the phase on each tick makes the depth panel blink between red and black.
    alarmPhase_ = !alarmPhase_;
    panDepth->SetFaceColour(alarmPhase_ ? Qt::red : Qt::black);
  } else {
    // Clears the red once the alarm ends, whichever phase it stopped in. On other ticks this costs
    // nothing, as the panel ignores a colour it already has.
    panDepth->SetFaceColour(Qt::black);
  }
}

// Only asks the node to switch; the lamp is redrawn when the node reports the change through
// OnPauseChanged.
void TbaBathyForm::ledMasterClick() { node_->SetPaused(!node_->Paused()); }

void TbaBathyForm::BatClientMaster(TNodes node) {
  // Reports about other nodes are ignored, so the lamp speaks for this window's own head.
  if (node == node_->Node()) ShowMasterLamp(MasterLED, node_->IsMaster(), node_->Paused());
}

// The conductivity or the salinity shares a place with the other.
void TbaBathyForm::BatClientDisplayToggle() { FormResize(); }

void TbaBathyForm::BatClientBathyUnitsChange() {
  // Only captions and axis titles are set here; the numbers take the new unit when the next values
  // arrive.
  const QString name = QString::fromLatin1(TConBathy::UnitName(node_->RangeUnits()));
  labDepth->setText(QStringLiteral("Depth (%1)").arg(name));
  labAltitude->setText(QStringLiteral("Altitude (%1)").arg(name));
  for (QAbstractAxis *a : Chart->axes(Qt::Vertical)) a->setTitleText(name);
}

void TbaBathyForm::HandleControlKey(char code, int value) { TBasicAppForm::HandleControlKey(code, value); }

// ---------------------------------------------------------------------------
// Layout

void TbaBathyForm::SetScreenMode(int mode) {
  screenMode_ = mode;
  // Mode 0 hides the chart along with its zoom and scroll buttons; any other mode shows them.
  const bool chart = mode != 0;
  chartBathyData->setVisible(chart);
  ZoomInBitBtn->setVisible(chart);
  ZoomOutBitBtn->setVisible(chart);
  ScrollToolButton->setVisible(chart);
}

void TbaBathyForm::FormResize() {
  if (!node_) return;
  SetScreenMode(2);
  ToolBar1->setGeometry(0, 0, width(), ToolBar1->sizeHint().height());
  // Applies the tool bar's layout at once, so its buttons are in place before the rest is arranged
  // below it.
  ToolBar1->layout()->activate();
  const int top = ToolBar1->height();
  const int smallRow = kBathyCaptionHeight + kBathySmallValueHeight;
  // Comes to two rows of 34 pixels plus 6, or 74. The large depth and altitude values get what is
  // left under one caption: 74 - 14 - 6 = 54.
  const int h = kBathyCaptionHeight + 2 * smallRow - kBathyCaptionHeight + 6;
  panBathyDataDisplay->setGeometry(0, top + 2, width(), h);
  panBathyDataDisplay->setVisible(ShowExtraData);
  const int w = panBathyDataDisplay->width();
  const int depthValueHeight = h - kBathyCaptionHeight - 6;
  // Depth and altitude at the left.
  labDepth->setGeometry(2, 0, kBathyDepthWidth, kBathyCaptionHeight);
  panDepth->setGeometry(2, kBathyCaptionHeight + 1, kBathyDepthWidth, depthValueHeight);
  labAltitude->setGeometry(4 + kBathyDepthWidth, 0, kBathyAltWidth, kBathyCaptionHeight);
  panAltimeter->setGeometry(4 + kBathyDepthWidth, kBathyCaptionHeight + 1, kBathyAltWidth, depthValueHeight);
  // Depth, altitude and speed of sound need 120 + 120 + 96 = 336 pixels. Columns therefore appear
  // at window widths of 340 for speed and barometer, 436 for the densities and 532 for temperature
  // with conductivity or salinity.
  const int b = kBathyDepthWidth + kBathyAltWidth + kBathyVOSWidth;
  // Columns of two values each, right to left.
  auto column = [&](int x, int width, QLabel *c1, TBathyValuePanel *v1, QLabel *c2, TBathyValuePanel *v2, bool show) {
    for (QWidget *wdg : {static_cast<QWidget *>(c1), static_cast<QWidget *>(v1), static_cast<QWidget *>(c2),
                         static_cast<QWidget *>(v2)})
      wdg->setVisible(show);
    if (!show) return;
    c1->setGeometry(x, 0, width, kBathyCaptionHeight);
    v1->setGeometry(x, kBathyCaptionHeight, width, kBathySmallValueHeight);
    c2->setGeometry(x, smallRow, width, kBathyCaptionHeight);
    v2->setGeometry(x, smallRow + kBathyCaptionHeight, width, kBathySmallValueHeight);
  };
  const bool condColumn = w >= b + kBathyDensityWidth + kBathyCondWidth + 4;
  const bool densityColumn = w >= b + kBathyDensityWidth + 4;
  const bool vosColumn = w >= b + 4;
  // x is the left edge of the column last placed and moves leftwards. In a window 600 wide it
  // starts at 598; temperature lands at 502, the densities at 404 and the speed of sound at 306.
  int x = w - 2;
  const bool showCond = node_->DisplayConductivity();
  if (condColumn) {
    x -= kBathyCondWidth;
    // Conductivity and salinity share the lower place. column() shows the chosen pair, and the
    // other must be hidden explicitly or it would lie on top at its old position.
    column(x, kBathyCondWidth, labTemp, panTemp, showCond ? labConductivity : labSalinity,
           showCond ? panConductivity : panSalinity, true);
    (showCond ? static_cast<QWidget *>(labSalinity) : labConductivity)->hide();
    (showCond ? static_cast<QWidget *>(panSalinity) : panConductivity)->hide();
    x -= kBathyColumnGap;
  } else {
    // Too narrow for this column: column() hides the four widgets passed to it, and the
    // conductivity pair is not among them, so it is hidden separately.
    column(0, 0, labTemp, panTemp, labSalinity, panSalinity, false);
    labConductivity->hide();
    panConductivity->hide();
  }
  if (densityColumn) x -= kBathyDensityWidth;
  column(x, kBathyDensityWidth, labMeanDensity, panMeanDensity, labLocalDensity, panLocalDensity, densityColumn);
  if (densityColumn) x -= kBathyColumnGap;
  // The lower bound keeps the column clear of the altitude panel, which ends at 244: in a window
  // 340 wide x would come to 242, so 246 is used.
  if (vosColumn) x = std::max(x - kBathyVOSWidth, 6 + kBathyDepthWidth + kBathyAltWidth);
  column(x, kBathyVOSWidth, labLocalVOS, panVOS, labBaro, panBaroPress, vosColumn);
  // With the value panels hidden, the lamps and the chart move up to just below the tool bar. The
  // + 1 is needed because QRect::bottom() is the last row inside the rectangle.
  const int ledTop = (ShowExtraData ? panBathyDataDisplay->geometry().bottom() + 1 : top) + 5;
  panLED->adjustSize();
  panLED->move(5, ledTop);
  const int chartTop = panLED->geometry().bottom() + 3;
  // The chart takes the remaining height; in a very low window that would be negative, so it stops
  // at 0.
  chartBathyData->setGeometry(0, chartTop, width(), std::max(0, height() - chartTop));
}

bool TbaBathyForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == chartBathyData && event->type() == QEvent::Enter) chartBathyData->setFocus();
  // The event is passed on after the focus change, so the chart still gets its own handling of it.
  return TBasicAppForm::eventFilter(watched, event);
}

void TbaBathyForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  FormResize();
}

void TbaBathyForm::showEvent(QShowEvent *event) {
  TBasicAppForm::showEvent(event);
  // The unit event comes only when the unit changes, so the captions and axis titles are set here
  // for the unit in force when the window appears.
  BatClientBathyUnitsChange();
  FormResize();
}
