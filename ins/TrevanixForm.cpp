/*
 * Shows the live state of a vehicle or its TMS: camera tilt, lights, thrusters, attitude, altitude
 * and a depth chart over rotated pictures. Text from the connection nodes goes through processor_
 * or the altimeter's processor, and the results go to the panels, the chart and the shared
 * globals. Notifications from those globals bring in readings from other sources, and flags such
 * as VehicleDepthSeen and AuxSeen make some of them give way to the window's own. A timer greys
 * stale figures and limits how often some chart points are added.
 */
#include "ins/TrevanixForm.h"

#include "core/base/Text.h"
#include "core/base/TimerList.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConGeneric.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/Panel.h"
#include "ins/PopupTrevanixAppSetup.h"
#include "ins/VehiclePictures.h"
#include "instruments/altimeter/ConAltimeter.h"
#include "instruments/controls/DepthChartAxes.h"
#include "instruments/controls/ReplayChartTime.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "logging/Logger.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kTrevanixFeet = 3.2808399;
const QColor kTrevanixGrey(128, 128, 128);
const char *const kThrusterFaults[5] = {"OverCurrent; ", "OverTemp; ", "UnderVolt; ", "WaterIngr; ", "GFI; "};

TPanel *FigurePanel(QWidget *parent, const char *name) {
  auto *p = new TPanel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->SetColor(Qt::black);
  p->SetTextColour(kTrevanixGrey);
  p->SetCaption(QStringLiteral("N/A"));
  QFont f = p->font();
  f.setPointSize(16);
  f.setBold(true);
  p->setFont(f);
  p->setMinimumSize(110, 36);
  return p;
}

} // namespace

// The order matters: controls come first, since the setters that apply the settings write to the
// chart; handlers come before activation, so that no message meets a missing one; the timer starts
// last, as its tick writes to the panels.
TbaTrevanixForm::TbaTrevanixForm(const TAppFormArgs &args, const TTrevanixFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setAutoFillBackground(true);
  TRegistryCtrl *reg = args.settings;
  auto generic = [this](const char *name, TNodes node, TPriority priority, TAppClasses cls) {
    auto *g = new TConGeneric(this);
    g->setObjectName(QString::fromLatin1(name));
    g->SetConnection(context_.Connection);
    g->SetTimerList(context_.TimerList);
    g->SetTimeNow(context_.TimeNow);
    g->SetNode(node);
    g->SetPriority(priority);
    g->SetConClass(cls);
    return g;
  };
  conAltimeterData_ = generic("ConAltimeterData", kAltimeterNode, 128, atAltimeter);
  conAltimeterData_->SetKey("Heads\\Altimeter 226");
  conVZKW_ = generic("ConVZKWData", kVehicleNode, 0, atGeneric);
  conTMS_ = generic("ConTMSData", kTMSNode, 0, atGeneric);
  conAltimeter_ = new TConAltimeter(this);
  conAltimeter_->setObjectName(QStringLiteral("ConAltimeter"));
  conAltimeter_->SetConnection(context_.Connection);
  conAltimeter_->SetTimerList(context_.TimerList);
  conAltimeter_->SetTimeNow(context_.TimeNow);
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) { TimerClientTimer(); });
  timerList_ = context_.TimerList;
  sidePicture_ = VehiclePicture(TVehiclePicture::VehicleSide);
  frontPicture_ = VehiclePicture(TVehiclePicture::VehicleFront);
  CreateControls();

  auto text = [](const uint8_t *m, uint16_t n) { return std::string(reinterpret_cast<const char *>(m), n); };
  // Both status nodes feed the one processor_, so their handlers test GenDataType and only the
  // chosen source gets through.
  conVZKW_->OnGenericWrite = [this, text](TConNode *, TDateTime, const uint8_t *m, uint16_t n, TGenericType) {
    if (GenDataType == kVehicleMode) ProcessStatusData(text(m, n), true);
  };
  conTMS_->OnGenericWrite = [this, text](TConNode *, TDateTime, const uint8_t *m, uint16_t n, TGenericType) {
    if (GenDataType == kTMSMode) ProcessStatusData(text(m, n), false);
  };
  conAltimeterData_->OnGenericWrite = [this, text](TConNode *, TDateTime, const uint8_t *m, uint16_t n, TGenericType) {
    ConAltimeterDataGenericWrite(text(m, n));
  };
  conAltimeterData_->OnAux = [this](TConNode *, const std::string &t) { ConAltimeterDataAux(t); };

  // Creation: the settings store is the altimeter node's.
  SetWindowSettings(reg);
  conAltimeter_->SetRegCtrl(reg);
  conAltimeterData_->SetRegCtrl(reg);
  // Five timer ticks of grace. DepthCount also holds back the altitude-only point of SeabedStep
  // until those ticks have passed without a depth.
  AltitudeCount = DepthCount = PitchCount = RollCount = 5;
  conAltimeter_->SetKey(HeadKey());
  for (TConNode *n : std::initializer_list<TConNode *>{conAltimeter_, conAltimeterData_, conVZKW_, conTMS_})
    n->SetActive(true);
  VehicleDepthSeen = VehicleAttitudeSeen = false;
  if (reg && HasRegPath()) {
    // The window's own options are stored under its path; the altimeter offset, picture divisor
    // and heading offset are stored under HeadKey().
    const std::string s = RegPath(), h = HeadKey();
    ShowHints = reg->ReadBool(s, "ShowHints", true);
    SetShowLegend(reg->ReadBool(s, "ShowLegend", false));
    AltimeterIsGlobal = reg->ReadBool(s, "AltimeterIsGlobal", false);
    SetImperialUnits(reg->ReadBool(s, "ImperialUnits", false));
    TbaSBProfilerForm::ApplyMenuVisibility(TrevanixMenu, reg->ReadString(s, "PopupMenuVisibility", ""));
    const TPoint p = reg->ReadPoint(s, "AppSetupFormPosn", TPoint{});
    appSetupPos_ = QPoint(p.X, p.Y);
    GenDataType = reg->ReadInteger(s, "GenDataType", kVehicleMode);
    if (!h.empty()) {
      AltimeterOffset = reg->ReadInteger(h, "AltimeterOffset", 0);
      // Stored one higher than used: 3 becomes 2, and ShowAttitude then draws on one call in
      // three. The clamp keeps the value in use within 0..10.
      UpdateDivisor = std::clamp(reg->ReadInteger(h, "ROVImageUpdateDivisor", 1) - 1, 0, 10);
      SetTrueNorthOffset(reg->ReadFloat(h, "TrueNorthOffset", 0));
    }
  }
  tmsMode_ = GenDataType == kTMSMode;
  processor_.Primary = !tmsMode_;
  const QString caption = tmsMode_ ? QStringLiteral("TMS") : QStringLiteral("vZKW");
  setWindowTitle(caption);
  TrevanixMenu->setTitle(caption);
  // Indexes 2 and 5 are the third column of the thruster grid, so TMS mode leaves a two-by-two
  // block.
  panThrust[2]->setVisible(!tmsMode_);
  panThrust[5]->setVisible(!tmsMode_);
  if (tmsMode_) {
    sidePicture_ = VehiclePicture(TVehiclePicture::TMSSide);
    frontPicture_ = VehiclePicture(TVehiclePicture::TMSRear);
  }
  if (TConGlobals *g = Globals()) {
    // Remembered because Globals() may give another object by the time the destructor
    // unsubscribes.
    subscribed_ = g;
    g->SubCompassNotifyList.Add(this, [this](QObject *) { VehicleCompassChanged(); });
    g->VehicleCompassNotifyList.Add(this, [this](QObject *) { VehicleTelemetryCompassChanged(); });
    g->SubAHRSCompassNotifyList.Add(this, [this](QObject *) { VehicleAHRSCompassChanged(); });
    g->DQDepthNotifyList.Add(this, [this](QObject *) { BathyDepthChanged(); });
    g->ExtDepthNotifyList.Add(this, [this](QObject *) { ExternalDepthChanged(); });
    g->AltitudeNotifyList.Add(this, [this](QObject *) { GlobalAltitudeChanged(); });
  }
  DrawCameraTilt(0);
  Depth = 0;
  DrawnPitch = DrawnRoll = 0;
  DrawnTilt = 0;
  SeabedPointDue = DepthPointDue = true;
  PictureCounter = 0;
  // Forced, because the angles equal DrawnPitch and DrawnRoll and the half-degree test would
  // otherwise skip the first picture.
  RotateVehicleImages(true, 0, 0);
  AddTimerClient(timerList_, timerClient_);
  timerClient_->SetEnabled(true);
}

