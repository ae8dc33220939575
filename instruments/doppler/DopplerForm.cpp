/*
 * Shows the records of a Doppler node in grids, bars and two plots, and integrates a position from
 * them. The node's callbacks drive it: parameter events configure processor_, and each data record
 * runs through DopplerClientDopData, which calls the processor's steps in a fixed order and writes
 * their results to the controls. The grids are filled by row number, so the header lists in
 * CreateControls and the rows written there must agree. TravelledDistance, StartTime and the
 * processor's position belong together and are restarted together.
 */
#include "instruments/doppler/DopplerForm.h"

#include "core/base/Arith.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/LED.h"
#include "heads/controls/HeadToolbar.h"
#include "instruments/controls/LogicalPanel.h"
#include "instruments/doppler/ConDoppler.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QCheckBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QString DopplerFixed(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }

} // namespace

TbaDopplerForm::TbaDopplerForm(const TAppFormArgs &args, const TDopplerFormContext &context)
    : TBasicAppForm(args), context_(context) {
  setWindowTitle(QStringLiteral("Basic Doppler"));
  setAutoFillBackground(true);
  node_ = new TConDoppler(this);
  node_->setObjectName(QStringLiteral("DopplerClient"));
  node_->SetConnection(context_.Connection);
  node_->SetTimerList(context_.TimerList);
  node_->SetTimeNow(context_.TimeNow);
  node_->SetAutoGetData(true);
  // Made before CreateControls, which hands the lamp to the tool bar.
  MasterLED = new TLED(this);
  MasterLED->setObjectName(QStringLiteral("MasterLED"));
  CreateControls();

  const auto status = [this](const char *text, TNodes nd) { DoAppMessage(QString::fromLatin1(text).arg(nd)); };
  node_->OnAlive = [status](TConHead *, TNodes n, ByteSpan) { status("Alive From Head %1", n); };
  node_->OnVersion = [status](TConHead *, TNodes n, const TVersionInfo &) { status("Version From Head %1", n); };
  node_->OnTimeout = [status](TConHead *, TNodes n) { status("Timeout From Head %1", n); };
  node_->OnBBUser = [this, status](TConHead *, TNodes n, ByteSpan rec) {
    status("BBUser From Head %1", n);
    DopplerClientBBUser(rec);
  };
  node_->OnParams = [this, status](TConHead *, TNodes n) {
    status("Params To Head %1", n);
    DopplerClientParams();
  };
  node_->OnMaster = [this](TConHead *, TNodes n) { DopplerClientMaster(n); };
  node_->OnDopData = [this](TConDoppler *, const TDopplerData &d) { DopplerClientDopData(d); };
  MasterLED->OnClick = [this](QObject *) { ledMasterClick(); };
  // Paused, the node also stops asking for data at each alive.
  node_->OnPauseChanged = [this](TConHead *) {
    ShowPauseLamp(MasterLED, node_->Paused());
    node_->SetAutoGetData(!node_->Paused());
  };

  node_->SetKey(HeadKey());
  node_->SetRegCtrl(args.settings);
  SetWindowSettings(args.settings);
  // The processor and all callbacks are in place before the node goes active, so parameters
  // reported during activation are not lost to the null test in DopplerClientParams.
  processor_ = std::make_unique<TDopplerProcessor>();
  node_->SetActive(true);
  // Gives the strip chart one logical unit for each pixel of the width it has at this moment.
  lpFreqData->SetLogicalWidth(lpFreqData->width());
  LastMsgTime = 0;
  StartTime = Now();
  // Set after the processor is made: the spin box's handler drops a change that comes while
  // processor_ is null.
  se_FiltGain->setValue(1.0);
  sb_PositionScale->setValue(5);
  // The scroll bar signals only a change of value, so the direct call makes sure that the plot
  // limits and the label are set even if the bar already stood at 5.
  sb_PositionScaleChange(5);
  for (QCheckBox *c : cgPlot) c->setChecked(true);
}

TbaDopplerForm::~TbaDopplerForm() {
  // Settings go first, because saving needs the live node for its parameter block. The callbacks
  // that use the processor and the controls are then cleared, so that deactivating the node cannot
  // call into a half-destroyed form. The node is deleted here, since Qt would delete it as a child
  // only after this class's members are gone.
  SaveSettings();
  node_->OnDopData = nullptr;
  node_->OnParams = nullptr;
  node_->OnBBUser = nullptr;
  node_->OnMaster = nullptr;
  node_->OnPauseChanged = nullptr;
  node_->SetActive(false);
  delete node_;
  node_ = nullptr;
  processor_.reset();
}

