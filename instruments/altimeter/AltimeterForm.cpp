/*
 * Runs the altimeter window: it receives lines from the device node, has the processor of the
 * altimeter node read them, and shows the result as a figure and as a chart point. Altitudes can
 * also come from auxiliary lines or from the global state, and the vehicle depth comes from the
 * global state alone. Each accepted value restarts a tick counter, which the timer runs down to
 * grey out old figures. The constructor builds nodes, controls and menus before it connects
 * callbacks and activates anything, and the destructor saves first and then detaches in turn.
 */
#include "instruments/altimeter/AltimeterForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "instruments/altimeter/AltimeterPopups.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "instruments/controls/DepthChartAxes.h"
#include "instruments/controls/ReplayChartTime.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "logging/Logger.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

namespace {

const char *const kAltimeterUnitLongNames[4] = {"Metres", "Feet", "Fathom", "Yards"};
const QColor kAltimeterGrey(128, 128, 128);

// A unit outside the four names falls back to the first one, so the table is never read past its
// end.
QString AltimeterUnitName(TRangeUnits u) { return QString::fromLatin1(kAltimeterUnitLongNames[u < 4 ? u : 0]); }

constexpr double kMinuteMs = 60000.0;

} // namespace

TbaAltimeterForm::TbaAltimeterForm(const TAppFormArgs &args, const TAltimeterFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Altimeter"));
  setAutoFillBackground(true);
  TRegistryCtrl *reg = args.settings;
  SetWindowSettings(reg);
  conAltimeterData_ = new TConGeneric(this);
  conAltimeterData_->setObjectName(QStringLiteral("ConAltimeterData"));
  conAltimeterData_->SetConnection(context_.Connection);
  conAltimeterData_->SetTimerList(context_.TimerList);
  conAltimeterData_->SetTimeNow(context_.TimeNow);
  conAltimeterData_->SetKey("Heads\\Altimeter 226");
  conAltimeterData_->SetNode(kAltimeterNode);
  conAltimeterData_->SetPriority(128);
  conAltimeterData_->SetConClass(atAltimeter);
  conAltimeter_ = new TConAltimeter(this);
  conAltimeter_->setObjectName(QStringLiteral("ConAltimeter"));
  conAltimeter_->SetConnection(context_.Connection);
  conAltimeter_->SetTimerList(context_.TimerList);
  conAltimeter_->SetTimeNow(context_.TimeNow);
  conAltimeter_->SetAutoGetData(true);
  conAltimeter_->Processor().Globals = context_.Globals;
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;
  // The controls and menus must exist before the callbacks below are set and the nodes become
  // active, because the handlers write to the panels, the lamp and the axes without testing them
  // for null.
  CreateControls();
  CreateMenus();

  conAltimeterData_->OnGenericWrite = [this](TConNode *, TDateTime t, const uint8_t *m, uint16_t n, TGenericType) {
    ConAltimeterDataGenericWrite(t, m, n);
  };
  conAltimeterData_->OnAux = [this](TConNode *, const std::string &text) { ConAltimeterDataAux(text); };
  conAltimeter_->OnAltimeterUnitsChange = [this](TConAltimeter *, TRangeUnits) { ConAltimeterAltimeterUnitsChange(); };
  MasterLED->OnClick = [this](QObject *) { ledMasterClick(); };

  // Creation: the settings store is the device node's; the altimeter node
  // lives under the window's head key.
  DepthMetres = 0;
  conAltimeterData_->SetRegCtrl(reg);
  conAltimeter_->SetRegCtrl(reg);
  conAltimeter_->SetKey(HeadKey());
  conAltimeter_->SetActive(true);
  AuxSeen = false;
  // The key panel is of use only with several windows; an unset WindowCount counts as one and
  // leaves it hidden.
  YerkPanel->setVisible(context_.WindowCount && context_.WindowCount() > 1);
  conAltimeterData_->SetActive(true);
  if (TConGlobals *g = Globals()) {
    // The object subscribed to is remembered, since Globals() may return a different one later and
    // the destructor must unsubscribe from this one. As a QPointer it turns null if the globals
    // are destroyed first.
    subscribed_ = g;
    g->ExtDepthNotifyList.Add(this, [this](QObject *) { GlobalDepthChanged(); });
    g->AltitudeNotifyList.Add(this, [this](QObject *) { GlobalAltitudeChanged(); });
  }
  // Window settings; the popups come back once the window shows.
  conAltimeter_->PopupOwner = this;
  Frozen = false;
  if (reg && HasRegPath()) {
    const std::string s = RegPath();
    AltimeterIsGlobal = reg->ReadBool(s, "AltimeterIsGlobal", true);
    SetShowHints(reg->ReadBool(s, "ShowHints", true));
    ScreenMode = uint8_t(reg->ReadInteger(s, "ScreenMode", 2));
    if (reg->ReadBool(s, "PlotDepth", false)) {
      // setChecked does not emit clicked, so the handler is called by hand to set PlotDepth, the
      // axis direction and the visibility of the depth line.
      ck_DisplayDepth->setChecked(true);
      ck_DisplayDepthClick();
    }
    TbaSBProfilerForm::ApplyMenuVisibility(AltitudeMenu, reg->ReadString(s, "PopupMenuVisibility", ""));
    const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{});
    appSetupPos_ = QPoint(p.X, p.Y);
    ScrollOn = reg->ReadBool(s, "ScrollOn", false);
    ScrollToolButton->setText(ScrollOn ? QStringLiteral("Scroll (On)") : QStringLiteral("Scroll (Off)"));
    conAltimeter_->Processor().LoadSettings(reg, s);
    // The stored number is limited before the cast, so a stored 7 becomes 3 and a negative one
    // becomes 0, and the enum gets no value outside the unit names.
    conAltimeter_->SetUnits(TRangeUnits(std::clamp(reg->ReadInteger(s, "RangeUnits", 0), 0, 3)));
    MasterLED->LoadFromRegistry(*reg, s);
    // The display is never frozen as the window opens.
    ShowPauseInForce(MasterLED, Frozen);
    conAltimeter_->LoadPopupSettings(reg, s);
  }
  // In vehicle mode the chart has no context menu, because a right press there zooms out. With the
  // tool bar hidden, its Setup button is out of reach, so the three entries hidden by CreateMenus
  // are shown in the window's own menu. This comes after ApplyMenuVisibility, so they end up
  // visible whatever was stored.
  if (context_.VehicleMode) {
    chartAltimeterData->setContextMenuPolicy(Qt::NoContextMenu);
    tbMain->hide();
    for (QAction *a : {SetupMenu, OffsetsMenu, DiagnosticsMenu}) a->setVisible(true);
  }
  SetDepthDisplay();
  // Called directly so that the labels and axis titles name the unit even when there were no
  // settings to read.
  ConAltimeterAltimeterUnitsChange();
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
}