// Settings are saved while the controls and nodes still exist. Then the timer, the global
// notifications and the node handlers are cut off, in that order, before anything is deleted, so
// that no callback reaches a half-destroyed form.
TbaTrevanixForm::~TbaTrevanixForm() {
  SaveSettings();
  ReleaseTimerClient(timerList_, timerClient_);
  if (subscribed_)
    for (TNotifyList *l : {&subscribed_->SubCompassNotifyList, &subscribed_->VehicleCompassNotifyList,
                           &subscribed_->SubAHRSCompassNotifyList, &subscribed_->DQDepthNotifyList,
                           &subscribed_->ExtDepthNotifyList, &subscribed_->AltitudeNotifyList})
      l->RemoveComponent(this);
  for (TConGeneric *g : {conAltimeterData_, conVZKW_, conTMS_}) {
    g->OnGenericWrite = nullptr;
    g->OnAux = nullptr;
    g->SetActive(false);
  }
  conAltimeter_->SetActive(false);
  delete conAltimeter_;
  conAltimeter_ = nullptr;
  if (appSetupForm_) delete appSetupForm_.data();
}

// The context's globals win over the current ones. The result can be null, so callers test it.
TConGlobals *TbaTrevanixForm::Globals() const { return context_.Globals ? context_.Globals : CurrentGlobals.Get(); }

TfrmPopupTrevanixAppSetup *TbaTrevanixForm::AppSetupForm() const { return appSetupForm_.data(); }

// ---------------------------------------------------------------------------
// Controls

