#include "navigation/window/KorNavForm.h"

#include "core/base/GccWarnings.h"
#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/images/PictureFile.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/FlowRow.h"
#include "core/widgets/LED.h"
#include "core/widgets/ScrollWheel.h"
#include "core/widgets/ScrollingRow.h"
#include "heads/controls/HeadControls.h"
#include "ins/ConSolvane.h"
#include "ins/ConZephAttSen.h"
#include "ins/PopupSolvaneSetupForm.h"
#include "links/ALed.h"
#include "logging/Logger.h"
#include "navigation/ins/KorNavIns.h"
#include "navigation/popups/PopupKorNavTestGraph.h"
#include "navigation/window/KorNavAttitude.h"
#include "navigation/window/KorNavTest.h"
#include "platform/Trace.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/MarkerPictures.h"
#include "positioning/charts/TrackPoint.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConResponder.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/node/ConBasicSonar.h"
#include "sonar/plot/PlotPopups.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PlotPopupFactory.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// Keeps the tips of the window's controls (its popups included) from
// showing while the operator has hints switched off.
class TKorNavHintFilter : public QObject {
public:
  explicit TKorNavHintFilter(QWidget *window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto *w = static_cast<QWidget *>(watched);
    return w == window_ || window_->isAncestorOf(w);
  }

private:
  QWidget *window_;
};