TbaAltimeterForm::~TbaAltimeterForm() {
  // Saving comes first because it reads the altimeter node, its processor and the lamp, all of
  // which must still be alive.
  SaveSettings();
  ReleaseTimerClient(timerList_, timerClient_);
  if (subscribed_) {
    subscribed_->ExtDepthNotifyList.RemoveComponent(this);
    subscribed_->AltitudeNotifyList.RemoveComponent(this);
  }
  // The callbacks are cleared before the nodes are deactivated, so that a late line or unit change
  // cannot call into a window that is being taken down.
  conAltimeterData_->OnGenericWrite = nullptr;
  conAltimeterData_->OnAux = nullptr;
  conAltimeter_->OnAltimeterUnitsChange = nullptr;
  conAltimeter_->SetActive(false);
  conAltimeterData_->SetActive(false);
  // Deleted here while the window's members still exist, instead of being left to the base class,
  // which deletes remaining children after those members are gone. The data node is still a child
  // of the window and goes that way.
  delete conAltimeter_;
  conAltimeter_ = nullptr;
  if (appSetupForm_) delete appSetupForm_.data();
  ScreenMode = 0;
}

// Without globals in the context, the current ones are looked up on every call, so the result can
// change during the window's life and can be null.
TConGlobals *TbaAltimeterForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

// ---------------------------------------------------------------------------
// Controls