QTableWidget *TbaDopplerForm::Grid(QWidget *parent, const char *name, const QStringList &rows,
                                   const QStringList &cols) {
  auto *g = new QTableWidget(int(rows.size()), int(cols.size()), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setVerticalHeaderLabels(rows);
  g->setHorizontalHeaderLabels(cols);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->verticalHeader()->setDefaultSectionSize(18);
  g->horizontalHeader()->setDefaultSectionSize(72);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll bars are off, so the minimum size has to show every cell: four columns and three
  // rows need 292 by 58 pixels besides the headers. The height is also capped there, while the
  // width may still grow.
  const int w = g->verticalHeader()->sizeHint().width() + 72 * int(cols.size()) + 4;
  const int h = g->horizontalHeader()->sizeHint().height() + 18 * int(rows.size()) + 4;
  g->setMinimumSize(w, h);
  g->setMaximumHeight(h);
  return g;
}

void TbaDopplerForm::Cell(QTableWidget *g, int row, int col, const QString &text) {
  QTableWidgetItem *item = g->item(row, col);
  // An item is made at the first write to a cell and reused from then on; the table owns it.
  if (!item) {
    item = new QTableWidgetItem;
    g->setItem(row, col, item);
  }
  item->setText(text);
}

void TbaDopplerForm::CreateControls() {
  auto *col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  // The menu is created at the end of this method; the lambda reads the member only when clicked,
  // so it finds the finished menu.
  THeadToolbar bar(this, MasterLED, [this] { DopplerMenu->popup(QCursor::pos()); });
  bar.Setup->setToolTip(QStringLiteral("Change Settings"));
  col->addWidget(bar.Bar);

  // The grids and plots need about 1200 x 650 pixels: on a smaller screen
  // they scroll under the tool bar rather than widen the main window past
  // the screen.
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sc_Panels"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the panels fill a larger viewport; scrolling starts only when it is smaller than their
  // minimum size.
  scroll->setWidgetResizable(true);
  auto *body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("Panels"));
  auto *bodyCol = new QVBoxLayout(body);
  bodyCol->setContentsMargins(0, 0, 0, 0);
  bodyCol->setSpacing(2);
  scroll->setWidget(body);
  col->addWidget(scroll, 1);

  const QStringList chans = {"Chan 0", "Chan 1", "Chan 2", "Chan 3"};
  auto *panel1 = new QWidget(body);
  panel1->setObjectName(QStringLiteral("Panel1"));
  auto *grid = new QGridLayout(panel1);
  grid->setContentsMargins(2, 2, 2, 2);
  AttitudeDisplay1 = new TAttitudeDisplay(panel1);
  AttitudeDisplay1->setObjectName(QStringLiteral("AttitudeDisplay1"));
  AttitudeDisplay1->setMinimumSize(120, 120);
  grid->addWidget(AttitudeDisplay1, 0, 0, 2, 1);
  gr_DopplerWorlVel =
      Grid(panel1, "gr_DopplerWorlVel", {"Velocity N", "Velocity E", "Vertical Speed"}, {"m/sec", "Position"});
  grid->addWidget(gr_DopplerWorlVel, 0, 1);
  gr_DoppTimes = Grid(panel1, "gr_DoppTimes", {"T Msg", "T Ch 1-4", "T Ch 2-3"}, {"Time"});
  // A time of day with its milliseconds is wider than a number's column.
  const int timeWidth = gr_DoppTimes->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 12;
  gr_DoppTimes->setColumnWidth(0, timeWidth);
  // Grid() counted 72 pixels for this column, so that share is swapped for the real width: a time
  // 90 pixels wide raises the minimum by 18.
  gr_DoppTimes->setMinimumWidth(gr_DoppTimes->minimumWidth() - 72 + timeWidth);
  grid->addWidget(gr_DoppTimes, 1, 1);
  // The first seven rows follow the field list in DopplerClientDopData, and the last two are
  // written after that loop; a new row has to be added in both places.
  gr_RawData = Grid(panel1, "gr_RawData",
                    {"Water Acc", "Water Valid", "Water Total", "Bottom Acc", "Bottom Valid", "Bottom Total",
                     "Detect Time", "Detect Width", "Detect Max"},
                    chans);
  grid->addWidget(gr_RawData, 0, 2, 2, 1);
  gr_CalcData = Grid(panel1, "gr_CalcData", {"Water Freq", "Water Vel", "Bottom Freq", "Bottom Vel"}, chans);
  grid->addWidget(gr_CalcData, 2, 2);
  auto *bars = new QWidget(panel1);
  auto *barRow = new QHBoxLayout(bars);
  barRow->setContentsMargins(0, 0, 0, 0);
  for (size_t i = 0; i < 4; ++i) {
    auto *pb = new QProgressBar(bars);
    pb->setObjectName(QStringLiteral("pb_DopFreq%1").arg(i));
    pb->setOrientation(Qt::Vertical);
    // The same limits are used to clamp the shift in DopplerClientDopData and as the top and
    // bottom of lpFreqData.
    pb->setRange(-1000, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setMinimumHeight(60);
    pb_DopFreq[i] = pb;
    barRow->addWidget(pb);
  }
  grid->addWidget(bars, 2, 0);
  auto *controls = new QWidget(panel1);
  auto *ctl = new QGridLayout(controls);
  ctl->setContentsMargins(0, 0, 0, 0);
  auto *plot = new QGroupBox(QStringLiteral("Plot"), controls);
  plot->setObjectName(QStringLiteral("cgPlot"));
  auto *plotRow = new QHBoxLayout(plot);
  for (size_t i = 0; i < 4; ++i) {
    cgPlot[i] = new QCheckBox(QString::number(i + 1), plot);
    plotRow->addWidget(cgPlot[i]);
  }
  ctl->addWidget(plot, 0, 0, 1, 3);
  cbPlotAll = new QCheckBox(QStringLiteral("PlotAll"), controls);
  cbPlotAll->setObjectName(QStringLiteral("cbPlotAll"));
  cbPlotAll->setChecked(true);
  ck_PlotFilt = new QCheckBox(QStringLiteral("Plot Filtered"), controls);
  ck_PlotFilt->setObjectName(QStringLiteral("ck_PlotFilt"));
  ck_AccFilt = new QCheckBox(QStringLiteral("AccFilt"), controls);
  ck_AccFilt->setObjectName(QStringLiteral("ck_AccFilt"));
  ck_AccFilt->setChecked(true);
  se_FiltGain = NewFloatSpin(controls, "se_FiltGain", 0.01, 1, 0.01, 2);
  connect(se_FiltGain, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    // The spin box exists before the processor does, so an early change can arrive while
    // processor_ is null.
    if (processor_) processor_->FilterGain = v;
  });
  bt_PosReset = new QPushButton(QStringLiteral("Reset Pos"), controls);
  bt_PosReset->setObjectName(QStringLiteral("bt_PosReset"));
  connect(bt_PosReset, &QPushButton::clicked, this, [this] { bt_PosResetClick(); });
  ctl->addWidget(cbPlotAll, 1, 0);
  ctl->addWidget(ck_PlotFilt, 1, 1);
  ctl->addWidget(ck_AccFilt, 1, 2);
  ctl->addWidget(se_FiltGain, 2, 0);
  ctl->addWidget(bt_PosReset, 2, 1);
  grid->addWidget(controls, 2, 1);

  auto *filt = new QGroupBox(QStringLiteral("Filtered Data"), body);
  filt->setObjectName(QStringLiteral("gb_Filt"));
  auto *filtCol = new QGridLayout(filt);
  // Two rows share a title: row 0 repeats the text that gr_CalcData shows, and row 1 is the
  // processor's own BottomVelocity. The untitled row 4 is left empty between the velocities and
  // the altitude figures.
  gr_Filt = Grid(filt, "gr_Filt",
                 {"Bottom Vel", "Bottom Vel", "Bottom Filt Vel", "Bottom Qual", "", "Detect_usecs", "BRanges",
                  "BSinTilt", "BAltitudes", "BAltitude"},
                 chans);
  filtCol->addWidget(gr_Filt, 0, 0, 4, 1, Qt::AlignTop);
  pan_FiltPos = new QLabel(filt);
  pan_FiltPos->setObjectName(QStringLiteral("pan_FiltPos"));
  pan_FiltPos->setMinimumWidth(260);
  pan_FiltAcc = new QLabel(filt);
  pan_FiltAcc->setObjectName(QStringLiteral("pan_FiltAcc"));
  pan_FiltAcc->setMinimumWidth(260);
  lp_Position = new TLogicalPanel(filt);
  lp_Position->setObjectName(QStringLiteral("lp_Position"));
  lp_Position->setMinimumSize(200, 200);
  // The top is above the bottom in value, so y grows upwards. The constructor soon replaces these
  // limits through sb_PositionScaleChange.
  lp_Position->SetLogicalLeft(-50);
  lp_Position->SetLogicalRight(50);
  lp_Position->SetLogicalTop(50);
  lp_Position->SetLogicalBottom(-50);
  lp_Position->OnLogicalMouseMove = [this](QObject *, Qt::KeyboardModifiers, double x, double y) {
    lp_PositionLogicalMouseMove(x, y);
  };
  filtCol->addWidget(pan_FiltPos, 0, 1);
  filtCol->addWidget(pan_FiltAcc, 1, 1);
  filtCol->addWidget(lp_Position, 2, 1);
  auto *panel3 = new QWidget(filt);
  panel3->setObjectName(QStringLiteral("Panel3"));
  auto *p3 = new QHBoxLayout(panel3);
  p3->setContentsMargins(0, 0, 0, 0);
  lbl_PositionScale = new QLabel(panel3);
  lbl_PositionScale->setObjectName(QStringLiteral("lbl_PositionScale"));
  sb_PositionScale = new QScrollBar(Qt::Horizontal, panel3);
  sb_PositionScale->setObjectName(QStringLiteral("sb_PositionScale"));
  sb_PositionScale->setRange(1, 100);
  sb_PositionScale->setMinimumWidth(120);
  connect(sb_PositionScale, &QScrollBar::valueChanged, this, [this](int p) { sb_PositionScaleChange(p); });
  p3->addWidget(lbl_PositionScale, 1);
  p3->addWidget(sb_PositionScale);
  filtCol->addWidget(panel3, 3, 1);
  filtCol->setRowStretch(2, 1);

  grid->setColumnStretch(3, 1);

  // The strip chart and the head's own figures share the last panel.
  auto *panel2 = new QWidget(body);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto *p2 = new QHBoxLayout(panel2);
  p2->setContentsMargins(2, 2, 2, 2);
  lpFreqData = new TLogicalPanel(panel2);
  lpFreqData->setObjectName(QStringLiteral("lpFreqData"));
  lpFreqData->setMinimumSize(300, 120);
  lpFreqData->SetLogicalLeft(-1);
  lpFreqData->SetLogicalTop(1000);
  lpFreqData->SetLogicalBottom(-1000);
  p2->addWidget(lpFreqData, 1);
  auto *sw = new QGroupBox(QStringLiteral("Garnok Data"), panel2);
  sw->setObjectName(QStringLiteral("gb_SWData"));
  auto *swCol = new QVBoxLayout(sw);
  gr_SWData =
      Grid(sw, "gr_SWData",
           {"GndTrackVel", "GndTrackQual", "WaterTrackVel", "WaterTrackQual", "Distance cm", "TimeStampOfs ms"}, chans);
  swCol->addWidget(gr_SWData);
  swCol->addStretch(1);
  p2->addWidget(sw);
  bodyCol->addWidget(panel1);
  bodyCol->addWidget(filt);
  bodyCol->addWidget(panel2, 1);

  DopplerMenu = new QMenu(QStringLiteral("Doppler"), this);
  DopplerMenu->setObjectName(QStringLiteral("DopplerMenu"));
  DopplerMenu->setProperty("GroupIndex", kOwnMenuGroup);
  connect(DopplerMenu->addAction(QStringLiteral("Setup")), &QAction::triggered, this,
          [this] { node_->EditUserConfig(); });
  SetOwnMenus({DopplerMenu});
}