void TbaTrevanixForm::CreateControls() {
  // Stacks the controls, the figures and the chart. Only the chart has a stretch factor, so it
  // takes the spare height.
  auto *col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  auto *controls = new QWidget(this);
  controls->setObjectName(QStringLiteral("panControls"));
  controls->setAutoFillBackground(true);
  QPalette pal = controls->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, Qt::white);
  controls->setPalette(pal);
  auto *row = new QHBoxLayout(controls);
  row->setContentsMargins(4, 4, 4, 4);
  auto titled = [&](const char *name, const char *title) {
    auto *w = new QWidget(controls);
    w->setObjectName(QString::fromLatin1(name));
    auto *c = new QVBoxLayout(w);
    c->setContentsMargins(2, 2, 2, 2);
    c->addWidget(new QLabel(QString::fromLatin1(title), w));
    row->addWidget(w);
    return c;
  };
  QVBoxLayout *camera = titled("TransparentPanel1", "CAMERA");
  ImgCam = new QLabel(controls);
  ImgCam->setObjectName(QStringLiteral("ImgCam"));
  ImgCam->setFixedSize(120, 90);
  CameraPicture = QImage(120, 90, QImage::Format_RGB888);
  camera->addWidget(ImgCam);
  QVBoxLayout *lights = titled("TransparentPanel2", "LIGHTS");
  auto *panLights = new QWidget(controls);
  panLights->setObjectName(QStringLiteral("panLights"));
  auto *lrow = new QGridLayout(panLights);
  lrow->setContentsMargins(0, 0, 0, 0);
  for (size_t i = 0; i < 8; ++i) {
    auto *b = new QProgressBar(panLights);
    b->setObjectName(QStringLiteral("Light%1").arg(i + 1));
    b->setOrientation(Qt::Vertical);
    b->setRange(0, 100);
    b->setTextVisible(false);
    b->setFixedWidth(10);
    b->setMinimumHeight(40);
    Light[i] = b;
    lrow->addWidget(b, 0, int(i));
    lrow->addWidget(new QLabel(QString::number(i + 1), panLights), 1, int(i));
  }
  auto *maxMin = new QVBoxLayout;
  maxMin->addWidget(new QLabel(QStringLiteral("Max"), panLights));
  maxMin->addStretch(1);
  maxMin->addWidget(new QLabel(QStringLiteral("0"), panLights));
  lrow->addLayout(maxMin, 0, 8);
  lights->addWidget(panLights);
  labExtTemp = new QLabel(QStringLiteral("EXT TEMP"), controls);
  labExtTemp->setObjectName(QStringLiteral("labExtTemp"));
  labIntTemp = new QLabel(QStringLiteral("INT TEMP"), controls);
  labIntTemp->setObjectName(QStringLiteral("labIntTemp"));
  labAcc = new QLabel(QStringLiteral("ACC."), controls);
  labAcc->setObjectName(QStringLiteral("labAcc"));
  for (QLabel *l : {labExtTemp, labIntTemp, labAcc}) lights->addWidget(l);
  QVBoxLayout *thrusters = titled("TransparentPanel3", "THRUSTERS");
  auto *hv = new QGridLayout;
  hv->addWidget(new QLabel(QStringLiteral("HORIZONTAL"), controls), 0, 0);
  hv->addWidget(new QLabel(QStringLiteral("VERTICAL"), controls), 0, 1);
  panHorizontal = new TPanel(controls);
  panHorizontal->setObjectName(QStringLiteral("panHorizontal"));
  panVertical = new TPanel(controls);
  panVertical->setObjectName(QStringLiteral("panVertical"));
  hv->addWidget(panHorizontal, 1, 0);
  hv->addWidget(panVertical, 1, 1);
  for (size_t i = 0; i < 6; ++i) {
    auto *t = new TPanel(controls);
    t->setObjectName(QStringLiteral("panThrust%1").arg(i + 1));
    t->SetColor(Qt::red);
    t->SetCaption(QStringLiteral("0000"));
    t->setMinimumSize(48, 20);
    panThrust[i] = t;
    // Rows 0 and 1 hold the headings and their panels, so the thrusters start at row 2: i = 4 goes
    // to row 3, column 1.
    hv->addWidget(t, 2 + int(i) / 3, int(i) % 3);
  }
  for (TPanel *p : {panHorizontal, panVertical}) p->setMinimumSize(48, 20);
  thrusters->addLayout(hv);
  row->addStretch(1);
  col->addWidget(controls);

  auto *sensors = new QWidget(this);
  sensors->setObjectName(QStringLiteral("panSensorData"));
  auto *srow = new QGridLayout(sensors);
  srow->setContentsMargins(2, 2, 2, 2);
  int c = 0;
  // The tuple holds the address of the member pointer, so one loop both creates a panel and stores
  // it in its member.
  for (auto [panel, name, title] :
       {std::tuple{&panPitch, "panPitch", "PITCH"}, std::tuple{&panAltitude, "panAltitude", "ALTITUDE"},
        std::tuple{&panRoll, "panRoll", "ROLL"}, std::tuple{&panDepth, "panDepth", "DEPTH"}}) {
    srow->addWidget(new QLabel(QString::fromLatin1(title), sensors), 0, c, Qt::AlignHCenter);
    *panel = FigurePanel(sensors, name);
    srow->addWidget(*panel, 1, c++, Qt::AlignHCenter);
  }
  col->addWidget(sensors);

  auto *chart = new QChart;
  chart->setBackgroundBrush(Qt::black);
  chart->setMargins(QMargins(2, 2, 2, 2));
  LineSeries1 = new QScatterSeries;
  LineSeries1->setName(QStringLiteral("Depth"));
  LineSeries1->setColor(Qt::cyan);
  LineSeries1->setMarkerSize(2);
  LineSeries2 = new QLineSeries;
  LineSeries2->setName(QStringLiteral("Seabed"));
  LineSeries2->setColor(Qt::white);
  chart->addSeries(LineSeries1);
  chart->addSeries(LineSeries2);
  const TDepthChartAxes axes = AddDepthChartAxes(chart, QStringLiteral("hh:mm"), {LineSeries1, LineSeries2});
  BottomAxis = axes.Bottom;
  LeftAxis = axes.Left;
  RightAxis = axes.Right;
  chart->legend()->setAlignment(Qt::AlignLeft);
  chart->legend()->setLabelColor(Qt::white);
  chart->legend()->hide();
  chartTime_ =
      std::make_unique<TReplayChartTime>(context_.Logger, std::initializer_list<QXYSeries *>{LineSeries1, LineSeries2});
  // The view takes ownership of the chart, and the chart owns the series added to it, so the
  // series members must not be deleted separately.
  chartAltimeterData = new QChartView(chart, this);
  chartAltimeterData->setObjectName(QStringLiteral("chartAltimeterData"));
  chartAltimeterData->setMinimumSize(300, 200);
  // The chart's clicks come to the view's viewport.
  chartAltimeterData->viewport()->installEventFilter(this);
  col->addWidget(chartAltimeterData, 1);

  TrevanixMenu = new QMenu(QStringLiteral("vZKW"), this);
  TrevanixMenu->setObjectName(QStringLiteral("TrevanixMenu"));
  TrevanixMenu->setProperty("GroupIndex", kOwnMenuGroup);
  ConfigMenu = TrevanixMenu->addAction(QStringLiteral("Config"));
  connect(ConfigMenu, &QAction::triggered, this, [this] { ConfigMenuClick(); });
  SetOwnMenus({TrevanixMenu});
}