void TbaAltimeterForm::CreateControls() {
  auto *col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  tbMain = new QWidget(this);
  tbMain->setObjectName(QStringLiteral("tbMain"));
  SetPopupToolBar(tbMain);
  auto *row = new QHBoxLayout(tbMain);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  // Each button joins the row as it is made, so the order of these calls, mixed with the addWidget
  // calls for the other parts, is the order on the tool bar.
  auto button = [&](const char *name, const QString &text, const QString &hint) {
    auto *b = new QToolButton(tbMain);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    row->addWidget(b);
    return b;
  };
  QToolButton *sbSetup = button("sbSetup", QStringLiteral("Setup"), QStringLiteral("Change Settings"));
  connect(sbSetup, &QToolButton::clicked, this, [this] {
    tbMain->setFocus();
    pmAltimeter->popup(QCursor::pos());
  });
  MasterLED = new TLED(tbMain);
  MasterLED->setObjectName(QStringLiteral("MasterLED"));
  MasterLED->SetLEDColour(LED_Green);
  MasterLED->SetLEDState(LED_Data);
  row->addWidget(MasterLED);
  ZoomOutBitBtn = button("ZoomOutBitBtn", QStringLiteral("Zoom Out"), QStringLiteral("Zoom Out"));
  ZoomInBitBtn = button("ZoomInBitBtn", QStringLiteral("Zoom In"), QStringLiteral("Zoom In"));
  connect(ZoomOutBitBtn, &QToolButton::clicked, this, [this] { ZoomOutBitBtnClick(); });
  connect(ZoomInBitBtn, &QToolButton::clicked, this, [this] { ZoomInBitBtnClick(); });
  YerkPanel = MakeYerkKeyPanel(this, tbMain, QStringLiteral("YerkPanel"), {kYerkCycleKey, kYerkExpandKey}, tbMain);
  row->addWidget(YerkPanel);
  ScrollToolButton = button("ScrollToolButton", QStringLiteral("Scroll (On)"), QString());
  connect(ScrollToolButton, &QToolButton::clicked, this, [this] { ScrollToolButtonClick(); });
  ck_DisplayDepth = new QCheckBox(QStringLiteral("Display Depth"), tbMain);
  ck_DisplayDepth->setObjectName(QStringLiteral("ck_DisplayDepth"));
  // Stays hidden until GlobalDepthChanged runs for the first time. Other methods test this hidden
  // state to learn whether depth can be displayed at all.
  ck_DisplayDepth->hide();
  connect(ck_DisplayDepth, &QCheckBox::clicked, this, [this] { ck_DisplayDepthClick(); });
  row->addWidget(ck_DisplayDepth);
  row->addStretch(1);
  col->addWidget(tbMain);

  auto *display = new QWidget(this);
  display->setObjectName(QStringLiteral("panAltimeterDataDisplay"));
  auto *grid = new QGridLayout(display);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setSpacing(2);
  auto figure = [&](const char *name) {
    auto *p = new TPanel(display);
    p->setObjectName(QString::fromLatin1(name));
    p->SetColor(Qt::black);
    p->SetTextColour(Qt::white);
    p->SetCaption(QStringLiteral("N/A"));
    QFont f = p->font();
    f.setPointSize(20);
    f.setBold(true);
    p->setFont(f);
    p->setMinimumSize(180, 40);
    return p;
  };
  labAltitude = new QLabel(QStringLiteral("Altitude (m)"), display);
  labAltitude->setObjectName(QStringLiteral("labAltitude"));
  labDepth = new QLabel(QStringLiteral("Depth (m)"), display);
  labDepth->setObjectName(QStringLiteral("labDepth"));
  panAltimeter = figure("panAltimeter");
  panDepth = figure("panDepth");
  panDepth->setProperty("BorderColour", QColor(Qt::yellow));
  grid->addWidget(labAltitude, 0, 0);
  grid->addWidget(panAltimeter, 1, 0);
  grid->addWidget(labDepth, 0, 1);
  grid->addWidget(panDepth, 1, 1);
  // The empty third column takes the spare width, so the two figures stay together at the left.
  grid->setColumnStretch(2, 1);
  col->addWidget(display);

  auto *chart = new QChart;
  chart->setBackgroundBrush(Qt::black);
  chart->legend()->hide();
  chart->setMargins(QMargins(2, 2, 2, 2));
  LineSeries1 = new QLineSeries;
  LineSeries1->setObjectName(QStringLiteral("LineSeries1"));
  LineSeries1->setColor(QColor(255, 0, 255));
  LineSeries2 = new QLineSeries;
  LineSeries2->setObjectName(QStringLiteral("LineSeries2"));
  LineSeries2->setColor(Qt::yellow);
  // The chart takes ownership of both series; the member pointers must not be used to delete them.
  chart->addSeries(LineSeries1);
  chart->addSeries(LineSeries2);
  const TDepthChartAxes axes = AddDepthChartAxes(chart, QStringLiteral("hh:mm:ss"), {LineSeries1, LineSeries2});
  // Must be set before the first point is added, as PointTime uses it without a test.
  chartTime_ =
      std::make_unique<TReplayChartTime>(context_.Logger, std::initializer_list<QXYSeries *>{LineSeries1, LineSeries2});
  BottomAxis = axes.Bottom;
  LeftAxis = axes.Left;
  RightAxis = axes.Right;
  // Six ticks over the five minutes set by AfterAdd put one tick on each minute.
  BottomAxis->setTickCount(6);
  chartAltimeterData = new QChartView(chart, this);
  chartAltimeterData->setObjectName(QStringLiteral("chartAltimeterData"));
  chartAltimeterData->setMinimumSize(200, 150);
  chartAltimeterData->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(chartAltimeterData, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &p) { pmAltimeter->popup(chartAltimeterData->mapToGlobal(p)); });
  // A chart view receives its mouse events through its viewport, so a filter on the view itself
  // would miss the presses.
  chartAltimeterData->viewport()->installEventFilter(this);
  col->addWidget(chartAltimeterData, 1);
}