void TbaDopplerForm::SaveSettings() {
  // A form that is replaying leaves the stored settings as they are, and so does one without a
  // registry path.
  if (!HasRegPath() || Replaying() || !node_) return;
  TBasicAppForm::SaveSettings();
  node_->SaveParams();
}

// ---------------------------------------------------------------------------
// Node events

void TbaDopplerForm::DopplerClientParams() {
  if (processor_) processor_->SetParameters(node_->ParamBlock());
}

void TbaDopplerForm::DopplerClientBBUser(ByteSpan record) {
  // The 46 is the same place as kDopplerUserCfgOffset in ConDoppler.cpp, so the two must change
  // together. Only the processor's parameters are set here; the node keeps its own block in
  // TConDoppler::BBUser.
  if (!processor_ || record.size() < 46 + dopparam::kSize) return;
  TDopplerParamBlock block;
  std::copy_n(record.begin() + 46, dopparam::kSize, block.Bytes.begin());
  processor_->SetParameters(block);
}

void TbaDopplerForm::DopplerClientMaster(TNodes nd) {
  // The event can name another node, and the lamp stands for this form's node only.
  if (nd == node_->Node()) ShowMasterLamp(MasterLED, node_->IsMaster(), node_->Paused());
}

// Only flips the state; the lamp and the data requests are handled in the OnPauseChanged callback.
void TbaDopplerForm::ledMasterClick() { node_->SetPaused(!node_->Paused()); }