// ---------------------------------------------------------------------------
// Settings

void TbaTrevanixForm::LoadSettings() { TBasicAppForm::LoadSettings(); }

void TbaTrevanixForm::SaveSettings() {
  TRegistryCtrl *reg = WindowSettings();
  if (!reg || !HasRegPath() || !conAltimeter_) return;
  TBasicAppForm::SaveSettings();
  const std::string s = RegPath(), h = HeadKey();
  reg->WriteBool(s, "ShowHints", ShowHints);
  reg->WriteBool(s, "ShowLegend", ShowLegend);
  reg->WriteBool(s, "AltimeterIsGlobal", AltimeterIsGlobal);
  reg->WriteBool(s, "ImperialUnits", ImperialUnits);
  reg->WritePoint(s, "AppSetupFormPosn", TPoint{appSetupPos_.x(), appSetupPos_.y()});
  reg->WriteInteger(s, "GenDataType", GenDataType);
  if (!h.empty()) {
    reg->WriteInteger(h, "AltimeterOffset", AltimeterOffset);
    // Undoes the minus one of the constructor: 2 in use is stored as 3.
    reg->WriteInteger(h, "ROVImageUpdateDivisor", UpdateDivisor + 1);
    reg->WriteFloat(h, "TrueNorthOffset", TrueNorthOffset);
  }
}

// Chart points are stored already converted, so the old ones are dropped rather than mixed with
// points in the new unit. The figures change with their next reading.
void TbaTrevanixForm::SetImperialUnits(bool on) {
  ImperialUnits = on;
  LineSeries1->clear();
  LineSeries2->clear();
  const QString unit = on ? QStringLiteral("Feet") : QStringLiteral("Metres");
  LeftAxis->setTitleText(unit);
  RightAxis->setTitleText(unit);
}

void TbaTrevanixForm::SetShowLegend(bool on) {
  ShowLegend = on;
  chartAltimeterData->chart()->legend()->setVisible(on);
}

void TbaTrevanixForm::SetTrueNorthOffset(double x) {
  if (x == TrueNorthOffset) return;
  TrueNorthOffset = x;
  processor_.HeadingOffset = x;
}

// With no valid job every item is accepted. The callers pass 1 for vehicle telemetry, 2 for the
// sub compass and 3 for the AHRS compass.
bool TbaTrevanixForm::JobSourceIs(int item) const {
  const TConGlobals *g = Globals();
  const TNavJobInfo *job = g ? g->NavJob() : nullptr;
  return !job || !job->JobValid() || job->VehicleHeadingSource() == item;
}

// ---------------------------------------------------------------------------
// Telemetry