void TbaAltimeterForm::CreateMenus() {
  AltitudeMenu = new QMenu(QStringLiteral("Altimeter"), this);
  AltitudeMenu->setObjectName(QStringLiteral("AltitudeMenu"));
  AltitudeMenu->setProperty("GroupIndex", kOwnMenuGroup);
  SetupMenu = AltitudeMenu->addAction(QStringLiteral("Setup"));
  OffsetsMenu = AltitudeMenu->addAction(QStringLiteral("Offsets"));
  DiagnosticsMenu = AltitudeMenu->addAction(QStringLiteral("Diagnostics"));
  ConfigMenu = AltitudeMenu->addAction(QStringLiteral("Config"));
  // Outside vehicle mode these commands are reached through the pmAltimeter popup menu, which has
  // its own entries for them.
  for (QAction *a : {SetupMenu, OffsetsMenu, DiagnosticsMenu}) a->setVisible(false);
  pmAltimeter = new QMenu(this);
  pmAltimeter->setObjectName(QStringLiteral("pmAltimeter"));
  pmSetup = pmAltimeter->addAction(QStringLiteral("Setup"));
  pmOffsets = pmAltimeter->addAction(QStringLiteral("Offsets"));
  pmDiagnostics = pmAltimeter->addAction(QStringLiteral("Diagnostics"));
  pmApplicationSetup = pmAltimeter->addAction(QStringLiteral("Application Setup"));
  // Clicking a checkable action flips its mark by itself, whatever the form does; pmAltimeterPopup
  // sets the marks from the real state each time the menu opens.
  for (QAction *a : {pmSetup, pmOffsets, pmDiagnostics, pmApplicationSetup}) a->setCheckable(true);
  for (QAction *a : {SetupMenu, pmSetup})
    connect(a, &QAction::triggered, this, [this] { conAltimeter_->ToggleSetupForm(); });
  for (QAction *a : {OffsetsMenu, pmOffsets})
    connect(a, &QAction::triggered, this, [this] { conAltimeter_->ToggleOffsetForm(); });
  for (QAction *a : {DiagnosticsMenu, pmDiagnostics})
    connect(a, &QAction::triggered, this, [this] { conAltimeter_->ToggleDiagForm(); });
  for (QAction *a : {ConfigMenu, pmApplicationSetup})
    connect(a, &QAction::triggered, this, [this] { ToggleAppSetupForm(); });
  connect(pmAltimeter, &QMenu::aboutToShow, this, [this] { pmAltimeterPopup(); });
  SetOwnMenus({AltitudeMenu});
}