void TbaDopplerForm::bt_PosResetClick() {
  // The distance and the start time restart along with the position, because the error and time
  // shown in pan_FiltAcc are measured from the same origin.
  processor_->ResetPosition(true);
  lp_Position->Fill();
  TravelledDistance = 0;
  StartTime = Now();
}

void TbaDopplerForm::sb_PositionScaleChange(int p) {
  lp_Position->SetLogicalBottom(-p);
  lp_Position->SetLogicalTop(p);
  lp_Position->SetLogicalLeft(-p);
  lp_Position->SetLogicalRight(p);
  lbl_PositionScale->setText(QStringLiteral("Position Plot Scale = +/- %1metres").arg(p));
  // The trail was drawn to the old scale, so the canvas is filled anew. The position itself is
  // kept, and the next point lands where the new scale puts it.
  lp_Position->Fill();
}

void TbaDopplerForm::lp_PositionLogicalMouseMove(double x, double y) {
  // For x = 3 and y = 4 the text reads "3.00E  4.00N Distance = 5.00m".
  pan_FiltPos->setText(DopplerFixed(x, 2) + QStringLiteral("E  ") + DopplerFixed(y, 2) +
                       QStringLiteral("N Distance = ") + DopplerFixed(std::sqrt(x * x + y * y), 2) +
                       QStringLiteral("m"));
}