void TbaTrevanixForm::ProcessStatusData(const std::string &text, bool vehicle) {
  // Attitude is handled before heading below, because ShowAttitude puts pitch and roll into
  // Compass and the heading step then publishes that record for the vehicle.
  if (text.empty()) return;
  TVehicleDataProcessor &p = processor_;
  p.ProcessSentence(text);
  const uint16_t u = p.Updated;
  if (u & (TVehicleDataProcessor::vuPitch | TVehicleDataProcessor::vuRoll)) {
    if (JobSourceIs(1)) {
      // From now on VehicleTelemetryCompassChanged leaves the attitude to this path.
      VehicleAttitudeSeen = true;
      ShowAttitude(p.Roll, p.Pitch);
    }
  }
  TConGlobals *g = Globals();
  if ((u & TVehicleDataProcessor::vuHeading) && g) {
    if (vehicle) {
      Compass.Heading = p.Heading;
      Compass.Flags |= TCompassRec::cfHeading;
      g->SetVehicleCompass(Compass);
    } else {
      // Starts from the global TMS record, so only the heading and its flag change and the other
      // fields go back as they were.
      Compass = g->TMSCompass();
      Compass.Heading = p.Heading;
      Compass.Flags |= TCompassRec::cfHeading;
      g->SetTMSCompass(Compass);
    }
  }
  if (u & TVehicleDataProcessor::vuDepth) {
    // Set before ShowVehicleDepth publishes the depth, so that ExternalDepthChanged ignores a
    // notification raised by it.
    VehicleDepthSeen = true;
    Depth = p.Depth;
    ShowVehicleDepth(p.Depth);
  }
  if (u & TVehicleDataProcessor::vuLevels)
    for (size_t i = 0; i < 8; ++i) Light[i]->setValue(std::clamp(p.Levels[i], 0, 100));
  if (u & TVehicleDataProcessor::vuTemperatures) {
    labIntTemp->setText(QStringLiteral("INT TEMP") +
                        QString::fromStdString(FormatFixed(p.Temperature1, 1)).rightJustified(12) +
                        QStringLiteral("\u00B0C"));
    labExtTemp->setText(QStringLiteral("EXT TEMP") +
                        QString::fromStdString(FormatFixed(p.Temperature2, 1)).rightJustified(12) +
                        QStringLiteral("\u00B0C"));
  }
  if ((u & TVehicleDataProcessor::vuCamera) && p.Camera != DrawnTilt) {
    DrawCameraTilt(p.Camera);
    DrawnTilt = p.Camera;
  }
  if (u & TVehicleDataProcessor::vuThrusters) {
    for (size_t i = 0; i < 6; ++i) {
      TPanel *t = panThrust[i];
      const int32_t fault = p.ThrusterStatus[i];
      // Zero or a negative status counts as no fault. Thrust is limited to four digits, so 12345
      // shows as 9999.
      if (fault <= 0) {
        t->SetCaption(
            QString::fromStdString(FormatFixed(std::clamp(p.Thrust[i], -9999.0, 9999.0), 0)).rightJustified(4));
        t->setToolTip(QString());
        t->SetColor(Qt::green);
      } else {
        QString hint;
        // Status 5 has bits 0 and 2 set and gives the hint "OverCurrent; UnderVolt; ". A status
        // with only higher bits still shows Fault, with an empty hint.
        for (int b = 0; b < 5; ++b)
          if (fault & (1 << b)) hint += QString::fromLatin1(kThrusterFaults[b]);
        t->SetCaption(QStringLiteral("Fault"));
        t->SetColor(Qt::red);
        t->setToolTip(hint);
      }
    }
  }
  if (u & TVehicleDataProcessor::vuAIM) {
    panHorizontal->SetCaption(QString::number(p.AIM.C));
    panVertical->SetCaption(QString::number(p.AIM.D));
    labAcc->setText(QStringLiteral("ACC.                           ") + QString::number(p.AIM.B));
  }
}

// Thins out the picture redraws, not the figures: with UpdateDivisor 2 the counter runs 0, 1, 2
// and only 0 draws. Pitch and roll are merely kept in Compass here; publishing them is left to
// ProcessStatusData.
void TbaTrevanixForm::ShowAttitude(double roll, double pitch) {
  const bool draw = PictureCounter == 0;
  PictureCounter = PictureCounter >= UpdateDivisor ? 0 : PictureCounter + 1;
  const uint16_t u = processor_.Updated;
  bool drawn = false;
  if (u & TVehicleDataProcessor::vuPitch) {
    // Buys five more ticks in white: the first five ticks without a reading count down to 0 and
    // the sixth turns the figure grey.
    PitchCount = 5;
    panPitch->SetTextColour(Qt::white);
    panPitch->SetCaption(QString::fromStdString(FormatFixed(pitch, 1)).rightJustified(4) + QStringLiteral("\u00B0"));
    if (draw) {
      RotateVehicleImages(false, roll, pitch);
      drawn = true;
    }
    Compass.Pitch = pitch;
    Compass.Flags |= TCompassRec::cfPitch;
  }
  if (u & TVehicleDataProcessor::vuRoll) {
    RollCount = 5;
    panRoll->SetTextColour(Qt::white);
    panRoll->SetCaption(QString::fromStdString(FormatFixed(roll, 1)) + QStringLiteral("\u00B0"));
    if (draw && !drawn) RotateVehicleImages(false, roll, pitch);
    Compass.Roll = roll;
    Compass.Flags |= TCompassRec::cfRoll;
  }
}

void TbaTrevanixForm::ShowFigure(TPanel *panel, double metres) {
  panel->SetCaption(ImperialUnits ? QString::fromStdString(FormatFixed(metres * kTrevanixFeet, 1)) + "ft"
                                  : QString::fromStdString(FormatFixed(metres, 1)) + "m");
}