void TbaAltimeterForm::SetShowHints(bool on) {
  showHints_ = on;
  // The attribute lets tooltips appear even while the window is inactive.
  setAttribute(Qt::WA_AlwaysShowToolTips, on);
}

// ---------------------------------------------------------------------------
// Settings

void TbaAltimeterForm::LoadSettings() {
  TBasicAppForm::LoadSettings();
  TRegistryCtrl *reg = WindowSettings();
  // The popups open only here, after the base class has loaded its part; the constructor has
  // merely read their settings with LoadPopupSettings.
  if (reg && HasRegPath()) conAltimeter_->RestorePopups(reg, RegPath());
}

void TbaAltimeterForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // A replay must not overwrite the settings of live work. The node is tested too, because it is
  // null once the destructor has deleted it.
  if (!reg || !HasRegPath() || Replaying() || !conAltimeter_) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath();
  // The keys must match those read in the constructor, where a missing key falls back to a
  // default.
  reg->WriteBool(s, "AltimeterIsGlobal", AltimeterIsGlobal);
  reg->WriteBool(s, "ShowHints", showHints_);
  reg->WriteInteger(s, "ScreenMode", ScreenMode);
  reg->WriteBool(s, "PlotDepth", PlotDepth);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  reg->WriteBool(s, "ScrollOn", ScrollOn);
  conAltimeter_->Processor().SaveSettings(reg, s);
  reg->WriteInteger(s, "RangeUnits", int(conAltimeter_->Units()));
  MasterLED->SaveToRegistry(*reg, s);
  conAltimeter_->SavePopupSettings(reg, s);
}

// ---------------------------------------------------------------------------
// Lines and global values

void TbaAltimeterForm::ShowPanelText(TPanel *panel, const QString &text, const QColor &font, const QColor &border) {
  // An empty text becomes N/A, so a panel is never left blank.
  panel->SetCaption(text.isEmpty() ? QStringLiteral("N/A") : text);
  panel->SetTextColour(font);
  panel->setProperty("BorderColour", border);
}

void TbaAltimeterForm::LedMaster() {
  // Flipping the lamp on each accepted value makes it blink at the rate of the data.
  MasterLED->SetLit(!MasterLED->Lit());
  ShowMasterLamp(MasterLED, conAltimeterData_->IsMaster(), Frozen);
}

void TbaAltimeterForm::ShowAltitude(const QString &number) {
  const QString suffix = QString::fromLatin1(UnitName(int(conAltimeter_->Units())));
  ShowPanelText(panAltimeter, number + suffix, Qt::white, palette().color(QPalette::Window));
}

void TbaAltimeterForm::ConAltimeterDataGenericWrite(TDateTime, const uint8_t *data, uint16_t len) {
  // While frozen, a line is dropped before it is parsed, so it changes neither the figures nor the
  // chart and is not published.
  if (!conAltimeter_ || Frozen) return;
  TAltimeterProcessor &p = conAltimeter_->Processor();
  p.ProcessText(std::string(reinterpret_cast<const char *>(data), len), kAltimeterNode);
  // A line without an altitude replaces the figure at once instead of letting the old one fade,
  // and leaves the chart and the global state as they were.
  if (!p.HasAltitude) {
    ShowPanelText(panAltimeter, QStringLiteral("N/A"), Qt::white, palette().color(QPalette::Window));
    SetLedState(MasterLED, false);
    return;
  }
  AltitudeMetres = p.Altitude;
  // The steps work in millimetres, as the offset is added in that unit. An altitude of 12.5 m
  // becomes 12500; if the correction returns 12400 and the offset is 200, the sum is 12600, which
  // is shown as 12.600 in metres and charted and published as 12.6.
  CorrectedAltitudeMm = p.CorrectForVOS(AltitudeMetres * 1000);
  ShownAltitudeMm = p.AltimeterOffset + CorrectedAltitudeMm;
  ShowAltitude(QString::fromStdString(FormatFixed(p.MetresToUnits(ShownAltitudeMm / 1000), 3)));
  AddAltitudePoint(ShownAltitudeMm / 1000);
  AltitudeTicks = 3;
  LedMaster();
  // What is published is the corrected altitude with the offset, the same value as shown, in
  // metres whatever the display unit.
  if (AltimeterIsGlobal) PublishAltitude(ShownAltitudeMm / 1000);
}