// ---------------------------------------------------------------------------
// Records

int64_t TbaDopplerForm::StepMs(uint32_t last, uint32_t t) {
  // Taken in signed 64 bits, so a time that runs backwards gives a negative step instead of a huge
  // one. From 86399800 to 200 the difference is -86399600, and adding a day makes it 400 ms. A
  // repeated time, a small step back and a step above kMaxStepMs all give 0.
  int64_t d = int64_t(t) - int64_t(last);
  // Times of day: a step over midnight starts again from 0.
  if (d < -kDayMs / 2) d += kDayMs;
  return d > 0 && d <= kMaxStepMs ? d : 0;
}

QString TbaDopplerForm::TimeOfDayText(uint32_t ms) {
  // For example, 3723004 gives 01:02:03.004.
  const uint32_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(h, 2, 10, QLatin1Char('0'))
      .arg(m, 2, 10, QLatin1Char('0'))
      .arg(s, 2, 10, QLatin1Char('0'))
      .arg(z, 3, 10, QLatin1Char('0'));
}

void TbaDopplerForm::DopplerClientDopData(const TDopplerData &data) {
  using namespace dopdata;
  // Toggled once for each record, so the lamp blinks while data arrives.
  MasterLED->SetLit(!MasterLED->Lit());
  if (!processor_) return;
  TDopplerProcessor &p = *processor_;
  p.Data = data;
  // The grids show the record as received, or the processor's copy after TrackBottom when AccFilt
  // is ticked. The processor works on p.Data in both cases.
  const TDopplerData *shown = &data;
  if (ck_AccFilt->isChecked()) {
    p.TrackBottom();
    shown = &p.Data;
  }
  // Raw counts and times.
  for (int b = 0; b < 4; ++b) {
    int row = 0;
    for (size_t f : {WaterSum, WaterValid, WaterTotal, BottomSum, BottomValid, BottomTotal, DetectTime})
      Cell(gr_RawData, row++, b, QString::number(shown->Beam(f, b)));
    Cell(gr_RawData, row++, b, QString::number(shown->DetectWidth(b)));
    Cell(gr_RawData, row, b, QString::number(shown->DetectMax(b)));
  }
  Cell(gr_DoppTimes, 0, 0, TimeOfDayText(shown->MsgTime()));
  Cell(gr_DoppTimes, 1, 0, TimeOfDayText(shown->Get<uint32_t>(TimeCh14)));
  Cell(gr_DoppTimes, 2, 0, TimeOfDayText(shown->Get<uint32_t>(TimeCh23)));

  // Beam frequencies with the node's block.
  const TDopplerParamBlock &blk = node_->ParamBlock();
  // These are read as double, so the divisions below are not cut to whole numbers.
  const double clock = blk.Get<uint32_t>(dopparam::MasterClock), f0 = blk.Get<uint32_t>(dopparam::StartFreq),
               c = blk.Get<uint32_t>(dopparam::SoundSpeed);
  const bool plotFilt = ck_PlotFilt->isChecked();
  for (int b = 0; b < 4; ++b) {
    const size_t i = size_t(b);
    // The sum divided by the valid count is a mean period in clock counts, and the clock divided
    // by that is the received frequency. With a clock of 10020000, a sum of 40000 over 400 valid
    // and a start frequency of 100000, the mean is 100, the frequency 100200 and the shift 200. A
    // sound speed of 1500 then gives 1500 * 200 / 200000 = 1.5. The zero tests guard the divisions
    // here and in the velocity.
    auto shift = [&](size_t sumF, size_t validF, double &df) {
      const uint32_t sum = shown->Beam(sumF, b), valid = shown->Beam(validF, b);
      if (valid == 0 || sum == 0 || f0 == 0) return false;
      df = clock / (double(sum) / valid) - f0;
      return true;
    };
    double df = 0;
    if (shift(WaterSum, WaterValid, df)) {
      Cell(gr_CalcData, 0, b, DopplerFixed(df, 1));
      Cell(gr_CalcData, 1, b, DopplerFixed(c * df / (2 * f0), 1));
    } else {
      // Blanked, so that figures from an earlier record do not stay beside the new ones.
      Cell(gr_CalcData, 0, b, QString());
      Cell(gr_CalcData, 1, b, QString());
    }
    if (shift(BottomSum, BottomValid, df)) {
      Cell(gr_CalcData, 2, b, DopplerFixed(df, 1));
      Cell(gr_CalcData, 3, b, DopplerFixed(c * df / (2 * f0), 1));
      pb_DopFreq[i]->setValue(int(std::clamp<int64_t>(Round(df), -1000, 1000)));
      // With PlotAll off, a beam is drawn only when its BottomValid is exactly 400.
      if (!plotFilt && cgPlot[i]->isChecked() && (cbPlotAll->isChecked() || shown->Beam(BottomValid, b) == 400))
        lpFreqData->Canvas().Plot(BeamColours[i], df, lpFreqData->LogicalLeft());
    } else {
      Cell(gr_CalcData, 2, b, QString());
      Cell(gr_CalcData, 3, b, QString());
      pb_DopFreq[i]->setValue(0);
    }
  }
  // Scrolled once after all four beams, so their points share a column. With filtered plotting the
  // later loop draws and scrolls instead, which leaves one step for each record either way.
  if (!plotFilt) lpFreqData->Scroll(1, 0);

  // Has to run before the output fields are read below. The 16-bit fields lie two bytes apart and
  // the time stamp offsets one byte, so beam 3 is at +6 in the former and +3 in the latter.
  p.ComputeBeams();
  for (int b = 0; b < 4; ++b) {
    const size_t i = size_t(b);
    Cell(gr_SWData, 0, b, QString::number(p.OutI16(dopout::GndTrackVel + 2 * i)));
    Cell(gr_SWData, 1, b, QString::number(p.OutU16(dopout::GndTrackQual + 2 * i)));
    Cell(gr_SWData, 2, b, QString::number(p.OutI16(dopout::WaterTrackVel + 2 * i)));
    Cell(gr_SWData, 3, b, QString::number(p.OutU16(dopout::WaterTrackQual + 2 * i)));
    Cell(gr_SWData, 4, b, QString::number(p.OutU16(dopout::DistanceCm + 2 * i)));
    Cell(gr_SWData, 5, b, QString::number(p.OutByte(dopout::TimeStampOfs + i)));
  }
  gr_SWData->setHorizontalHeaderItem(0,
                                     new QTableWidgetItem(QStringLiteral("T= %1").arg(p.OutByte(dopout::MsgTimeLow))));

  // Called after ComputeBeams and before the solver, which takes SolverVelocity as its input.
  p.CopyBottomVelocities();
  std::array<uint16_t, 4> sigmas{};
  for (int b = 0; b < 4; ++b) {
    const size_t i = size_t(b);
    // Copies the text written to gr_CalcData above, so the cell is empty when the beam had no
    // usable bottom count.
    const QTableWidgetItem *bv = gr_CalcData->item(3, b);
    Cell(gr_Filt, 0, b, bv ? bv->text() : QString());
    Cell(gr_Filt, 1, b, DopplerFixed(p.BottomVelocity[i], 3));
    Cell(gr_Filt, 2, b, DopplerFixed(p.SolverVelocity[i], 3));
    Cell(gr_Filt, 3, b, DopplerFixed(p.BottomQuality[i], 3));
    if (plotFilt && cgPlot[i]->isChecked())
      lpFreqData->Canvas().Plot(BeamColours[i], p.SolverVelocity[i], lpFreqData->LogicalLeft());
    sigmas[i] = p.OutU16(dopout::GndTrackQual + 2 * i);
  }
  if (plotFilt) lpFreqData->Scroll(1, 0);

  std::array<double, 3> v{};
  p.SolveVelocity(true, p.SolverVelocity, v, sigmas);
  // Stored before AdvancePosition, which is given nothing but the length of the step.
  p.Velocity = v;
  for (int r = 0; r < 3; ++r) Cell(gr_DopplerWorlVel, r, 0, DopplerFixed(v[size_t(r)], 3));

  // The position moves only over steps of at most a second after the last
  // record; any other step just re-times the next.
  const uint32_t t = data.MsgTime();
  // The flag marks the first record, which has no predecessor. LastMsgTime alone could not tell,
  // since 0 is also a valid time at midnight.
  const int64_t step = haveLastTime_ ? StepMs(LastMsgTime, t) : 0;
  LastMsgTime = t;
  haveLastTime_ = true;
  if (step > 0) {
    // AdvancePosition takes seconds, while the step is in milliseconds.
    TravelledDistance += p.AdvancePosition(double(step) / 1000.0);
    for (int r = 0; r < 3; ++r) Cell(gr_DopplerWorlVel, r, 1, DopplerFixed(p.Position[size_t(r)], 3));
    const double d = std::hypot(p.Position[0], p.Position[1]);
    // The distance from the origin as a percentage of the path travelled: 3 m away after 60 m
    // gives 5. A straight run stays near 100, and a loop back to the start tends to 0. Before any
    // movement 100 is shown, which avoids dividing by zero.
    const double error = TravelledDistance != 0 ? d * 100 / TravelledDistance : 100;
    // Now() counts in days, so the difference is turned into milliseconds, rounded to a whole
    // number and shown in seconds.
    const double elapsed = double(Round((Now() - StartTime) * 86400000.0)) / 1000.0;
    pan_FiltAcc->setText(QStringLiteral("Dist %1m TotalDist %2m DistError %3%  Time %4")
                             .arg(DopplerFixed(d, 2), DopplerFixed(TravelledDistance, 2), DopplerFixed(error, 1),
                                  DopplerFixed(elapsed, 1)));
    lp_Position->Canvas().Plot(Qt::black, p.Position[0], p.Position[1]);
  }

  // Fills the ranges, tilts and altitudes shown below, and runs for every record, including those
  // that did not move the position.
  p.ComputeAltitude();
  for (int b = 0; b < 4; ++b) {
    const size_t i = size_t(b);
    Cell(gr_Filt, 5, b, QString::number(p.Data.Beam(DetectTime, b)));
    Cell(gr_Filt, 6, b, DopplerFixed(p.BRanges[i], 3));
    Cell(gr_Filt, 7, b, DopplerFixed(p.BSinTilt[i], 3));
    Cell(gr_Filt, 8, b, DopplerFixed(p.BAltitudes[i], 3));
  }
  // One altitude for the whole head, so only the first column is written.
  Cell(gr_Filt, 9, 0, DopplerFixed(p.BAltitude, 3));
}