// Callers set Depth themselves; this publishes the value as the external depth, then charts and
// shows it. Unlike ExternalDepthChanged it adds a point on every call, whatever DepthPointDue
// says.
void TbaTrevanixForm::ShowVehicleDepth(double d) {
  if (TConGlobals *g = Globals()) g->SetExtDepth(d);
  DepthCount = 5;
  panDepth->SetTextColour(Qt::cyan);
  AddDepthPoint(d);
  ShowFigure(panDepth, d);
}

// ---------------------------------------------------------------------------
// Altitude

void TbaTrevanixForm::AltitudeLine(const std::string &text) {
  TAltimeterProcessor &p = conAltimeter_->Processor();
  p.ProcessText(text, kAltimeterNode);
  // Text without an altitude changes nothing, so the old figure goes on ageing towards grey.
  if (!p.HasAltitude) return;
  // The offset is in thousandths of a metre: 250 turns a reading of 12.5 into 12.75. SeabedStep
  // uses the result, so this comes first.
  Altitude = AltimeterOffset / 1000.0 + p.Altitude;
  panAltitude->SetTextColour(Qt::yellow);
  SeabedStep();
  ShowFigure(panAltitude, Altitude);
  AltitudeCount = 5;
  if (AltimeterIsGlobal) PublishAltitude(Altitude);
}

void TbaTrevanixForm::PublishAltitude(double metres) {
  TConGlobals *g = Globals();
  if (!g) return;
  // While this is set, GlobalAltitudeChanged ignores the notification that SetAltitude may raise;
  // otherwise the offset would be added twice, 12.75 becoming 13. The guard covers only
  // notifications made within the call.
  publishingAltitude_ = true;
  g->SetAltitude(metres);
  publishingAltitude_ = false;
}

void TbaTrevanixForm::ConAltimeterDataGenericWrite(const std::string &text) { AltitudeLine(text); }

void TbaTrevanixForm::ConAltimeterDataAux(const std::string &text) {
  if (tmsMode_) return;
  // Set before the text is parsed, so even aux text without an altitude stops
  // GlobalAltitudeChanged from using the shared value.
  AuxSeen = true;
  AltitudeLine(text);
}

// Tries at most one point per timer tick. A Depth of 0 stands for no depth: the altitude alone is
// then charted, but only once DepthCount has run out, and until then the tick's turn passes
// without a point. With depth 40 and altitude 12 the seabed goes at 52.
void TbaTrevanixForm::SeabedStep() {
  if (!SeabedPointDue) return;
  SeabedPointDue = false;
  if (Depth == 0 && DepthCount <= 0)
    AddSeabedPoint(Altitude);
  else if (Depth != 0)
    AddSeabedPoint(Depth + Altitude);
}

// ---------------------------------------------------------------------------
// Global notifications

void TbaTrevanixForm::VehicleCompassChanged() {
  const TConGlobals *g = Globals();
  if (!g || !JobSourceIs(2)) return;
  const TCompassRec &r = g->SubCompass();
  if (r.Flags & (TCompassRec::cfPitch | TCompassRec::cfRoll)) ShowAttitude(r.Roll, r.Pitch);
}

// Serves source 1 until the window has parsed an attitude itself. After that the global record,
// which this window may have written, is ignored.
void TbaTrevanixForm::VehicleTelemetryCompassChanged() {
  const TConGlobals *g = Globals();
  if (!g || VehicleAttitudeSeen || !JobSourceIs(1)) return;
  const TCompassRec &r = g->VehicleCompass();
  if (r.Flags & (TCompassRec::cfPitch | TCompassRec::cfRoll)) ShowAttitude(r.Roll, r.Pitch);
}

void TbaTrevanixForm::VehicleAHRSCompassChanged() {
  const TConGlobals *g = Globals();
  if (!g || !JobSourceIs(3)) return;
  const TCompassRec &r = g->SubAHRSCompass();
  if (r.Flags & (TCompassRec::cfPitch | TCompassRec::cfRoll)) ShowAttitude(r.Roll, r.Pitch);
}

void TbaTrevanixForm::BathyDepthChanged() {
  const TConGlobals *g = Globals();
  // An invalid depth leaves the last one in place. A valid one replaces it even after telemetry
  // has given a depth.
  if (!g || !g->DQDepthValid()) return;
  Depth = g->DQDepth();
  ShowVehicleDepth(Depth);
}

// Does not go through ShowVehicleDepth, which would set the external depth again from inside its
// own notification. The figure follows each accepted change, but the chart gets at most one point
// per tick from here.
void TbaTrevanixForm::ExternalDepthChanged() {
  const TConGlobals *g = Globals();
  if (VehicleDepthSeen || tmsMode_ || !g || !g->ExtDepthValid()) return;
  DepthCount = 5;
  panDepth->SetTextColour(Qt::cyan);
  Depth = g->ExtDepth();
  if (DepthPointDue) {
    DepthPointDue = false;
    AddDepthPoint(Depth);
  }
  ShowFigure(panDepth, Depth);
}

void TbaTrevanixForm::GlobalAltitudeChanged() {
  // The window's own altitude carries its offset already.
  if (publishingAltitude_) return;
  const TConGlobals *g = Globals();
  if (AuxSeen || !g || !g->AltitudeValid()) return;
  AltitudeCount = 5;
  // The window's offset is added for its own figure and chart only; the sum is not published back.
  Altitude = AltimeterOffset / 1000.0 + g->Altitude();
  SeabedStep();
  ShowFigure(panAltitude, Altitude);
}