void TbaAltimeterForm::ConAltimeterDataAux(const std::string &text) {
  // Set ahead of the tests below, so even a line that arrives while frozen or holds no altitude
  // makes GlobalAltitudeChanged ignore the global altitude from then on.
  AuxSeen = true;
  if (!conAltimeter_ || Frozen) return;
  TAltimeterProcessor &p = conAltimeter_->Processor();
  p.ProcessText(text, kAltimeterNode);
  if (!p.HasAltitude) return;
  AltitudeMetres = p.Altitude;
  // Auxiliary altitudes get the offset but no CorrectForVOS step, and CorrectedAltitudeMm keeps
  // its earlier value. The figure has two decimals here instead of three.
  ShownAltitudeMm = AltitudeMetres * 1000 + p.AltimeterOffset;
  ShowAltitude(QString::fromStdString(FormatFixed(p.MetresToUnits(ShownAltitudeMm / 1000), 2)));
  AddAltitudePoint(ShownAltitudeMm / 1000);
  AltitudeTicks = 3;
  LedMaster();
  if (AltimeterIsGlobal) PublishAltitude(ShownAltitudeMm / 1000);
}

void TbaAltimeterForm::PublishAltitude(double metres) {
  TConGlobals *g = Globals();
  if (!g) return;
  // The flag is up only during SetAltitude, so notifications that arrive inside that call are
  // recognised as this window's own.
  publishingAltitude_ = true;
  g->SetAltitude(metres);
  publishingAltitude_ = false;
}

void TbaAltimeterForm::GlobalAltitudeChanged() {
  // This window's own altitude is already corrected and offset: taken back
  // as an outside altitude it would be corrected a second time.
  if (publishingAltitude_) return;
  if (AuxSeen || !conAltimeter_) return;
  const TConGlobals *g = Globals();
  if (g && g->AltitudeValid()) {
    TAltimeterProcessor &p = conAltimeter_->Processor();
    AltitudeMetres = g->Altitude();
    CorrectedAltitudeMm = p.CorrectForVOS(AltitudeMetres * 1000);
    // A global altitude is corrected but gets no offset from this window's processor, and it is
    // not published again.
    ShownAltitudeMm = CorrectedAltitudeMm;
    ShowAltitude(QString::fromStdString(FormatFixed(p.MetresToUnits(ShownAltitudeMm / 1000), 3)));
    AddAltitudePoint(ShownAltitudeMm / 1000);
    AltitudeTicks = 3;
    MasterLED->SetLit(!MasterLED->Lit());
  } else {
    // The present text colour is kept, so a figure that the timer has already greyed stays grey.
    ShowPanelText(panAltimeter, QStringLiteral("N/A"), panAltimeter->TextColour(), palette().color(QPalette::Window));
    SetLedState(MasterLED, false);
  }
}

void TbaAltimeterForm::GlobalDepthChanged() {
  // The first notification reveals the check box. SetDepthDisplay then shows the depth panel if
  // PlotDepth was loaded as on, so this same call can pass the next test and show its depth.
  // isHidden is used because it reports an explicit hide and does not depend on the window itself
  // being on screen.
  if (ck_DisplayDepth->isHidden()) {
    ck_DisplayDepth->show();
    SetDepthDisplay();
  }
  const TConGlobals *g = Globals();
  if (panDepth->isHidden() || !PlotDepth || Frozen || !g || !g->ExtDepthValid()) return;
  // DepthMetres changes only past the test above, so while depth plotting is off or the display is
  // frozen it keeps the last depth taken.
  DepthMetres = g->ExtDepth();
  const TAltimeterProcessor &p = conAltimeter_->Processor();
  ShowPanelText(panDepth,
                QString::fromStdString(FormatFixed(p.MetresToUnits(DepthMetres), 2)) +
                    QString::fromLatin1(UnitName(int(conAltimeter_->Units()))),
                Qt::white, Qt::yellow);
  AddDepthPoint(DepthMetres);
  DepthTicks = 3;
  LedMaster();
}