namespace {

QTableWidget *MakeGrid(QWidget *parent, const char *name, const QStringList &headings, int rows) {
  auto *grid = new QTableWidget(rows, int(headings.size()), parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels(headings);
  grid->verticalHeader()->setVisible(false);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->verticalHeader()->setDefaultSectionSize(26);
  return grid;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text) {
  auto *label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A track bar whose outer edge is painted over with a 4-pixel frame in the
// colour of what it sits on, so that it blends into its panel.
class TFramedNavTrackBar : public QSlider {
public:
  TFramedNavTrackBar(QWidget *parent, std::function<uint32_t()> frameColour)
      : QSlider(Qt::Horizontal, parent), frameColour_(std::move(frameColour)) {}
  // 90 pixels where there is room; a narrow dock squeezes it to 50.
  QSize sizeHint() const override { return {90, QSlider::sizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent *event) override {
    QSlider::paintEvent(event);
    const uint32_t c = frameColour_();
    QPainter p(this);
    QPen pen(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    pen.setWidth(4);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawRect(rect().adjusted(2, 2, -2, -2));
  }

private:
  std::function<uint32_t()> frameColour_;
};

// The number of entries of a comma list of the head's tables.
int TableEntries(const std::string &list) {
  int count = 0;
  for (const std::string &item : SplitCommaText(list))
    if (!item.empty()) ++count;
  return count;
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// The window's column: the tool bar, the displays, the bottom line (the
// chart's control strip) and the test panel below them. Before each layout
// the window plans, for the height given, where its movable parts go
// (TbaKorNavForm::PlanColumn): a box layout cannot weigh the display's
// share against them by itself.
class TNavColumnLayout : public QVBoxLayout {
public:
  explicit TNavColumnLayout(QWidget *parent) : QVBoxLayout(parent) {}
  std::function<void(const QRect &)> BeforeLayout;
  void setGeometry(const QRect &rect) override {
    if (BeforeLayout) BeforeLayout(rect);
    QVBoxLayout::setGeometry(rect);
  }
};

} // namespace

TbaKorNavForm::TbaKorNavForm(const TAppFormArgs &args, const TKorNavFormContext &context)
    : TBasicAppForm(args), context_(context), createdReplaying_(args.replaying) {
  setObjectName(QStringLiteral("baKorNavForm"));
  setWindowTitle(QStringLiteral("Basic KorNav"));
  SetWindowSettings(context_.AppReg ? context_.AppReg : args.settings);
  TRegistryCtrl *reg = WindowSettings();

  // The nodes, all on the program's exchange.
  conKorNav1_ = new TConKorNav(this);
  conKorNav1_->setObjectName(QStringLiteral("ConKorNav1"));
  conResponder1_ = new TConResponder(this);
  conResponder1_->setObjectName(QStringLiteral("ConResponder1"));
  conResponderHead1_ = new TConResponderHead(this);
  conResponderHead1_->setObjectName(QStringLiteral("ConResponderHead1"));
  conSolvane1_ = new TConSolvane(this);
  conSolvane1_->setObjectName(QStringLiteral("ConSolvane1"));
  conZephAttSen1_ = new TConZephAttSen(this);
  conZephAttSen1_->setObjectName(QStringLiteral("ConZephAttSen1"));
  ahrsSens_ = new TConZephAttSen(this);
  ahrsSens_->setObjectName(QStringLiteral("AHRSSens"));
  for (TConNode *node :
       std::initializer_list<TConNode *>{conKorNav1_, conResponderHead1_, conSolvane1_, conZephAttSen1_, ahrsSens_}) {
    node->SetConnection(context_.Connection);
    node->SetTimeNow(context_.TimeNow);
    node->SetTimerList(context_.TimerList);
    node->SetRegCtrl(reg);
  }
  conResponder1_->SetConnection(context_.Connection);
  conResponderHead1_->SetKey("Heads\\ResponderHead 85");
  conSolvane1_->SetKey("Heads\\PellixINS 120");
  conZephAttSen1_->SetKey("Heads\\ZephAttSen 75");
  ahrsSens_->SetKey("Heads\\AHRSSens 76");

  BuildControls();
  WireNodeEvents();
  ins_ = new TKorNavIns(*this);
  attitude_ = new TKorNavAttitude(*this);
  test_ = new TKorNavTest(*this);
  BuildTestLine();
  for (QWidget *box :
       {static_cast<QWidget *>(gbDatumPos_), static_cast<QWidget *>(gbAltitude_), static_cast<QWidget *>(gbPosKorNav_)})
    box->installEventFilter(this);
  connect(cbTrackedPosType_, &QComboBox::activated, this, [this] { cb_TrackedPosTypeChange(); });
  connect(cbAutoCentre_, &QComboBox::activated, this, [this] {
    // The operator's choice in this layout replaces one it could not show.
    autoCentreKept_ = -1;
    cb_AutoCentreChange();
  });
  connect(ckPPI_, &QCheckBox::clicked, this, &TbaKorNavForm::ck_PPIClick);
  chart_->installEventFilter(this);
  BuildChartButtonHandlers();
  BuildOperatorControls();
  BuildPPIControls();
  chart_->OnChartCursorEvent = [this](TChartDisplay *, const TENRec &pos) { ChartTrackerDisplayChartCursorEvent(pos); };
  connect(cbCharts_, &QComboBox::activated, this, [this] { cbChartsChange(); });
  connect(sbDisplayChart_, &QToolButton::clicked, this, [this] { sbDisplayChartClick(); });

  // 1. Flags.
  navRowUnits_.fill(-1);
  // 3. Folders: "Charts" and "Markers" in the program's data folder.
  const std::string base = WithSeparator(context_.ProgramFolder);
  defaultChartsFolder_ = base + "Charts/";
  markersFolder_ = base + "Markers/";
  if (const QString boatFile = QString::fromStdString(markersFolder_ + "Boat.bmp"); QFileInfo::exists(boatFile))
    if (const QImage boat = ReadPictureFile(boatFile); !boat.isNull()) chart_->Manager().SetShipOutline(boat);
  chartsFolder_ = defaultChartsFolder_;
  QDir().mkpath(QString::fromStdString(chartsFolder_));

  // 5. The positioning node keeps its settings under the window's head key;
  // a window that names no head (an application of an older log) uses the
  // positioning head's own.
  conKorNav1_->SetKey(HeadKey().empty() ? kDefaultHeadKey : HeadKey());
  conKorNav1_->BuildPingList();

  // 6. Colours.
  const int scheme = reg && HasRegPath() ? reg->ReadInteger(RegPath(), "ColourScheme", 0) : 0;
  if (reg) korPlotColours_->AttachRegistry(reg, scheme);
  ppi_->SetColours(korPlotColours_);
  ppi_->Loaded();
  BuildMenus();
  BuildTargetsPanel();
  BuildMarkerControls();

  // 9. The INS node.
  conSolvane1_->SetActive(true);

  // 4. The speed of sound starts as the system's.
  settingVOS_ = true;
  SetUSBLSoundVelocity(WindowGlobals().VOS());
  settingVOS_ = false;

  // 10. The window's settings.
  LoadWindowSettings();

  // 12. The chart list and the current job.
  BuildChartList();
  ck_PPIClick(ckPPI_->isChecked());
  chart_->RefreshMarkerScale();
  ApplyCurrentJob();
  if (!useSystemVOS_) SelectVOSSource();
  ShowVOSSourceLabels();

  // 13. The global state's lists.
  SubscribeGlobals();

  // 14. The positioning node goes live; the responder head when in use.
  conKorNav1_->Logger = context_.Logger;
  conKorNav1_->SetActive(true);
  if (settings_.SonarResponderHeadNode != 0) conResponderHead1_->SetActive(true);
  timerLostUSBL_.setInterval(conKorNav1_->GetPingInterval() + 2000);

  // 16. The attitude sensors run their raw mode.
  conZephAttSen1_->SetActive(true);
  ahrsSens_->SetActive(true);
  conZephAttSen1_->SetRunMode(1);

  // 17. Every scope channel plotted; the PPI history; a replay shows both
  // snails.
  for (QCheckBox *c : cgPlot_) c->setChecked(true);
  BuildPPIMarks(ppi_->SnailPoints());
  if (createdReplaying_) {
    ppi_->SetShipSnailOn(true);
    ppi_->SetSubSnailOn(true);
  }
  // 18. Every read-out, the chart's scale included, in the head's units
  // (the chart's stored measurement system may say otherwise).
  SetUnitsImperial(conKorNav1_->ImperialUnits());
  // 21. The chart shows sonar coverage when the application has a sonar.
  if (context_.SonarWindowConfigs && !context_.SonarWindowConfigs().empty()) chart_->SetHaveSonar(true);
  UpdateSonarPositionItems();
  UpdateUsblStatus();
  spRangeChanged();
  spRateChanged();
  // The right column, the test panel and the strips over the chart scroll
  // in a small window: the wheel scrolls them, past the lists, edits and
  // track bars that apply at once. The range and rate bars on the tool bar
  // and the PPI, and the PPI's unit list, command the head at once too:
  // the wheel turns none of them before the operator has clicked into it,
  // wherever the layout puts it.
  KeepWheelUntilChosen(this);
}

void TbaKorNavForm::SubscribeGlobals() {
  TConGlobals &g = context_.Globals ? *context_.Globals : *CurrentGlobals;
  g.GPSNotifyList.Add(this, [this](QObject *) { GPSStateChanged(); });
  g.GPSInvalidNotifyList.Add(this, [this](QObject *) { GPSStateChanged(); });
  g.BeaconsNotifyList.Add(this, [this](QObject *) { BeaconsChanged(); });
  const auto tell = [this](TGlobalChange change) {
    return [this, change](QObject *) {
      if (OnGlobalChange) OnGlobalChange(change);
    };
  };
  // Every fix needs the ship's attitude.
  g.ShipCompassNotifyList.Add(this, [this](QObject *) {
    ShipAttitudeChanged();
    if (OnGlobalChange) OnGlobalChange(TGlobalChange::ShipCompass);
  });
  g.ServiceModeNotifyList.Add(this, [this](QObject *) { UpdateTestControls(); });
  g.NavUnitsNotifyList.Add(this, [this](QObject *) {
    SelectTrackedUnitItem();
    if (OnGlobalChange) OnGlobalChange(TGlobalChange::NavUnits);
  });
  g.KorNavOptionNotifyList.Add(this, [this](QObject *) {
    RefreshConfigUnitList();
    if (OnGlobalChange) OnGlobalChange(TGlobalChange::KorNavOption);
  });
  conKorNav1_->DiverDistressNotifyList().Add(this, [this](QObject *) {
    UpdateUnitAlarmStates();
    if (OnGlobalChange) OnGlobalChange(TGlobalChange::DiverDistress);
  });
  // The read-outs, the speed of sound, marker input, the unit lists and
  // the application's loading are the operator controls' business; they
  // hook in through OnGlobalChange.
  // The window's own handling first, then whoever follows it.
  const auto handle = [this](TGlobalChange change, std::function<void()> own) {
    return [this, change, own](QObject *) {
      own();
      if (OnGlobalChange) OnGlobalChange(change);
    };
  };
  g.SubCompassNotifyList.Add(this, handle(TGlobalChange::SubCompass, [this] { VehicleAttitudeChanged(); }));
  g.AuxDataNotifyList.Add(this, handle(TGlobalChange::AuxData, [this] { AuxDataChanged(); }));
  g.DQDepthNotifyList.Add(this, handle(TGlobalChange::BathyDepth, [this] { DepthChanged(TGlobalChange::BathyDepth); }));
  g.ExtDepthNotifyList.Add(this, handle(TGlobalChange::ExtDepth, [this] { DepthChanged(TGlobalChange::ExtDepth); }));
  g.INSDepthNotifyList.Add(this, handle(TGlobalChange::INSDepth, [this] { DepthChanged(TGlobalChange::INSDepth); }));
  g.VOSNotifyList.Add(this, handle(TGlobalChange::VOS, [this] { SystemVOSChanged(); }));
  g.AltitudeNotifyList.Add(this, handle(TGlobalChange::Altitude, [this] { AltitudeChanged(); }));
  g.MarkerNotifyList.Add(this, handle(TGlobalChange::MarkerInput, [this] { NewMarkerInput(); }));
  if (context_.AppLoadedList) context_.AppLoadedList->Add(this, tell(TGlobalChange::AppLoaded));
}

void TbaKorNavForm::UpdateTestControls() {
  TConGlobals &g = context_.Globals ? *context_.Globals : *CurrentGlobals;
  const bool service = g.ServiceMode() || context_.ServiceMode;
  ckShowRawData_->setVisible(service);
  // The vehicle layout has its own box, in a strip of its own.
  panTest_->setVisible(context_.VehicleMode && service);
  if (!service) ckShowRawData_->setChecked(false);
}

TbaKorNavForm::~TbaKorNavForm() {
  // The grid's headings change as the window's children go: the captions
  // over them are no longer placed.
  disconnect(grNavigation_->horizontalHeader(), nullptr, this, nullptr);
  DetachOwnPopups();
  responderDelayTimer_.stop();
  conResponderHead1_->SetActive(false);
  conKorNav1_->Reboot();
  if (debugFileOpen_ && UsblDebugRecorder) UsblDebugRecorder(fx::DebugAction::Close);
  debugFileOpen_ = false;
  ahrsSens_->SetActive(false);
  conZephAttSen1_->SetActive(false);
  conKorNav1_->SetActive(false);
  SaveSettings();
  conSolvane1_->SetActive(false);
  if (TConGlobals *g = context_.Globals ? context_.Globals : CurrentGlobals.Get()) {
    if (g->NavJob() == &jobInfo_) g->SetNavJob(nullptr);
    // The INS goes with the window: no window steers by its last heading.
    g->SetINSHeadingState({});
    // Nor is a head aligned by its last attitude.
    g->SetTransducerAttitude(std::nullopt);
    for (TNotifyList *list :
         {&g->NavUnitsNotifyList, &g->KorNavOptionNotifyList, &g->GPSNotifyList, &g->GPSInvalidNotifyList,
          &g->BeaconsNotifyList, &g->ShipCompassNotifyList, &g->ServiceModeNotifyList, &g->SubCompassNotifyList,
          &g->AuxDataNotifyList, &g->DQDepthNotifyList, &g->ExtDepthNotifyList, &g->INSDepthNotifyList,
          &g->VOSNotifyList, &g->AltitudeNotifyList, &g->MarkerNotifyList})
      list->RemoveComponent(this);
  }
  if (context_.AppLoadedList) context_.AppLoadedList->RemoveComponent(this);
  conKorNav1_->DiverDistressNotifyList().RemoveComponent(this);
  history_.reset();
}

void TbaKorNavForm::BuildControls() {
  korPlotColours_ = new TSonCols(this);
  korPlotColours_->setObjectName(QStringLiteral("KorPlotColours"));

  auto *main = new TNavColumnLayout(this);
  main->setContentsMargins(2, 2, 2, 2);
  main->setSpacing(2);

  // Tool bar.
  auto *panMain = new QWidget(this);
  panMain->setObjectName(QStringLiteral("panMain"));
  panMain_ = panMain;
  // Popups, the window's own and the main window's panels, keep clear of it.
  SetPopupToolBar(panMain);
  // A row that wraps onto further lines in a narrow window, as a tool bar
  // does, so that its controls never set the window's least width.
  auto *bar = new TFlowRow(panMain);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->SetHoldsHeight(true);
  TFlowRow *barLayout = bar;
  auto tool = [&](const char *name, const char *text, bool checkable) {
    auto *b = new QToolButton(panMain);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(text));
    b->setCheckable(checkable);
    bar->addWidget(b);
    return b;
  };
  sbSetup_ = tool("sbSetup", "Change Settings", false);
  sbDisplayChart_ = tool("sbDisplayChart", "Display Chart", true);
  sbChartControl_ = tool("sbChartControl", "Display Chart Control Panel", true);
  spRange_ = new THeadSpinPanel(panMain);
  spRange_->setObjectName(QStringLiteral("spRange"));
  spRange_->DispProp->SetIntParam("RangeIdx");
  spRange_->DispProp->SetScale(0.1f);
  spRange_->DispProp->SetFormat("%dm");
  // An image panel asks no size of its own: the row gives it what it
  // asks at least, as the heads' tool bars do.
  spRange_->setMinimumSize(80, 20);
  bar->addWidget(spRange_);
  spRate_ = new THeadSpinPanel(panMain);
  spRate_->setObjectName(QStringLiteral("spRate"));
  spRate_->DispProp->SetIntParam("RateIdx");
  spRate_->DispProp->SetScale(0.001f);
  spRate_->DispProp->SetFormat("%d Sec");
  spRate_->setMinimumSize(80, 20);
  bar->addWidget(spRate_);
  spRange_->DispProp->SetControl(conKorNav1_);
  spRate_->DispProp->SetControl(conKorNav1_);
  // The track bars follow the spin panels; moving one moves the head's
  // control under the guard, so that the echo leaves the bar alone.
  const auto trackBar = [&](const char *name, const char *valueName, QSlider *&bar, QLabel *&value) {
    bar = new TFramedNavTrackBar(panMain, [this] { return TrackBarFrameColour(); });
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 17);
    bar->setMinimumWidth(50);
    bar->setMaximumWidth(90);
    value = MakeLabel(panMain, valueName, "");
    value->setMinimumWidth(40);
    barLayout->addWidget(bar);
    barLayout->addWidget(value);
  };
  trackBar("sb_Range", "pan_RangeVal", sbRange_, panRangeVal_);
  trackBar("sb_Rate", "pan_RateVal", sbRate_, panRateVal_);
  sbRate_->setMaximum(100);
  connect(sbRange_, &QSlider::valueChanged, this, &TbaKorNavForm::sb_RangeChange);
  connect(sbRate_, &QSlider::valueChanged, this, &TbaKorNavForm::sb_RateChange);
  masterLED_ = new TLED(panMain);
  masterLED_->setObjectName(QStringLiteral("MasterLED"));
  bar->addWidget(masterLED_);
  led1_ = new TLED(panMain);
  led1_->setObjectName(QStringLiteral("LED1"));
  bar->addWidget(led1_);
  ledPing_ = new TALed(panMain);
  ledPing_->SetTimerList(context_.TimerList);
  ledPing_->setObjectName(QStringLiteral("led_Ping"));
  // A lamp keeps its shape in a strip taller than itself.
  ledPing_->setFixedSize(ledPing_->sizeHint());
  bar->addWidget(ledPing_);
  // The link's state and the ping's: each as wide as its usual longest
  // text, whatever it says, so that the controls after them stay put; a
  // longer text ends in an ellipsis, whole in the tip.
  const auto status = [panMain](const char *name, const char *text, const char *steady) {
    auto *s = new TStatusPanel(QString::fromLatin1(text), panMain);
    s->setObjectName(QString::fromLatin1(name));
    s->setFrameShape(QFrame::NoFrame);
    s->SetSteadyText(QString::fromLatin1(steady));
    return s;
  };
  lblNavHub_ = status("lbl_NavHub", "No NavHub", "USBL Resp/Xpdr Ok");
  bar->addWidget(lblNavHub_);
  lblHS4_ = status("lbl_HS4", "No USBL", "Ping R18 Lost");
  bar->addWidget(lblHS4_);
  main->addWidget(panMain);

  // The displays on the left, the grids on the right.
  auto *split = new QSplitter(Qt::Horizontal, this);
  auto *displays = new QWidget(split);
  auto *dl = new QVBoxLayout(displays);
  dl->setContentsMargins(0, 0, 0, 0);
  BuildChartGroup(dl);
  // The attitude strip above the PPI: the ship's compass and its tilt, and
  // the north reference they show.
  auto *strip = new QWidget(displays);
  strip->setObjectName(QStringLiteral("pan_SBL1"));
  panSBL1_ = strip;
  auto *stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  panSBL2_ = MakeLabel(strip, "pan_SBL2", "Ship True N");
  panSBL2_->setAlignment(Qt::AlignCenter);
  stripLayout->addWidget(panSBL2_);
  attComp_ = new TAttitudeDisplay(strip);
  attComp_->setObjectName(QStringLiteral("AttComp"));
  attDisp_ = new TAttitudeDisplay(strip);
  attDisp_->setObjectName(QStringLiteral("AttDisp"));
  for (TAttitudeDisplay *a : {attComp_, attDisp_}) {
    a->setFixedHeight(kCompassStripHeight);
    a->setMinimumWidth(60);
    stripLayout->addWidget(a, 1);
  }
  // Shown while their values arrive.
  attComp_->setVisible(false);
  attDisp_->setVisible(false);
  panSBL2_->setVisible(false);
  strip->setVisible(false);
  auto *sideCompass = new TCompassDisplay(strip);
  sideCompass->setObjectName(QStringLiteral("SideCompass"));
  sideCompass->setVisible(false);
  dl->addWidget(strip);
  ppi_ = new TSonPlot(displays);
  ppi_->setObjectName(QStringLiteral("USBLPPIPlot"));
  ppi_->setMinimumSize(60, kPPILeastHeight);
  // Its cursor read-out and marker-pair pop-ups are the sonar plot's own.
  ppi_->Popups().Factory = MakePlotPopup;
  dl->addWidget(ppi_, 1);
  // The vehicle group (heading, pitch and roll), shown by the operator
  // controls when the job's vehicle has a compass or depth gauge.
  BuildVehicleGroup(dl);
  history_ = std::make_unique<TPPIHistory>(ppi_->MarkerManager());
  history_->SlotName = [](int slot) { return UnitSlotName(slot); };

  // The right column and the test panel scroll when the dock is small, so
  // that the window never claims more room than the displays can spare.
  auto *columnScroll = new QScrollArea(split);
  columnScroll->setObjectName(QStringLiteral("scr_NavSelect"));
  columnScroll->setWidgetResizable(true);
  columnScroll->setFrameShape(QFrame::NoFrame);
  // The displays take what the column does not need.
  columnScroll->setMaximumWidth(400);
  auto *column = new QWidget;
  column->setObjectName(QStringLiteral("pan_NavSelect"));
  panNavSelect_ = columnScroll;
  auto *cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  // The fixes head the column, with the tracked unit's distance and signal
  // under them: they are what the operator watches, and the groups a job
  // and the vehicle add (ships position, altitude) would push them out of
  // sight on a small screen. Those follow and the column scrolls to them.
  grNavigation_ = MakeGrid(column, "grNavigation", {"OK", "ID", "Rng", "Brg", "Depth"}, 1);
  // The range and bearing columns are headed by what the last fix says:
  // whose range ("Rng T3") and which bearing ("RelBrg", a beacon's
  // "TrueBrg" without a ship's heading). Under the grid, apart from the
  // values they head, they read as a column that never showed a value.
  QHeaderView *headings = grNavigation_->horizontalHeader();
  lblRange_ = MakeLabel(headings->viewport(), "lbl_Range", "Rng");
  lblBrg_ = MakeLabel(headings->viewport(), "lbl_Brg", "RelBrg");
  for (int c : {2, 3}) grNavigation_->horizontalHeaderItem(c)->setText(QString());
  for (QLabel *l : {lblRange_, lblBrg_}) l->setAlignment(Qt::AlignCenter);
  connect(headings, &QHeaderView::sectionResized, this, [this] { PlaceFixCaptions(); });
  connect(headings, &QHeaderView::geometriesChanged, this, [this] { PlaceFixCaptions(); });
  SizeNavigationColumns();
  cl->addWidget(grNavigation_);
  lblUSBLDist_ = MakeLabel(column, "lbl_USBLDist", "");
  cl->addWidget(lblUSBLDist_);
  auto *signal = new QWidget(column);
  auto *sl = new QHBoxLayout(signal);
  sl->setContentsMargins(0, 0, 0, 0);
  signalBar_ = new QProgressBar(signal);
  signalBar_->setObjectName(QStringLiteral("SignalStrengthProgressBar"));
  signalBar_->setRange(0, 20);
  signalBar_->setValue(0);
  signalBar_->setTextVisible(false);
  lblSignal_ = MakeLabel(signal, "lbl_Signal", "");
  sl->addWidget(signalBar_);
  sl->addWidget(lblSignal_);
  cl->addWidget(signal);
  // Ships position and altitude fold to their titles on a double click.
  gbDatumPos_ = new QGroupBox(QStringLiteral("Ships Position"), column);
  gbDatumPos_->setObjectName(QStringLiteral("gb_DatumPos"));
  gbDatumPos_->setProperty("Tag", 68);
  auto *dpl = new QVBoxLayout(gbDatumPos_);
  dpl->setContentsMargins(2, 2, 2, 2);
  cl->addWidget(gbDatumPos_);
  gbAltitude_ = new QGroupBox(QStringLiteral("Altitude"), column);
  gbAltitude_->setObjectName(QStringLiteral("gb_Altitude"));
  gbAltitude_->setProperty("Tag", 20);
  auto *al = new QHBoxLayout(gbAltitude_);
  al->setContentsMargins(2, 2, 2, 2);
  al->addWidget(MakeLabel(gbAltitude_, "lbl_GlobalAltitude", ""));
  gbAltitude_->setVisible(false);
  cl->addWidget(gbAltitude_);
  BuildVOSControls(cl);

  gbPosKorNav_ = new QGroupBox(QStringLiteral("Tracked Position"), column);
  gbPosKorNav_->setObjectName(QStringLiteral("gb_PosKorNav"));
  gbPosKorNav_->setProperty("Tag", 105);
  auto *tl = new QVBoxLayout(gbPosKorNav_);
  cbTrackedPosType_ = new QComboBox(gbPosKorNav_);
  cbTrackedPosType_->setObjectName(QStringLiteral("cb_TrackedPosType"));
  cbTrackedPosType_->addItems({"Relative Position [txdcr]", "Relative Position [ship]", "World Position"});
  tl->addWidget(cbTrackedPosType_);
  grPosKorNav_ = MakeGrid(gbPosKorNav_, "gr_PosKorNav", {"Position", ""}, 3);
  grPosKorNav_->setItem(0, 1, new QTableWidgetItem(QStringLiteral("X")));
  grPosKorNav_->setItem(1, 1, new QTableWidgetItem(QStringLiteral("Y")));
  grPosKorNav_->setItem(2, 1, new QTableWidgetItem(QStringLiteral("Z")));
  grPosKorNav_->setColumnWidth(0, 120);
  grPosKorNav_->setColumnWidth(1, 30);
  tl->addWidget(grPosKorNav_);
  cl->addWidget(gbPosKorNav_);

  auto *chartRow = new QWidget(column);
  chartRow->setObjectName(QStringLiteral("pan_ChartSelect"));
  auto *crl = new QHBoxLayout(chartRow);
  crl->setContentsMargins(0, 0, 0, 0);
  cbCharts_ = new QComboBox(chartRow);
  cbCharts_->setObjectName(QStringLiteral("cbCharts"));
  cbAutoCentre_ = new QComboBox(chartRow);
  cbAutoCentre_->setObjectName(QStringLiteral("cb_AutoCentre"));
  cbAutoCentre_->addItems({"AutoCentre Off", "AutoCentre Ship", "AutoCentre Sub"});
  if (context_.VehicleMode) cbAutoCentre_->addItem(QStringLiteral("AutoCentre Target"));
  crl->addWidget(cbCharts_);
  crl->addWidget(cbAutoCentre_);
  cl->addWidget(chartRow);

  grTargets_ = MakeGrid(column, "grTargets", {"", "Target", "Rng", "Brg", "Zone"}, 1);
  grTargets_->setVisible(false);
  grDatum_ = MakeGrid(column, "grDatum", {"Datum", ""}, 1);
  grDatum_->setVisible(false);
  grShipPos_ = MakeGrid(gbDatumPos_, "gr_ShipPos", {"Ships Position", ""}, 3);
  grShipPos_->setColumnWidth(0, 150);
  grShipPos_->setColumnWidth(1, 30);
  grShipPos_->setFixedHeight(grShipPos_->horizontalHeader()->sizeHint().height() + 3 * 26 + 4);
  dpl->addWidget(grShipPos_);
  gbDatumPos_->setVisible(false);
  gridXYZ_ = MakeGrid(column, "GridXYZ", {"X", "Y", "Z"}, 1);
  gridXYZ_->setVisible(false);
  BuildVehicleReadouts(cl);
  cl->addStretch(1);
  split->addWidget(displays);
  columnScroll->setWidget(column);
  split->addWidget(columnScroll);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  main->addWidget(split, 1);
  // The chart's control strip, and the test panel's line beside it on a
  // low dock (BuildTestLine).
  auto *chartLine = new QHBoxLayout;
  chartLine->setSpacing(4);
  chartLine->addWidget(panChartRow_, 1);
  main->addLayout(chartLine);
  bottomLine_ = chartLine;

  // The test panel.
  auto *rawScroll = new QScrollArea(this);
  rawScroll->setObjectName(QStringLiteral("scr_RawData"));
  rawScroll->setWidgetResizable(true);
  rawScroll->setFrameShape(QFrame::NoFrame);
  main->BeforeLayout = [this](const QRect &rect) { PlanColumn(rect); };
  gbRawData_ = new QGroupBox(QStringLiteral("Test"));
  gbRawData_->setObjectName(QStringLiteral("gb_RawData"));
  auto *rawLayout = new QVBoxLayout(gbRawData_);
  auto *checks = new QHBoxLayout;
  auto check = [&](const char *name, const char *text) {
    auto *c = new QCheckBox(QString::fromLatin1(text), gbRawData_);
    c->setObjectName(QString::fromLatin1(name));
    checks->addWidget(c);
    return c;
  };
  ckMagCal_ = check("ck_MagCal", "MagCal");
  ckUSBLDbgLog_ = check("ck_USBLDbgLog", "USBL DbgLog");
  ck4kHz_ = check("ck_4kHzBW", "4kHz B/W");
  ckLSQFlt_ = check("ck_LSQFlt", "LSQFlt");
  check("ck_TempCorrect", "MATCor");
  checks->addStretch(1);
  rawLayout->addLayout(checks);
  BuildTestControls(gbRawData_, rawLayout);
  lblRawHsData_ = MakeLabel(gbRawData_, "lbl_RawHsData", "RawHsData");
  lblRawHsData_->setWordWrap(true);
  rawLayout->addWidget(lblRawHsData_);
  lblSDv_ = MakeLabel(gbRawData_, "lbl_KORNAVRec_SDv", "");
  rawLayout->addWidget(lblSDv_);
  auto scope = [&](const char *name, int series) {
    auto *chart = new QChart;
    for (int i = 0; i < series; ++i) chart->addSeries(new QLineSeries(chart));
    chart->legend()->hide();
    auto *view = new QChartView(chart, gbRawData_);
    view->setObjectName(QString::fromLatin1(name));
    // Tall enough for a readable plot under the chart's margins and axis
    // labels; the panel scrolls to it rather than squeezing it.
    view->setMinimumHeight(170);
    return view;
  };
  auto *scopes = new QHBoxLayout;
  chtScope_ = scope("chtScope", 4);
  chtScopeData_ = scope("chtScopeData", 1);
  scopes->addWidget(chtScope_, 2);
  scopes->addWidget(chtScopeData_, 1);
  rawLayout->addLayout(scopes);
  rawScroll->setWidget(gbRawData_);
  main->addWidget(rawScroll);
  rawScroll_ = rawScroll;
  // Its title and a line under it at least; the rest scrolls.
  rawScroll->setMinimumHeight(2 * rawScroll->fontMetrics().height());
  ckShowRawData_ = new QCheckBox(QStringLiteral("Test"), panMain);
  ckShowRawData_->setObjectName(QStringLiteral("ck_ShowRawData"));
  bar->addWidget(ckShowRawData_);
  connect(ckShowRawData_, &QCheckBox::toggled, this, &TbaKorNavForm::ck_ShowRawDataClick);

  // Timers, children of the window so that they are found by name.
  for (QTimer *t : {&timerSetup_, &timerLostUSBL_, &noPingReplyTimer_, &resizeTimer_, &zoomTimer_, &diverAlarmTimer_,
                    &responderDelayTimer_})
    t->setParent(this);
  timerSetup_.setObjectName(QStringLiteral("TimerSetup"));
  timerSetup_.setInterval(1000);
  // Still running while its handler refreshes the indicator, which then
  // reads the reply as lost; the handler stops it.
  timerLostUSBL_.setObjectName(QStringLiteral("TimerLostUSBL"));
  connect(&timerLostUSBL_, &QTimer::timeout, this, &TbaKorNavForm::TimerLostUSBLTimer);
  noPingReplyTimer_.setObjectName(QStringLiteral("NoPingReplyTimer"));
  noPingReplyTimer_.setInterval(3000);
  connect(&noPingReplyTimer_, &QTimer::timeout, this, &TbaKorNavForm::NoPingReplyTimerTimer);
  resizeTimer_.setObjectName(QStringLiteral("ResizeTimer"));
  resizeTimer_.setInterval(1000);
  connect(&resizeTimer_, &QTimer::timeout, this, &TbaKorNavForm::ResizeTimerTimer);
  zoomTimer_.setObjectName(QStringLiteral("ZoomTimer"));
  zoomTimer_.setInterval(1000);
  diverAlarmTimer_.setObjectName(QStringLiteral("DiverAlarmTimer"));
  diverAlarmTimer_.setInterval(500);
  responderDelayTimer_.setObjectName(QStringLiteral("ResponderDelayTimer"));
  responderDelayTimer_.setSingleShot(true);
  connect(&responderDelayTimer_, &QTimer::timeout, this, [this] { conResponder1_->Fire(); });
  hdgAttTimerClient_ = new TTimerClient(this);
  hdgAttTimerClient_->setObjectName(QStringLiteral("HdgAttTimerClient"));
  hdgAttTimerClient_->SetTimerList(context_.TimerList);
  hdgAttTimerClient_->OnTimer = [this](QObject *) { HdgAttTimerClientTimer(); };
  hdgAttTimerClient_->Loaded();
}

void TbaKorNavForm::BuildTestControls(QWidget *panel, QVBoxLayout *layout) {
  auto *row = new QHBoxLayout;
  // Each hands on a finished number within its limits only.
  const auto spin = [&](const char *name, const char *caption, double lo, double hi, double step, int decimals,
                        double value) {
    row->addWidget(MakeLabel(panel, "", caption));
    TFloatSpinEdit *edit = NewFloatSpin(panel, name, lo, hi, step, decimals);
    edit->setValue(value);
    row->addWidget(edit);
    return edit;
  };
  seThresholdCalc_ = spin("se_Dulmar_ThresholdCalc", "CalcThr", 0.15, 1.0, 0.01, 3, 0.275);
  seThresholdHub_ = spin("se_Dulmar_ThresholdHub", "HubThr", 0.05, 1.0, 0.01, 2, 0.2);
  connect(seThresholdCalc_, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { conKorNav1_->SetCalcThreshold(v); });
  connect(seThresholdHub_, &QDoubleSpinBox::valueChanged, this, [this](double v) { conKorNav1_->SetHubThreshold(v); });
  // The head's sample rate overridden for tests, in hertz.
  seSampleRate_ = spin("seSampleRate", "Sample Rate", 1000, 1000000, 100, 1, conKorNav1_->SampleRate());
  connect(seSampleRate_, &QDoubleSpinBox::valueChanged, this, &TbaKorNavForm::seSampleRateChange);
  auto *mode = new QComboBox(panel);
  mode->setObjectName(QStringLiteral("cb_ZephAttSenMode"));
  mode->addItems(
      {"Idle", "RunRaw", "RunProc", "Reset", "CalMag", "CalGrv", "CalRate", "CalPress", "CalTemp", "CalCompass"});
  mode->setCurrentIndex(1);
  row->addWidget(mode);
  auto *plot = new QGroupBox(QStringLiteral("Plot"), panel);
  plot->setObjectName(QStringLiteral("cg_Plot"));
  auto *pl = new QHBoxLayout(plot);
  pl->setContentsMargins(4, 0, 4, 0);
  // The group's caption where the test panel stands on one line.
  auto *plotCaption = MakeLabel(plot, "lbl_PlotLine", "Plot");
  plotCaption->setVisible(false);
  pl->addWidget(plotCaption);
  for (int i = 0; i < 4; ++i) {
    cgPlot_[size_t(i)] = new QCheckBox(QString::number(i + 1), plot);
    cgPlot_[size_t(i)]->setObjectName(QStringLiteral("cg_Plot%1").arg(i + 1));
    pl->addWidget(cgPlot_[size_t(i)]);
  }
  row->addWidget(plot);
  row->addStretch(1);
  layout->addLayout(row);
}

void TbaKorNavForm::BuildVehicleReadouts(QVBoxLayout *layout) {
  (void)layout;
  // The vehicle layout's unit selector, range, bearing and position panels;
  // ArrangeVehicleLayout places them, the fix pipeline fills them.
  panVehicleReadouts_ = new QWidget(this);
  panVehicleReadouts_->setObjectName(QStringLiteral("panTrevanixReadouts"));
  panVehicleReadouts_->setAutoFillBackground(true);
  auto *grid = new QGridLayout(panVehicleReadouts_);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  panPos1_ = new QWidget(panVehicleReadouts_);
  panPos1_->setObjectName(QStringLiteral("panPos1"));
  auto *p1 = new QVBoxLayout(panPos1_);
  p1->setContentsMargins(0, 0, 0, 0);
  p1->setSpacing(0);
  p1->addWidget(MakeLabel(panPos1_, "panROVID2", "Unit"));
  cmbUnitID_ = new QComboBox(panPos1_);
  cmbUnitID_->setObjectName(QStringLiteral("cmbUnitID"));
  QStringList units{"R0"};
  for (int n = 1; n <= 15; ++n) units << QStringLiteral("T%1").arg(n);
  units << "R16"
        << "R17"
        << "R18"
        << "INS"
        << "Auto";
  cmbUnitID_->addItems(units);
  p1->addWidget(cmbUnitID_);
  panPos4_ = new QWidget(panVehicleReadouts_);
  panPos4_->setObjectName(QStringLiteral("panPos4"));
  new QGridLayout(panPos4_);
  panPos4_->layout()->setContentsMargins(0, 0, 0, 0);
  const std::array<std::array<const char *, 3>, 2> rangeBearing{
      {{"pan_ROVRng", "Range ROV", "pan_RngVal"}, {"pan_ROVBrg", "Bearing ROV", "pan_BrgVal"}}};
  for (const auto &row : rangeBearing) {
    MakeLabel(panPos4_, row[0], row[1]);
    MakeLabel(panPos4_, row[2], "")->setMinimumWidth(56);
  }
  // Relative position of the unit and of the ship, and the ping read-out.
  const std::array<std::array<const char *, 2>, 4> rows{
      {{"panROVPos", "panROVX"}, {"panHS4", "panROVY"}, {"panRelXVal", "panRelYVal"}, {"panRelZVal", "panNavHub"}}};
  int i = 0;
  for (const auto &row : rows) {
    grid->addWidget(MakeLabel(panVehicleReadouts_, row[0], ""), i, 2);
    grid->addWidget(MakeLabel(panVehicleReadouts_, row[1], ""), i, 3);
    ++i;
  }
  VehicleLabel("panROVPos")->setText(QStringLiteral("ROV"));
  grid->addWidget(panPos1_, 0, 0, 2, 1);
  grid->addWidget(panPos4_, 0, 1, 2, 1);
  panVehicleReadouts_->setVisible(false);
  BuildVehicleLayoutPanels();
}

void TbaKorNavForm::BuildMenus() {
  // The window's main menu with its colour schemes, and the popups of the
  // chart, the PPI and the targets grid; the operator controls fill them.
  containerMenu_ = new QMenu(QStringLiteral("PellixNav"), this);
  containerMenu_->setObjectName(QStringLiteral("ContainerMenu"));
  containerMenu_->setProperty("GroupIndex", kOwnMenuGroup);
  QMenu *colours = containerMenu_->addMenu(QStringLiteral("Colours"));
  colours->setObjectName(QStringLiteral("mnuColours"));
  const auto buildColours = [this, colours] {
    korPlotColours_->BuildSchemeMenu(this, colours, [this, colours](QObject *item) {
      if (auto *a = qobject_cast<QAction *>(item)) {
        korPlotColours_->SelectScheme(a->data().toInt());
        ppi_->update();
      }
      korPlotColours_->CheckSchemeMenu(colours);
    });
    korPlotColours_->CheckSchemeMenu(colours);
  };
  buildColours();
  connect(containerMenu_, &QMenu::aboutToShow, this, buildColours);
  SetOwnMenus({containerMenu_});
  const auto popup = [this](QWidget *owner, const char *name) {
    auto *menu = new QMenu(this);
    menu->setObjectName(QString::fromLatin1(name));
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this, [owner, menu](const QPoint &at) {
      if (!menu->isEmpty()) menu->popup(owner->mapToGlobal(at));
    });
    return menu;
  };
  pmKorNavComment_ = popup(chart_, "pmKorNavComment");
  pmKorNav_ = popup(ppi_, "pmKorNav");
  pmTargets_ = popup(grTargets_, "pmTargets");
  BuildPPIVesselItems();
  BuildOperatorMenus();
}

void TbaKorNavForm::WireNodeEvents() {
  conKorNav1_->OnData = [this](TConHead *sender, TNodes, const TConMsg &msg) {
    ConKorNav1Data(static_cast<TConKorNav *>(sender), msg);
  };
  conKorNav1_->OnNavPingID = [this](TConKorNav *sender, uint16_t id) { ConKorNav1NavPingID(sender, id); };
  conKorNav1_->OnAlive = [this](TConHead *sender, TNodes nd, ByteSpan body) {
    ConKorNav1Alive(static_cast<TConKorNav *>(sender), nd, body);
  };
  conKorNav1_->OnTimeout = [this](TConHead *sender, TNodes nd) {
    ConKorNav1Timeout(static_cast<TConKorNav *>(sender), nd);
  };
  conKorNav1_->OnParams = [this](TConHead *sender, TNodes nd) {
    ConKorNav1Params(static_cast<TConKorNav *>(sender), nd);
  };
  conKorNav1_->OnMaster = [this](TConHead *sender, TNodes nd) {
    ConKorNav1Master(static_cast<TConKorNav *>(sender), nd);
  };
  conKorNav1_->OnRawHsData = [this](TConKorNav *sender, const TKorNavRawDataRec &hdr, ByteSpan data) {
    ConKorNav1RawHsData(sender, hdr, data);
  };
  conKorNav1_->OnBBUser = [this](TConHead *sender, TNodes nd, ByteSpan cfg) {
    ConKorNav1BBUser(static_cast<TConKorNav *>(sender), nd, cfg);
  };
  conKorNav1_->OnImperialMetricChange = [this](TConHead *) { ConKorNav1ImperialMetricChange(); };
  conKorNav1_->OnBeaconStringChange = [this](TConHead *) { ConKorNav1BeaconStringChange(); };
  conKorNav1_->OnNavTrackPointEdit = [this](TConKorNav *, int idx) { ConKorNav1NavTrackPointEdit(idx); };
  spRange_->OnChanged = [this](QObject *) { spRangeChanged(); };
  spRange_->OnSpin = [this](QObject *, TBut) { spRangeSpin(); };
  spRate_->OnChanged = [this](QObject *) { spRateChanged(); };
  conKorNav1_->OnVersion = [this](TConHead *, TNodes nd, const TVersionInfo &) {
    const QString text = QStringLiteral("Version From Head %1").arg(nd);
    StatusMessage(text);
    if (context_.Logger && (context_.Logger->LogEvents() & leHeadVersion))
      context_.Logger->LogEvent(text.toStdString());
  };
}

// --- Settings ---

void TbaKorNavForm::LoadWindowSettings() {
  TRegistryCtrl *reg = WindowSettings();
  if (!HasRegPath() || !reg) return;
  settings_.ChartPath = chartsFolder_;
  settings_.Load(*reg, RegPath(), conKorNav1_->Key());
  ApplySettings();
  const int markersRead = LoadMarkers();
  ppi_->LoadSettings(reg, RegPath());
  masterLED_->LoadFromRegistry(*reg, RegPath());
  led1_->LoadFromRegistry(*reg, RegPath());
  // A chart folder that is gone falls back to the program's.
  chartsFolder_ =
      QFileInfo(QString::fromStdString(settings_.ChartPath)).isDir() ? settings_.ChartPath : defaultChartsFolder_;
  settings_.ChartPath = chartsFolder_;
  UpdateTestControls();
  // The layout: the vehicle modes' compact one, or the normal one.
  vehicleLayout_ = context_.VehicleMode;
  if (vehicleLayout_) {
    sbChartControl_->setChecked(true);
    // The plot sits a little left of centre, clear of the panels on its
    // right.
    ppi_->SetPlotCentre(QPoint(-5, 0));
    ppi_->SetDisplayMode(dmFree);
    panMain_->setVisible(false);
    panNavSelect_->setVisible(false);
    MenuAction(containerMenu_, "mnuSetupDisplay")->setVisible(true);
    ShowPanPad(true);
    DockChartSelectors();
    for (const char *name : {"pmSetSonarPos", "pmSetTalmiraPos", "pmSetMarker1Pos", "pmSetMarker2Pos"})
      MenuAction(pmKorNavComment_, name)->setVisible(false);
    MenuAction(containerMenu_, "mnuSetupSolvane")->setVisible(settings_.AlwaysShowINSMenu);
    SizeTrackBarsFromTables();
    SelectTrackedUnitItem();
    // Markers read from the settings show in the targets panel.
    if (markersRead > 0) sbShowTargetInfoClick();
  } else {
    ppi_->SetPlotCentre(QPoint(0, 0));
    ppi_->SetDisplayMode(dmCentre);
    chart_->SetShowMarkerIDOnly(false);
  }
  if (!firstPaint_) ShowStoredPopups();
}

void TbaKorNavForm::SizeTrackBarsFromTables() {
  // One position a table entry; a table of one entry leaves the bar as
  // designed.
  const int rates = TableEntries(settings_.RatesDs), ranges = TableEntries(settings_.RangesDM);
  if (rates > 1) sbRate_->setMaximum(rates - 1);
  if (ranges > 1) sbRange_->setMaximum(ranges - 1);
}

std::array<QPoint *, TKorNavSettings::kPopupCount> TbaKorNavForm::PopupPositions() {
  return {&appSetupPos_, &test_->TestGraphPos(), &jobSetupPos_, &insSetupPos_, &ppiDisplayPos_,
          nullptr,       &chartConfigPos_};
}

void TbaKorNavForm::ShowStoredPopups() {
  const TKorNavSettings &s = settings_;
  if (s.AppSetupFormVisible && !OwnPopup(TNavPopup::AppSetup)) ToggleOwnPopup(TNavPopup::AppSetup);
  if (s.PellixINSSetupFormVisible) ShowINSSetup(true);
  // The chart configuration belongs to the chart, the PPI display to the
  // PPI: only the one of the display shown opens.
  const TNavPopup display = chartMode_ ? TNavPopup::ChartConfig : TNavPopup::PPIDisplay;
  if ((chartMode_ ? s.ConfigFormVisible : s.PPISetupFormVisible) && !OwnPopup(display)) ToggleOwnPopup(display);
}

void TbaKorNavForm::SetShowHint(bool on) {
  showHint_ = on;
  if (on) {
    delete hintFilter_;
    hintFilter_ = nullptr;
  } else if (!hintFilter_) {
    hintFilter_ = new TKorNavHintFilter(this);
    QToolTip::hideText();
  }
}

void TbaKorNavForm::ApplySettings() {
  const TKorNavSettings &s = settings_;
  SetShowHint(s.ShowHints);
  const auto positions = PopupPositions();
  for (int i = 0; i < TKorNavSettings::kPopupCount; ++i)
    if (QPoint *at = positions[size_t(i)]) *at = QPoint(s.PopupPosns[size_t(i)].X, s.PopupPosns[size_t(i)].Y);
  cbTrackedPosType_->setCurrentIndex(std::clamp(s.TrackedPosType, 0, 2));
  // As if chosen: the INS answers in the frame the type sets from its first
  // answer on, and a world type without a world position falls back.
  cb_TrackedPosTypeChange();
  ckShowRawData_->setChecked(s.ShowRawDataPlot && !Replaying());
  ShowTestPanel();
  sbDisplayChart_->setChecked(s.ShowChartDisplay);
  // "AutoCentre Target" exists only in the vehicle modes: a start in the
  // normal layout shows it as "AutoCentre Off" (which is what the normal
  // layout makes of that choice) and keeps it for the next vehicle start.
  autoCentreKept_ = -1;
  if (s.AutoCentreChartIdx >= cbAutoCentre_->count() && s.AutoCentreChartIdx == kAutoCentreTarget) {
    autoCentreKept_ = s.AutoCentreChartIdx;
    cbAutoCentre_->setCurrentIndex(0);
  } else {
    cbAutoCentre_->setCurrentIndex(std::clamp(s.AutoCentreChartIdx, 0, cbAutoCentre_->count() - 1));
  }
  ckMagCal_->setChecked(s.UseMagCal);
  ckUSBLDbgLog_->setChecked(s.USBLDbgLog);
  sbChartControl_->setChecked(s.ShowChartControl);
  sbChartControl_->setVisible(s.ShowChartDisplay);
  ck4kHz_->setChecked(s.Khz4BW);
  conKorNav1_->SetkHz4BandWidth(s.Khz4BW);
  ckLSQFlt_->setChecked(s.LSQFilterOn);
  conKorNav1_->LSQFilterOn = s.LSQFilterOn;
  conKorNav1_->SetCalcThreshold(s.Det1Thr);
  conKorNav1_->SetHubThreshold(s.Det1ThrHub);
  {
    const QSignalBlocker quiet(seThresholdCalc_), quietHub(seThresholdHub_);
    seThresholdCalc_->setValue(s.Det1Thr);
    seThresholdHub_->setValue(s.Det1ThrHub);
  }
  // The PPI popup's orientation, outline and unit labels.
  pmShipsHeadup_->setChecked(s.TrackedPosStab);
  pmNorthUp_->setChecked(!s.TrackedPosStab);
  pmShowShipOutline_->setChecked(s.ShowPPIShip);
  if (QAction *unitId = MenuAction(pmKorNav_, "pmShowSubUnitID")) unitId->setChecked(s.ShowPPISubUnitID);
  SelectedUnitID = s.SelectedUnitID;
  FoldGroup(gbPosKorNav_, s.TrackPosMin);
  FoldGroup(gbDatumPos_, s.ShipPosMin);
  SetVOSControlsVisible(s.ShowVOS, s.ShowChartDisplay);
  attitude_->Processor().AllowCalibratedOutput = s.UseGyros;

  // The chart.
  TTrackPointManager &m = chart_->Manager();
  m.SetShowSubTrails(s.ShowSnailSub);
  m.SetShowShipTrail(s.ShowSnailShip);
  chart_->SetShowMap(s.ShowMap);
  chart_->SetGridOn(s.ShowGrid);
  chart_->SetGridColour(WinColorRefToColor32(s.GridColour));
  chart_->SetScaleDisplayVisible(s.ShowScale);
  // The chart strip's boxes say what the chart shows.
  for (auto [name, on] : {std::pair{"ck_ShowChart", s.ShowMap}, std::pair{"ck_ChartGrid", s.ShowGrid},
                          std::pair{"ckScaleVisible", s.ShowScale}})
    if (QCheckBox *box = findChild<QCheckBox *>(QString::fromLatin1(name))) box->setChecked(on);
  chart_->SetScaleDisplayPosition(TScaleDisplayPosition(std::min<uint8_t>(s.ScalePosition, 2)));
  SetPanToggle(s.ChartPanToggle);
  m.MaxUnitPoints = s.MaxPointSub;
  m.MaxShipPoints = s.MaxPointShip;
  m.MaxMarkers = s.MaxPointMarker;
  chart_->SetImageScale(s.ChartScale > 0 ? s.ChartScale : 1.0);
  const auto cs = TCoordinateSystem(std::min<uint8_t>(s.CoordinateSystem, 3));
  chart_->SetCoordinateSystem(cs);
  conKorNav1_->WindowCoordSystem = cs;
  conKorNav1_->SetImperialUnits(s.ImperialMetricUnits);
  conKorNav1_->SetBeaconStringType(TBeaconStringType(std::clamp(s.BeaconStringTypeIdx, 0, int(btTP2EC))));

  conSolvane1_->SetPlotAllTrails(s.INSPlotAll);
  conSolvane1_->SetShowPanel(s.ShowPanel);
  chart_->SetShipMarkerColour(WinColorRefToColor32(s.ShipMarkerColour));
  chart_->SetShipTrailColour(WinColorRefToColor32(s.ShipTrailMarkerColour));
  for (int i = 0; i < TKorNavSettings::kColourNames; ++i)
    for (int slot : TKorNavSettings::UnitColourSlots(i)) {
      chart_->SetUnitMarkerColour(WinColorRefToColor32(s.SubMarkerColour[size_t(i)]), slot);
      chart_->SetUnitTrailColour(WinColorRefToColor32(s.SubTrailMarkerColour[size_t(i)]), slot);
    }
  for (int slot = 0; slot < 20; ++slot) chart_->SetUnitMarkerShape(uint8_t(s.SubMarkerShape[size_t(slot)]), slot);
  // The ship outline picture needs "Boat.bmp".
  uint8_t shipShape = uint8_t(s.ShipMarkerShape);
  if (shipShape == TTrackPointManager::msShipOutline &&
      !QFileInfo::exists(QString::fromStdString(markersFolder_ + "Boat.bmp")))
    shipShape = 0;
  chart_->SetShipMarkerShape(shipShape);
  for (int i = 0; i < TKorNavSettings::kNamedSlots; ++i)
    chart_->SetUnitName(s.SubMarkerName[size_t(i)], TKorNavSettings::NamedSlot(i));
  chart_->SetShipName(s.ShipMarkerName);
  chart_->SetSubPointSize(uint8_t(s.SubMarkerSize));
  chart_->SetShipPointSize(uint8_t(s.ShipMarkerSize));
  m.SetSubMarkerLinked(s.SubMarkerLinked);
  m.SetShipMarkerLinked(s.ShipMarkerLinked);
  m.SubLinkColour = WinColorRefToColor32(s.SubLinkColour);
  m.ShipLinkColour = WinColorRefToColor32(s.ShipLinkColour);
  chart_->SetMeasurementSystem(TRangeUnits(std::min<uint8_t>(s.RangeUnits, 3)));
  chart_->SetPPIRange(s.PPIRange);
  chart_->SetPPIRangeLines(s.PPIRangeLines);
  // The "PPI" box says whether the chart shows the PPI, which sits where
  // the box's click puts it once the charts are known (the window's
  // making runs the click again after building their list).
  ckPPI_->setChecked(s.PPIOn);
  if (cbCharts_->count() > 0)
    ck_PPIClick(s.PPIOn);
  else
    chart_->SetPPIOn(s.PPIOn);
  chart_->SetPPIColour(WinColorRefToColor32(s.PPIColour));
  chart_->SetPPIBackgroundColour(WinColorRefToColor32(s.PPIBackgroundColour));
  chart_->SetSonarPPIOn(s.SonarPPIOn);
  chart_->SetShipOutlineOn(s.ShipOutlineOn);
  chart_->SetShowMarkerIDOnly(s.ShowMarkerIDOnly);
  chart_->SetShowSubID(s.ShowChartSubID);
  chart_->SetShowSubName(s.ShowChartSubName);
  chart_->SetShowShipName(s.ShowChartShipName);
  history_->ShowUnitIDs = s.ShowPPISubUnitID;

  // The responder components.
  conResponder1_->SetNode(TNodes(s.SonarResponderNode));
  if (s.SonarResponderNode != 0) {
    conResponder1_->DirectTrigger = false;
    conKorNav1_->ResponderFitted = true;
  }
  conResponderHead1_->SetNode(TNodes(s.SonarResponderHeadNode));
  if (s.SonarResponderHeadNode != 0) {
    conResponder1_->DirectTrigger = true;
    conKorNav1_->SetResponderActive(true);
  }
  useSystemVOS_ = !s.UseManualVos;
  viewCentre_.East = s.CentreE;
  viewCentre_.North = s.CentreN;
}

namespace {
// How long a turn of the event loop reads saved markers for, at least one:
// the servers and the window answer between the turns.
constexpr qint64 kSavedMarkersTurnMs = 20;
} // namespace

struct TbaKorNavForm::TSavedMarkersRead {
  std::vector<std::string> Lines; // in the settings' order
  size_t Next = 0;                // the first not read yet
  int Number = 1;                 // the next marker's number
  std::unique_ptr<TMarkerPictures::TFileBudget> Budget;
};

int TbaKorNavForm::LoadMarkers() {
  TRegistryCtrl *reg = WindowSettings();
  savedMarkers_.reset();
  std::vector<std::string> lines;
  for (int n = 0;; ++n) {
    const std::string name = "Marker" + std::to_string(n);
    if (!reg->ValueExists("NavV4\\Markers", name)) break;
    lines.push_back(reg->ReadString("NavV4\\Markers", name, ""));
  }
  if (lines.empty()) return 0;
  // The pictures they name are read through the chart's, each file once,
  // and all of them together against one budget, kept from turn to turn:
  // however many saved markers name large or hostile pictures, the window
  // comes up at once. They were shown before: each is charged only what it
  // decodes beyond what it keeps, so that what a session showed shows again.
  auto read = std::make_unique<TSavedMarkersRead>();
  read->Lines = std::move(lines);
  read->Budget = std::make_unique<TMarkerPictures::TFileBudget>(chart_->Manager().Pictures(),
                                                                "the saved markers' pictures", true, false);
  savedMarkers_ = std::move(read);
  const int count = int(savedMarkers_->Lines.size());
  chart_->Manager().SetShowMarkers(true);
  if (auto *shown = findChild<QToolButton *>(QStringLiteral("sbToggleMarkers"))) shown->setChecked(true);
  // The first turn's now, the rest from the event loop.
  LoadSavedMarkersStep();
  return count;
}

void TbaKorNavForm::LoadSavedMarkersStep() {
  if (!savedMarkers_) return;
  TSavedMarkersRead &r = *savedMarkers_;
  const auto cs = TCoordinateSystem(std::min<uint8_t>(settings_.CoordinateSystem, 3));
  TTrackPointManager &m = chart_->Manager();
  {
    const TMarkerPictures::TFileBudget::TOn on(*r.Budget);
    QElapsedTimer turn;
    turn.start();
    do {
      const std::string &line = r.Lines[r.Next];
      const std::string name = "Marker" + std::to_string(r.Next);
      ++r.Next;
      std::unique_ptr<TTrackPoint> point;
      try {
        point = TTrackPoint::CreateFromText(line, cs, &m.Pictures());
      } catch (const std::exception &e) {
        platform::Trace(std::string("Navigation marker ") + name + " not read: " + e.what());
        continue;
      }
      point->SetScale(chart_->ImageScale());
      const bool target =
          point->SymbolKind() == 3 && !point->PictureFile().empty() && point->SymbolName().empty();
      const int index = target ? 0 : r.Number++;
      m.AddPoint(TTrackPointManager::pkMarker, std::move(point), index);
    } while (r.Next < r.Lines.size() && turn.elapsed() < kSavedMarkersTurnMs);
  }
  if (context_.VehicleMode && targetsDocked_) RefreshTargetsGrid();
  chart_->update();
  if (r.Next < r.Lines.size()) {
    QTimer::singleShot(0, this, [this] { LoadSavedMarkersStep(); });
    return;
  }
  const std::string refused = r.Budget->Text();
  savedMarkers_.reset();
  SayPicturesRefused(refused);
}

void TbaKorNavForm::DropSavedMarkers() { savedMarkers_.reset(); }

void TbaKorNavForm::SaveMarkers() {
  TRegistryCtrl *reg = WindowSettings();
  for (int n = 0;; ++n) {
    const std::string name = "Marker" + std::to_string(n);
    if (!reg->ValueExists("NavV4\\Markers", name)) break;
    reg->DeleteValue("NavV4\\Markers", name);
  }
  std::vector<std::string> lines;
  for (const auto &marker : chart_->Manager().Markers()) lines.push_back(marker->FormatMarkerLine());
  if (savedMarkers_) {
    const TSavedMarkersRead &r = *savedMarkers_;
    lines.insert(lines.end(), r.Lines.begin() + std::ptrdiff_t(r.Next), r.Lines.end());
  }
  for (size_t i = 0; i < lines.size(); ++i) reg->WriteString("NavV4\\Markers", "Marker" + std::to_string(i), lines[i]);
}

void TbaKorNavForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  // A window made while a log replayed never writes: a replay must not
  // change the live settings.
  if (!HasRegPath() || !reg || createdReplaying_) return;
  TBasicAppForm::SaveSettings();
  conKorNav1_->SaveSettings();
  conSolvane1_->SaveSettings();
  CollectSettings();
  const TKorNavSettings &s = settings_;
  s.Save(*reg, RegPath(), conKorNav1_->Key());
  masterLED_->SaveToRegistry(*reg, RegPath());
  if (chart_->ChartLoaded()) chart_->SaveChartView(viewCentre_);
  SaveMarkers();
  // A window never painted has not opened the PPI's popups it read as open:
  // they stay stored open.
  std::array<bool, kPlotPopupKinds> storedOpen{};
  for (int k = 0; k < kPlotPopupKinds && firstPaint_; ++k)
    storedOpen[size_t(k)] = reg->ReadBool(RegPath(), PlotPopupInfo(TPlotPopupKind(k)).VisibleValue, false);
  ppi_->SaveSettings(reg, RegPath());
  for (int k = 0; k < kPlotPopupKinds && firstPaint_; ++k)
    if (storedOpen[size_t(k)]) reg->WriteBool(RegPath(), PlotPopupInfo(TPlotPopupKind(k)).VisibleValue, true);
}

void TbaKorNavForm::CollectSettings() {
  TKorNavSettings &s = settings_;
  // The window section.
  s.ShowHints = showHint_;
  const auto positions = PopupPositions();
  for (int i = 0; i < TKorNavSettings::kPopupCount; ++i)
    if (const QPoint *at = positions[size_t(i)]) s.PopupPosns[size_t(i)] = TPoint{at->x(), at->y()};
  // A popup hidden with its window (closing) still counts as open. A
  // window never painted has not opened the popups it read as open yet.
  const auto open = [](const QWidget *popup) { return popup && !popup->isHidden(); };
  if (!firstPaint_) {
    s.AppSetupFormVisible = open(OwnPopup(TNavPopup::AppSetup));
    s.PellixINSSetupFormVisible = open(insSetup_);
    // The popup of the display not shown keeps what the switch recorded.
    if (chartMode_)
      s.ConfigFormVisible = open(OwnPopup(TNavPopup::ChartConfig));
    else
      s.PPISetupFormVisible = open(OwnPopup(TNavPopup::PPIDisplay));
  }
  // The operator's choice, not the relative frame shown until there is a
  // world position.
  s.TrackedPosType = trackedTypeChoice_;
  s.TrackedPosStab = pmShipsHeadup_->isChecked();
  s.SelectedUnitID = SelectedUnitID;
  s.ShowRawDataPlot = ckShowRawData_->isChecked();
  s.Det1Thr = seThresholdCalc_->value();
  s.Det1ThrHub = seThresholdHub_->value();
  s.ShowPPIShip = pmShowShipOutline_->isChecked();
  s.ShowChartDisplay = sbDisplayChart_->isChecked();
  s.AutoCentreChartIdx =
      autoCentreKept_ >= 0 && cbAutoCentre_->currentIndex() == 0 ? autoCentreKept_ : cbAutoCentre_->currentIndex();
  s.UseMagCal = ckMagCal_->isChecked();
  s.USBLDbgLog = ckUSBLDbgLog_->isChecked();
  s.ShowChartControl = sbChartControl_->isChecked();
  s.UseManualVos = !useSystemVOS_;
  s.Khz4BW = ck4kHz_->isChecked();
  s.TrackPosMin = GroupFolded(gbPosKorNav_);
  s.ShipPosMin = GroupFolded(gbDatumPos_);
  s.LSQFilterOn = ckLSQFlt_->isChecked();
  s.ChartPanToggle = chart_->PanMode();
  const TTrackPointManager &m = chart_->Manager();
  s.ShowSnailSub = m.ShowSubTrails();
  s.ShowSnailShip = m.ShowShipTrail();
  s.ShowMap = chart_->ShowMap();
  s.ShowGrid = chart_->GridOn();
  s.GridColour = Color32ToWinColor(chart_->GridColour());
  s.ShowScale = chart_->ScaleDisplayVisible();
  s.ScalePosition = chart_->ScaleDisplayPosition();
  s.MaxPointSub = m.MaxUnitPoints;
  s.MaxPointShip = m.MaxShipPoints;
  s.MaxPointMarker = m.MaxMarkers;
  s.ChartScale = chart_->ImageScale();
  s.ShowVOS = IsVOSShown();
  s.CoordinateSystem = uint8_t(chart_->CoordinateSystem());
  s.ImperialMetricUnits = conKorNav1_->ImperialUnits();
  s.BeaconStringTypeIdx = conKorNav1_->BeaconStringType();
  s.SonarResponderNode = conResponder1_->Node();
  s.SonarResponderHeadNode = conResponderHead1_->Node();
  s.CentreE = viewCentre_.East;
  s.CentreN = viewCentre_.North;
  s.ColourScheme = korPlotColours_->CurrentScheme();

  // The head key.
  s.INSPlotAll = conSolvane1_->PlotAllTrails();
  s.ShowPanel = conSolvane1_->ShowPanel();
  s.ShipMarkerColour = Color32ToWinColor(chart_->GetShipMarkerColour());
  s.ShipTrailMarkerColour = Color32ToWinColor(chart_->GetShipTrailColour());
  for (int i = 0; i < TKorNavSettings::kColourNames; ++i) {
    const int slot = TKorNavSettings::UnitColourSlotOnWrite(i);
    s.SubMarkerColour[size_t(i)] = Color32ToWinColor(chart_->GetUnitMarkerColour(slot));
    s.SubTrailMarkerColour[size_t(i)] = Color32ToWinColor(chart_->GetUnitTrailColour(slot));
  }
  for (int slot = 0; slot < int(s.SubMarkerShape.size()); ++slot)
    s.SubMarkerShape[size_t(slot)] = chart_->GetUnitMarkerShape(slot);
  s.ShipMarkerShape = chart_->GetUnitMarkerShape(kShipSlot);
  for (int i = 0; i < TKorNavSettings::kNamedSlots; ++i)
    s.SubMarkerName[size_t(i)] = chart_->GetUnitName(TKorNavSettings::NamedSlot(i));
  s.ShipMarkerName = chart_->GetShipName();
  s.SubMarkerSize = m.UnitSymbolSize();
  s.ShipMarkerSize = m.ShipSymbolSize();
  s.SubMarkerLinked = m.SubMarkerLinked();
  s.ShipMarkerLinked = m.ShipMarkerLinked();
  s.SubLinkColour = Color32ToWinColor(m.SubLinkColour);
  s.ShipLinkColour = Color32ToWinColor(m.ShipLinkColour);
  s.RangeUnits = uint8_t(chart_->MeasurementSystem());
  s.PPIRange = chart_->PPIRange();
  s.PPIRangeLines = uint8_t(chart_->PPIRangeLines());
  s.PPIOn = chart_->PPIOn();
  s.PPIColour = Color32ToWinColor(chart_->PPIColour());
  s.PPIBackgroundColour = Color32ToWinColor(chart_->PPIBackgroundColour());
  s.SonarPPIOn = chart_->SonarPPIOn();
  s.ShipOutlineOn = chart_->ShipOutlineOn();
  s.ShowMarkerIDOnly = chart_->ShowMarkerIDOnly();
  s.ShowChartSubID = chart_->ShowSubID();
  s.ShowChartSubName = chart_->ShowSubName();
  s.ShowChartShipName = chart_->ShowShipName();
  s.ChartPath = chartsFolder_;
}

void TbaKorNavForm::LoadSettings() {
  if (!firstPaint_) return;
  firstPaint_ = false;
  ShowDockCaption();
  SetChartMode(sbDisplayChart_->isChecked());
  if (chartMode_) chart_->CentreOn(viewCentre_);
  // Laid out, the window can place the popups that were open, its own and
  // the PPI's.
  ShowStoredPopups();
  if (TRegistryCtrl *reg = WindowSettings(); reg && HasRegPath()) ppi_->LoadFormVisibility(reg, RegPath());
  resizeTimer_.start();
}

void TbaKorNavForm::Activated() { HighlightSpinPanels(true); }
void TbaKorNavForm::Deactivated() { HighlightSpinPanels(false); }

void TbaKorNavForm::EnableRangeRateControls(bool enabled) {
  // The track bars move the same head controls as the spin panels.
  for (QWidget *w : std::initializer_list<QWidget *>{spRange_, spRate_, sbRange_, sbRate_}) w->setEnabled(enabled);
}

void TbaKorNavForm::HighlightSpinPanels(bool on) {
  spRange_->SetHighlight(on);
  spRate_->SetHighlight(on);
}

// --- Unit names ---

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::vector<std::string> TbaKorNavForm::ActiveUnitList() const {
  std::vector<std::string> list;
  const auto units = conKorNav1_->Params().Units();
  if (units[0] & 1) list.push_back("R0");
  for (int n = 1; n < 256; ++n)
    if (units[size_t(n / 8)] & (1u << (n % 8))) list.push_back("T" + std::to_string(n));
  const uint8_t beacons = conKorNav1_->BeaconsSelected();
  for (int i = 0; i < 3; ++i)
    if (beacons & (1u << i)) list.push_back("B" + std::to_string(301 + i));
  if (beacons & 8) list.push_back("INS");
  return list;
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string TbaKorNavForm::UnitSlotName(int slot) {
  if (slot == 0) return "R0";
  if (slot >= 1 && slot <= 300) return "T" + std::to_string(slot);
  if (slot == 304) return "INS";
  return "B" + std::to_string(slot);
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

int TbaKorNavForm::UnitSlotFromName(const std::string &text) {
  if (text == "R0") return 0;
  if (!text.empty() && (text[0] == 'T' || text[0] == 'B')) return int(StrToIntDef(text.substr(1), 0));
  return 0;
}

std::string TbaKorNavForm::UnitLabel(int unit) const {
  const auto units = conKorNav1_->Params().Units();
  if (unit < 0 || unit > 255 || !(units[size_t(unit / 8)] & (1u << (unit % 8)))) return "";
  return unit == 0 ? "R0" : "T" + std::to_string(unit);
}

std::string TbaKorNavForm::PingedUnitLabel() const { return UnitLabel(pingedUnit_); }

void TbaKorNavForm::StatusMessage(const QString &text) { DoAppMessage(text); }

void TbaKorNavForm::SayPicturesRefused(const std::string &text) {
  if (text.empty()) return;
  StatusMessage(QString::fromStdString(text));
  if (context_.Logger) context_.Logger->LogEvent(text);
}

void TbaKorNavForm::PlaceFixCaptions() {
  const QHeaderView *headings = grNavigation_->horizontalHeader();
  for (auto [label, column] : {std::pair{lblRange_, 2}, std::pair{lblBrg_, 3}})
    label->setGeometry(headings->sectionViewportPosition(column), 0, headings->sectionSize(column), headings->height());
}