// ---------------------------------------------------------------------------
// Chart

// Live, a point goes at the time it comes; a replay charts at the log's
// own times and starts the chart afresh.
double TbaTrevanixForm::PointTime() { return chartTime_->PointTime(Now()); }

namespace {
// Every second point from index 998 down to 2 goes.
void ThinTrevanixSeries(QXYSeries *s) {
  // Runs downwards so that a removal does not shift the points still to be visited. Of 998 points,
  // 498 go (indexes 996 to 2) and 500 remain, the newest among them.
  for (int i = 998; i >= 2; i -= 2)
    if (i < s->count()) s->remove(i);
}
} // namespace

void TbaTrevanixForm::AddDepthPoint(double d) {
  if (LineSeries1->count() > 997) ThinTrevanixSeries(LineSeries1);
  LineSeries1->append(PointTime(), ImperialUnits ? d * kTrevanixFeet : d);
  AfterDepthAdded();
}

void TbaTrevanixForm::AddSeabedPoint(double s) {
  if (LineSeries2->count() > 999)
    LineSeries2->clear();
  else if (LineSeries2->count() > 997)
    ThinTrevanixSeries(LineSeries2);
  // No seabed point goes in before the first depth point, since only AfterDepthAdded moves the
  // time axis.
  if (LineSeries1->count() == 0) return;
  LineSeries2->append(PointTime(), ImperialUnits ? s * kTrevanixFeet : s);
}

// Moves the depth axis without changing its span, so a zoom survives new points. Needs at least
// one depth point, which AddDepthPoint has just appended.
void TbaTrevanixForm::AfterDepthAdded() {
  const double lo = RightAxis->min(), hi = RightAxis->max(), q = (hi - lo) / 4;
  const double newest = LineSeries1->at(LineSeries1->count() - 1).y();
  if (newest != lo + 3 * q) {
    if (LineSeries2->count() < 2 || AltitudeCount < 1) {
      // Puts the newest depth three quarters of the way from minimum to maximum: on a 0..100 axis
      // q is 25, and a depth of 60 gives -15..85.
      RightAxis->setRange(newest - 3 * q, newest + q);
    } else {
      LineSeries2->setName(QStringLiteral("Seabed"));
      const double seabed = LineSeries2->at(LineSeries2->count() - 1).y();
      // With a fresh altitude the seabed is placed instead, at seven eighths of the range: with q
      // = 25 and a seabed of 80 the axis becomes -7.5..92.5.
      RightAxis->setRange(seabed - 3.5 * q, seabed + 0.5 * q);
    }
  }
  if (LineSeries1->count() > 1) {
    LineSeries1->setName(QStringLiteral("Depth"));
    if (LineSeries2->count() == 0) LineSeries2->setName(QStringLiteral("N/A"));
  } else if (LineSeries2->count() < 2) {
    return;
  }
  // Times are in milliseconds. The axis covers five minutes and ends one minute after the newest
  // depth, so a point at 12:10 gives 12:06 to 12:11.
  const double t = LineSeries1->at(LineSeries1->count() - 1).x() + 60000;
  BottomAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(t - 300000)), QDateTime::fromMSecsSinceEpoch(qint64(t)));
}

// ---------------------------------------------------------------------------
// Pictures and the camera gauge

void TbaTrevanixForm::RotateVehicleImages(bool forced, double roll, double pitch) {
  // Compares with the last drawn angles, not the last received, so a slow drift still adds up to a
  // redraw. After drawing at 3.0 degrees, 3.4 is skipped and 3.6 is drawn.
  if (!forced && std::fabs(pitch - DrawnPitch) <= 0.5 && std::fabs(roll - DrawnRoll) <= 0.5) return;
  const QSize size = chartAltimeterData->size();
  // A view that has no size yet still gets a one-pixel image, since a QImage of zero size is null
  // and cannot be painted on.
  QImage bitmap(size.expandedTo(QSize(1, 1)), QImage::Format_RGB888);
  bitmap.fill(Qt::black);
  const int w = bitmap.width(), h = bitmap.height();
  // The side picture right-aligned, its top at four fifths of the height
  // less its own; the front one near the top left.
  const int sideLeft = w - sidePicture_.width() - (w / 15 + (tmsMode_ ? 10 : 25));
  const int sideTop = h * 4 / 5 - sidePicture_.height();
  const int frontLeft = (w - 300) / 20 + 15, frontTop = (h - (tmsMode_ ? 200 : 100)) / 20 + 15;
  RotateImage(sidePicture_, bitmap, -pitch, sideTop, sideLeft, sidePicture_.width() / 2, sidePicture_.height() / 2);
  RotateImage(frontPicture_, bitmap, roll, frontTop, frontLeft, frontPicture_.width() / 2, frontPicture_.height() / 2);
  DrawnPitch = pitch;
  DrawnRoll = roll;
  background_ = bitmap;
  // The pictures become the chart's background, so the series are drawn over them.
  chartAltimeterData->chart()->setBackgroundBrush(QBrush(QPixmap::fromImage(bitmap)));
  ++PictureDraws;
}