void TbaAltimeterForm::ConAltimeterAltimeterUnitsChange() {
  const QString name = AltimeterUnitName(conAltimeter_->Units());
  labAltitude->setText(QStringLiteral("Altitude (") + name + QStringLiteral(")"));
  labDepth->setText(QStringLiteral("Depth (") + name + QStringLiteral(")"));
  LeftAxis->setTitleText(name);
  RightAxis->setTitleText(name);
}

// ---------------------------------------------------------------------------
// Chart

// Live, a point goes at the time it comes; a replay charts at the log's
// own times and starts the chart afresh.
double TbaAltimeterForm::PointTime() { return chartTime_->PointTime(Now()); }

// Reversed, the axis grows downwards, as suits depths; altitudes are drawn with larger values
// higher up.
void TbaAltimeterForm::SetRightInverted(bool on) { RightAxis->setReverse(on); }

void TbaAltimeterForm::AddAltitudePoint(double metres) {
  SetRightInverted(PlotDepth && !ck_DisplayDepth->isHidden());
  if (LineSeries1->count() >= kMaxPoints)
    for (int i = 0; i <= 200; ++i) LineSeries1->remove(i);
  // With depth plotted, the line shows the seabed depth: a vehicle at 30 m with an altitude of
  // 12.6 m gives a point at 42.6 m. The sum is made in metres and only then converted to the
  // display unit.
  const double y = conAltimeter_->Processor().MetresToUnits(PlotDepth ? metres + DepthMetres : metres);
  LineSeries1->append(PointTime(), y);
  AfterAdd(LineSeries1);
}

void TbaAltimeterForm::AddDepthPoint(double metres) {
  if (LineSeries2->count() >= kMaxPoints)
    for (int i = 0; i <= 200; ++i) LineSeries2->remove(i);
  LineSeries2->append(PointTime(), conAltimeter_->Processor().MetresToUnits(metres));
  // While altitudes are arriving, they alone move the axes, so that two lines at different levels
  // do not pull the range back and forth. Depth takes over when there are no altitude points or
  // the altitude's ticks have run out.
  if (LineSeries1->count() > 0 && AltitudeTicks > 0) return;
  AfterAdd(LineSeries2);
}

// The series must hold at least one point, so callers append before calling. The vertical range is
// shifted to keep the newest value in view without changing its span.
void TbaAltimeterForm::AfterAdd(QLineSeries *series) {
  const double lo = RightAxis->min(), hi = RightAxis->max();
  const double q = (hi - lo) / 4;
  const double last = series->at(series->count() - 1).y();
  // When scrolling, the newest value is put in the middle: with a range of 0 to 40 and a value of
  // 25, q is 10 and the range becomes 5 to 45.
  if (ScrollOn) {
    if (last != lo + 3 * q) RightAxis->setRange(last - 2 * q, last + 2 * q);
  } else if (last < lo + q / 2) {
    RightAxis->setRange(last - 3 * q, last + q);
  } else if (last > lo + 3.5 * q) {
    RightAxis->setRange(last - q, last + 3 * q);
  }
  if (series->count() >= 2) {
    // The axis ends one minute after the newest point and spans five, so four minutes of history
    // are shown with a free minute ahead.
    const double newest = series->at(series->count() - 1).x() + kMinuteMs;
    BottomAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(newest - 5 * kMinuteMs)),
                         QDateTime::fromMSecsSinceEpoch(qint64(newest)));
  }
}

void TbaAltimeterForm::Zoom(double factor) { ZoomDepthScale(RightAxis, factor); }

void TbaAltimeterForm::ZoomInBitBtnClick() {
  tbMain->setFocus();
  // The limit is tested on the span before the step and in display units, so a span of exactly 5
  // is left alone.
  if (RightAxis->max() - RightAxis->min() > 5) Zoom(1.1);
}

void TbaAltimeterForm::ZoomOutBitBtnClick() {
  if (RightAxis->max() - RightAxis->min() < 10000) Zoom(0.9);
}

void TbaAltimeterForm::chartAltimeterDataMouseDown(Qt::MouseButton button) {
  if (!context_.VehicleMode) return;
  if (button == Qt::LeftButton)
    ZoomInBitBtnClick();
  else if (button == Qt::RightButton)
    ZoomOutBitBtnClick();
}