void TbaTrevanixForm::DrawCameraTilt(int t) {
  CameraPicture.fill(Qt::black);
  const int r = CameraPicture.height() / 2;
  QPainter p(&CameraPicture);
  p.setPen(Qt::white);
  // Qt counts arc angles in sixteenths of a degree. The circle is centred on the left edge, so
  // only its right half, from -90 to +90 degrees, is drawn.
  p.drawArc(QRect(-r, 0, 2 * r, 2 * r), -90 * 16, 180 * 16);
  TiltText = t > 0 ? QStringLiteral("+%1").arg(t) : QString::number(t);
  // Negated because a positive angle turns clockwise on an image whose y runs down. Only the
  // drawing is limited: a tilt of 60 reads +60 but is drawn at 45 degrees.
  TiltDrawAngle = std::clamp(-double(t), -45.0, 45.0);
  // The camera's outline, turned about its centre.
  const double a = TiltDrawAngle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  // With r = 45 the body spans x -20..25 and y 33..57, so this is its midpoint, (2.5, 45).
  const QPointF centre((r - 20 - 20) / 2.0, r);
  const QPointF corners[4] = {{-20, r - 12.0}, {r - 20.0, r - 12.0}, {r - 20.0, r + 12.0}, {-20, r + 12.0}};
  QPoint turned[4];
  for (int i = 0; i < 4; ++i) {
    const QPointF d = corners[i] - centre;
    turned[i] = QPoint(int(std::lround(centre.x() + c * d.x() - s * d.y())),
                       int(std::lround(centre.y() + s * d.x() + c * d.y())));
  }
  // An image takes one active painter at a time, so this one ends before the outline and the text
  // are drawn.
  p.end();
  for (int i = 0; i < 4; ++i)
    DrawAntialiasedLine(CameraPicture, turned[i].x(), turned[i].y(), Qt::white, turned[(i + 1) % 4].x(),
                        turned[(i + 1) % 4].y());
  QPainter text(&CameraPicture);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(12);
  f.setBold(true);
  text.setFont(f);
  text.setPen(Qt::white);
  // Starts the text four pixels beyond the arc at mid-height and turns it by the same angle as the
  // camera.
  text.translate(r + 4, r);
  text.rotate(TiltDrawAngle);
  text.drawText(0, 4, TiltText);
  text.end();
  ImgCam->setPixmap(QPixmap::fromImage(CameraPicture));
}

// ---------------------------------------------------------------------------
// Timer, popup, layout

void TbaTrevanixForm::TimerClientTimer() {
  // The pairs hold pointers to the counters, so the countdown reaches the members themselves. A
  // stale figure keeps its last value and loses only its colour.
  for (auto [panel, count] : {std::pair{panAltitude, &AltitudeCount}, std::pair{panDepth, &DepthCount},
                              std::pair{panPitch, &PitchCount}, std::pair{panRoll, &RollCount}}) {
    if (*count <= 0)
      panel->SetTextColour(kTrevanixGrey);
    else
      --*count;
  }
  // Lets SeabedStep and ExternalDepthChanged add one point each before the next tick.
  SeabedPointDue = DepthPointDue = true;
}

void TbaTrevanixForm::chartAltimeterDataMouseDown(Qt::MouseButton button, bool doubleClick) {
  if (!doubleClick) return;
  // The span is in the unit on display. The left button acts only above 5 and the right only below
  // 10000; AfterDepthAdded keeps the resulting span as points arrive.
  const double span = RightAxis->max() - RightAxis->min();
  if (button == Qt::LeftButton && span > 5)
    ZoomDepthScale(RightAxis, 1.1);
  else if (button == Qt::RightButton && span < 10000)
    ZoomDepthScale(RightAxis, 0.9);
}

// Qt sends a plain press ahead of a double click; it is passed on with doubleClick false and
// ignored there. Nothing is consumed here: the base class decides what becomes of the event.
bool TbaTrevanixForm::eventFilter(QObject *watched, QEvent *event) {
  if (chartAltimeterData && watched == chartAltimeterData->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
    chartAltimeterDataMouseDown(static_cast<QMouseEvent *>(event)->button(),
                                event->type() == QEvent::MouseButtonDblClick);
  return TBasicAppForm::eventFilter(watched, event);
}

// Works as a toggle: if the popup is up, the menu item dismisses it. ShowPopup is handed
// appSetupForm_ to fill, so the caption is set only when it reports success.
void TbaTrevanixForm::ConfigMenuClick() {
  if (appSetupForm_) {
    TfrmPopup::Dismiss(appSetupForm_);
    return;
  }
  if (TfrmPopup::ShowPopup(this, this, &appSetupPos_, appSetupForm_))
    appSetupForm_->SetCaption(GenDataType == kVehicleMode ? QStringLiteral("vZKW App Config")
                                                          : QStringLiteral("TMS App Config"));
}

void TbaTrevanixForm::resizeEvent(QResizeEvent *event) {
  TBasicAppForm::resizeEvent(event);
  if (const TConGlobals *g = Globals()) {
    const TCompassRec &r = g->SubCompass();
    // Forced, because the background bitmap was made for the old size and the half-degree test
    // looks only at angles.
    RotateVehicleImages(true, r.Roll, r.Pitch);
  }
}