bool TbaAltimeterForm::eventFilter(QObject *watched, QEvent *event) {
  // The second press of a double click comes as a double click: it is a
  // press all the same.
  if (chartAltimeterData && watched == chartAltimeterData->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
    chartAltimeterDataMouseDown(static_cast<QMouseEvent *>(event)->button());
  // The press is still passed on, so the zoom does not take it away from the chart.
  return TBasicAppForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Depth display, buttons, timer, popups

void TbaAltimeterForm::ck_DisplayDepthClick() {
  PlotDepth = ck_DisplayDepth->isChecked();
  SetRightInverted(PlotDepth);
  LineSeries2->setVisible(PlotDepth);
  // The old points are cleared because their meaning changes between altitude and seabed depth,
  // and the two cannot share one line.
  LineSeries1->clear();
  SetDepthDisplay();
}

void TbaAltimeterForm::SetDepthDisplay() {
  // Both conditions are needed: PlotDepth may be on from the settings before any depth
  // notification has revealed the check box.
  const bool on = !ck_DisplayDepth->isHidden() && PlotDepth;
  panDepth->setVisible(on);
  labDepth->setVisible(on);
}

void TbaAltimeterForm::ScrollToolButtonClick() {
  ScrollOn = !ScrollOn;
  ScrollToolButton->setText(ScrollOn ? QStringLiteral("Scroll (On)") : QStringLiteral("Scroll (Off)"));
  tbMain->setFocus();
}

void TbaAltimeterForm::ledMasterClick() {
  // A replay cannot be frozen from the lamp.
  if (Replaying()) return;
  Frozen = !Frozen;
  if (Frozen) {
    MasterLED->SetLEDColour(LED_Orange);
    MasterLED->SetLEDState(LED_Blink);
  } else {
    // Freezing replaced the lamp's colour with orange; LEDTrueColour supplies the one to go back
    // to.
    MasterLED->SetLEDColour(MasterLED->LEDTrueColour());
    MasterLED->SetLEDState(LED_Data);
  }
}

void TbaAltimeterForm::TimerClientTimer() {
  // A fresh value sets its counter to 3, so three timer calls count it down to 0 and the fourth
  // turns the text grey. The figure itself stays readable, and the next value shown sets the
  // colour again.
  for (auto [panel, ticks] : {std::pair{panAltimeter, &AltitudeTicks}, std::pair{panDepth, &DepthTicks}}) {
    if (*ticks <= 0)
      panel->SetTextColour(kAltimeterGrey);
    else
      --*ticks;
  }
}

void TbaAltimeterForm::pmAltimeterPopup() {
  pmSetup->setChecked(conAltimeter_->GetSetupFormVisible());
  pmOffsets->setChecked(conAltimeter_->GetOffsetFormVisible());
  pmDiagnostics->setChecked(conAltimeter_->GetDiagFormVisible());
  pmApplicationSetup->setChecked(GetAppSetupFormVisible());
}

TfrmPopupAltimeterAppSetup *TbaAltimeterForm::AppSetupForm() const { return appSetupForm_.data(); }

bool TbaAltimeterForm::GetAppSetupFormVisible() const { return appSetupForm_ && !appSetupForm_->isHidden(); }

void TbaAltimeterForm::SetAppSetupFormVisible(bool value) {
  if (!value) {
    // Dismiss works on the QPointer, and GetAppSetupFormVisible tests that pointer before using
    // it, so a popup that is already gone counts as not visible.
    TfrmPopup::Dismiss(appSetupForm_);
    return;
  }
  if (!appSetupForm_) TfrmPopup::ShowPopup(this, this, &appSetupPos_, appSetupForm_);
}

void TbaAltimeterForm::ToggleAppSetupForm() { SetAppSetupFormVisible(!GetAppSetupFormVisible()); }

void TbaAltimeterForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  // Any resize replaces the ScreenMode read from the settings, and SaveSettings then stores this
  // value.
  ScreenMode = 2;
}

void TbaAltimeterForm::showEvent(QShowEvent *event) {
  TBasicAppForm::showEvent(event);
  ConAltimeterAltimeterUnitsChange();
}
