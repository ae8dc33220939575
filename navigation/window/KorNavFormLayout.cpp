// The navigation window's layouts: the chart group and its control strip,
// the vehicle group, the normal layout and the compact vehicle layout of
// the vehicle modes, what floats over the displays, folding groups, the
// attitude strip's north caption, and switching between chart and PPI.

#include "navigation/window/KorNavForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/FlowRow.h"
#include "core/widgets/LED.h"
#include "core/widgets/ScrollingRow.h"
#include "links/ALed.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/controls/AttitudeDisplay.h"
#include "sonar/plot/SonPlot.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

QToolButton *MakeChartButton(QWidget *parent, QLayout *row, const char *name, const char *text, const char *hint,
                             int tag) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromLatin1(text));
  if (*hint) b->setToolTip(QString::fromLatin1(hint));
  b->setProperty("Tag", tag);
  row->addWidget(b);
  return b;
}

QCheckBox *MakeChartCheck(QWidget *parent, QLayout *row, const char *name, const char *text) {
  auto *c = new QCheckBox(QString::fromLatin1(text), parent);
  c->setObjectName(QString::fromLatin1(name));
  row->addWidget(c);
  return c;
}

QString CssColour(uint32_t winColour) {
  return QColor(int(winColour & 0xFF), int((winColour >> 8) & 0xFF), int((winColour >> 16) & 0xFF)).name();
}

} // namespace

TConGlobals &TbaKorNavForm::WindowGlobals() const { return context_.Globals ? *context_.Globals : *CurrentGlobals; }

QWidget *TbaKorNavForm::Panel(const char *name) const { return findChild<QWidget *>(QString::fromLatin1(name)); }

void TbaKorNavForm::DockChartSelectors() {
  // The vehicle layout hides the right column: the chart and auto-centre
  // lists join the strip over the chart instead, so that a chart can be
  // chosen and the selected target followed. They open the strip, in view
  // in a window of the smallest screen's width, two rows high as the
  // read-outs beside them: the lists over the zoom buttons (the pan
  // buttons give way to the pad on the chart, and the line below keeps to
  // the chart's switches).
  QWidget *docked = Panel("pan_ChartDocked");
  auto *grid = static_cast<QGridLayout *>(docked->layout());
  QWidget *selectors = Panel("pan_ChartSelect");
  selectors->setParent(docked);
  grid->addWidget(selectors, 0, 0);
  selectors->setVisible(true);
  auto *zoom = new QWidget(docked);
  zoom->setObjectName(QStringLiteral("pan_ChartZoom"));
  auto *zoomRow = new QHBoxLayout(zoom);
  zoomRow->setContentsMargins(0, 0, 0, 0);
  zoomRow->setSpacing(4);
  for (const char *name : {"ZoomOutBitBtn", "ZoomInBitBtn"}) {
    auto *b = findChild<QToolButton *>(QString::fromLatin1(name));
    b->parentWidget()->layout()->removeWidget(b);
    b->setParent(zoom);
    zoomRow->addWidget(b);
    b->setVisible(true);
  }
  zoomRow->addStretch(1);
  grid->addWidget(zoom, 1, 0);
}

void TbaKorNavForm::BuildChartGroup(QVBoxLayout *layout) {
  QWidget *displays = layout->parentWidget();
  gbChart_ = new QGroupBox(QStringLiteral("Chart Display"), displays);
  gbChart_->setObjectName(QStringLiteral("gb_Chart"));
  auto *gl = new QVBoxLayout(gbChart_);
  // The chart takes every pixel the strips round it leave: a low dock
  // (1024 x 600) has few to spare.
  gl->setContentsMargins(0, 0, 0, 0);
  gl->setSpacing(1);
  chart_ = new TChartDisplay(gbChart_);
  chart_->setObjectName(QStringLiteral("ChartTrackerDisplay"));
  chart_->setMinimumSize(60, 60);
  gl->addWidget(chart_, 1);
  // The cursor's position floats at the bottom centre of the chart.
  auto *cursor = new QLabel(chart_);
  cursor->setObjectName(QStringLiteral("lbl_ChCursor"));
  cursor->setAutoFillBackground(true);
  cursor->setVisible(false);

  // The chart's control strip: the view's buttons and its switches in one
  // line that scrolls sideways in a narrow window (wrapped, its lines took
  // the chart's room in a low dock). It runs under the chart and the right
  // column alike, so that the whole line shows in a window of the default
  // size (under the chart alone it ended in half a check box). The vehicle
  // layout's strip over the chart holds the chart and auto-centre lists,
  // the zoom buttons and the range and rate bars.
  panChart_ = new QWidget(gbChart_);
  panChart_->setObjectName(QStringLiteral("pan_Chart"));
  auto *rows = new QHBoxLayout(panChart_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  auto *switches = new QWidget(panChart_);
  switches->setObjectName(QStringLiteral("pan_ChartSwitches"));
  auto *row = new TFlowRow(switches);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  rows->addWidget(switches);
  rows->addStretch(1);
  MakeChartButton(switches, row, "ZoomOutBitBtn", "Zoom -", "", 0);
  MakeChartButton(switches, row, "ZoomInBitBtn", "Zoom +", "", 1);
  MakeChartButton(switches, row, "BitBtnScrollLeft", "<", "Pan Left", 2);
  MakeChartButton(switches, row, "BitBtnScrollRight", ">", "Pan Right", 3);
  MakeChartButton(switches, row, "BitBtnScrollUp", "^", "Pan Up", 4);
  MakeChartButton(switches, row, "BitBtnScrollDown", "v", "Pan Down", 5);
  MakeChartButton(switches, row, "BitBtnCentreMap", "Centre", "Centre Chart", 0);
  MakeChartButton(switches, row, "BtnEnableDrag", "Drag", "Pan View / Measurement Tool toggle", 0)->setCheckable(true);
  MakeChartCheck(switches, row, "ck_ShowChart", "Chart");
  MakeChartCheck(switches, row, "ck_ChartGrid", "Grid");
  ckPPI_ = MakeChartCheck(switches, row, "ck_PPI", "PPI");
  MakeChartCheck(switches, row, "ckScaleVisible", "Scale");
  // Shown with the chart (and placed under the displays by the window's
  // column).
  panChart_->setVisible(false);
  panChartRow_ = new TScrollingRow(panChart_, this);
  gbChart_->setVisible(false);
  layout->addWidget(gbChart_, 1);
}

void TbaKorNavForm::BuildTestLine() {
  // Each row of the test panel above its scopes becomes a panel of its
  // own, so that the rows can stand side by side on one line.
  auto *group = static_cast<QVBoxLayout *>(gbRawData_->layout());
  for (int i = 0; i < group->count(); ++i) {
    QLayoutItem *item = group->itemAt(i);
    if (QWidget *w = item->widget()) {
      testRows_ << w;
      continue;
    }
    QLayout *row = item->layout();
    if (!row || row->indexOf(chtScope_) >= 0) continue;
    group->takeAt(i);
    auto *panel = new QWidget(gbRawData_);
    panel->setObjectName(QStringLiteral("pan_TestRow%1").arg(i + 1));
    row->setContentsMargins(0, 0, 0, 0);
    panel->setLayout(row);
    group->insertWidget(i, panel);
    testRows_ << panel;
  }
  // The line: the panel's caption, then its rows, in a row that scrolls
  // sideways with the arrows of the strips round the chart.
  testLineContent_ = new QWidget(this);
  testLineContent_->setObjectName(QStringLiteral("pan_TestLine"));
  auto *line = new QHBoxLayout(testLineContent_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto *caption = new QLabel(gbRawData_->title(), testLineContent_);
  caption->setObjectName(QStringLiteral("lbl_TestLine"));
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  line->addWidget(caption);
  testLineContent_->setVisible(false);
  testLine_ = new TScrollingRow(testLineContent_, this);
  testLine_->setObjectName(QStringLiteral("scr_TestLine"));
  bottomLine_->addWidget(testLine_, 1);
}

void TbaKorNavForm::PlanColumn(const QRect &rect) {
  auto *column = qobject_cast<QBoxLayout *>(layout());
  if (!column || !testLine_ || !rawScroll_ || !bottomLine_) return;
  // The test panel scrolls within at most two fifths of the room under the
  // tool bar (and no more than 200 pixels). A box layout serves first an
  // item whose maximum height is no more than its size hint, as a fixed
  // item: with a fixed cap the test panel took its whole cap and the
  // displays the whole shortfall of a low window. The cap is set here, for
  // the height laid out, so that no later resize leaves it stale.
  constexpr int kNavTestPanelMost = 200;
  const int spacing = column->spacing();
  const QMargins m = column->contentsMargins();
  const int width = rect.width() - m.left() - m.right();
  const int height = rect.height() - m.top() - m.bottom();
  QWidget *displays = ppi_->parentWidget();
  const int displaysSpacing = displays->layout()->spacing();
  // The chart or PPI is what the operator watches on a small screen's
  // dock: it keeps half of the window, and its own least height.
  const bool chartShown = !gbChart_->isHidden();
  const int least =
      std::max((rect.height() + 1) / 2, chartShown ? chart_->minimumHeight() : ppi_->minimumHeight());
  // What stands over and under the display wherever the rest goes: the
  // tool bar, the chart group's strips, the vehicle group.
  int fixed = panMain_->isHidden() ? 0 : panMain_->heightForWidth(width) + spacing;
  if (chartShown) fixed += std::max(0, gbChart_->minimumSizeHint().height() - chart_->minimumHeight());
  if (!panVehicle_->isHidden() && panVehicle_->parentWidget() == displays)
    fixed += panVehicle_->sizeHint().height() + displaysSpacing;
  // The compass strip (shown once a heading comes) stands with the
  // displays; in the normal layout a dock too low for it there takes it
  // onto the bottom line instead, as high as its heading tape.
  const bool strip = !panSBL1_->isHidden();
  const bool stripMovable = strip && !vehicleLayout_;
  const int stripInColumn =
      strip && (stripMovable || panSBL1_->parentWidget() == displays) ? kCompassStripHeight + displaysSpacing : 0;
  const int stripOnLine = std::min(kCompassStripHeight, HeadingTapeHeight(attComp_->Look().Font));
  // The bottom line's own strip, and the test panel's line (the chart
  // strip's height until the panel has been on its line).
  const int chartRow = panChartRow_->isHidden() ? 0 : panChartRow_->heightForWidth(width);
  const int testLine = testOnLine_ ? testLine_->heightForWidth(width) : panChartRow_->heightForWidth(width);
  // The whole panel is worth its room where it shows its title and two
  // lines of its controls; in less the line shows every control in less.
  const bool test = ckShowRawData_->isChecked();
  const int wholeUseful = 2 * rawScroll_->minimumHeight();

  // Each arrangement in the order of preference (the designed places
  // first); the first that leaves the display its share is taken, else
  // the one that leaves it most. The choice follows from the height alone,
  // never from the form the parts are in, so laying out again keeps it.
  struct TPlan {
    bool StripOnLine, TestOnLine;
  };
  TPlan chosen{false, false};
  int testRoom = 0;
  for (const TPlan plan : {TPlan{false, false}, TPlan{false, true}, TPlan{true, false}, TPlan{true, true}}) {
    if ((plan.StripOnLine && !stripMovable) || (plan.TestOnLine && !test)) continue;
    const int line = std::max({chartRow, plan.TestOnLine ? testLine : 0, plan.StripOnLine ? stripOnLine : 0});
    const int room = height - fixed - (plan.StripOnLine ? 0 : stripInColumn) - (line > 0 ? line + spacing : 0);
    const int whole = test && !plan.TestOnLine ? wholeUseful + spacing : 0;
    chosen = plan;
    testRoom = room;
    if (room - whole >= least) break;
  }
  if (stripMovable) PlaceCompassStrip(chosen.StripOnLine);
  if (test) SetTestPanelOnLine(chosen.TestOnLine);
  const int most = std::max(rawScroll_->minimumHeight(),
                            std::min({kNavTestPanelMost, testRoom * 2 / 5, testRoom - spacing - least}));
  if (rawScroll_->maximumHeight() != most) rawScroll_->setMaximumHeight(most);
}

void TbaKorNavForm::PlaceCompassStrip(bool onLine) {
  if (onLine == stripOnLine_ || vehicleLayout_) return;
  stripOnLine_ = onLine;
  const bool hidden = panSBL1_->isHidden();
  QWidget *displays = ppi_->parentWidget();
  auto *column = static_cast<QVBoxLayout *>(displays->layout());
  // On the line the instruments are their heading tape's height: the
  // attitude ball over it has no room there anyway.
  const int tall = onLine ? std::min(kCompassStripHeight, HeadingTapeHeight(attComp_->Look().Font)) : kCompassStripHeight;
  for (TAttitudeDisplay *a : {attComp_, attDisp_}) a->setFixedHeight(tall);
  if (onLine) {
    column->removeWidget(panSBL1_);
    panSBL1_->setParent(this);
    bottomLine_->addWidget(panSBL1_, 1);
  } else {
    bottomLine_->removeWidget(panSBL1_);
    panSBL1_->setParent(displays);
    column->insertWidget(column->indexOf(ppi_), panSBL1_);
  }
  panSBL1_->setVisible(!hidden);
}

void TbaKorNavForm::SetTestPanelOnLine(bool line) {
  testLineWanted_ = line;
  ArrangeTestPanel();
}

void TbaKorNavForm::ShowTestPanel() { ArrangeTestPanel(); }

void TbaKorNavForm::ArrangeTestPanel() {
  // Showing a part of the column lays the column out at once, which may
  // choose the other form: that choice waits until this one is done (taken
  // in the middle, the line was left shown with the panel).
  if (!testLine_ || testPanelBusy_) return;
  testPanelBusy_ = true;
  for (int pass = 0; pass < 2; ++pass) {
    if (testOnLine_ != testLineWanted_) MoveTestRows(testLineWanted_);
    const bool on = ckShowRawData_->isChecked();
    rawScroll_->setVisible(on && !testOnLine_);
    testLineContent_->setVisible(on && testOnLine_);
    testLine_->setVisible(on && testOnLine_);
    if (testOnLine_ == testLineWanted_) break;
  }
  testPanelBusy_ = false;
}

void TbaKorNavForm::MoveTestRows(bool line) {
  testOnLine_ = line;
  auto *group = static_cast<QVBoxLayout *>(gbRawData_->layout());
  auto *lineLayout = static_cast<QHBoxLayout *>(testLineContent_->layout());
  // The scope's channel list keeps its caption on the line, where a group's
  // title would make the line twice as high.
  auto *plot = findChild<QGroupBox *>(QStringLiteral("cg_Plot"));
  plot->setTitle(line ? QString() : QStringLiteral("Plot"));
  plot->setStyleSheet(line ? QStringLiteral("QGroupBox { border: none; margin: 0; padding: 0; }") : QString());
  if (auto *caption = plot->findChild<QLabel *>(QStringLiteral("lbl_PlotLine"))) caption->setVisible(line);
  // On the line the received text reads on, rather than folding.
  lblRawHsData_->setWordWrap(!line);
  for (int i = 0; i < testRows_.size(); ++i) {
    QWidget *row = testRows_[i];
    const bool hidden = row->isHidden();
    if (line) {
      group->removeWidget(row);
      row->setParent(testLineContent_);
      lineLayout->addWidget(row);
    } else {
      lineLayout->removeWidget(row);
      row->setParent(gbRawData_);
      group->insertWidget(i, row);
    }
    row->setVisible(!hidden);
  }
}

void TbaKorNavForm::BuildVehicleGroup(QVBoxLayout *layout) {
  // The vehicle's heading; its pitch, roll and depth; or its depth alone in
  // large figures.
  QWidget *displays = layout->parentWidget();
  panVehicle_ = new QGroupBox(QStringLiteral("Vehicle Position"), displays);
  panVehicle_->setObjectName(QStringLiteral("panVehicle"));
  panVehicle_->setProperty("Tag", 40);
  auto *vl = new QHBoxLayout(panVehicle_);
  vl->setContentsMargins(2, 2, 2, 2);
  const auto panel = [&](const char *name) {
    auto *w = new QWidget(panVehicle_);
    w->setObjectName(QString::fromLatin1(name));
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    vl->addWidget(w, 1);
    return l;
  };
  QHBoxLayout *compass = panel("panCompass");
  auto *vehicleCompass = new TCompassDisplay(panVehicle_);
  vehicleCompass->setObjectName(QStringLiteral("CompassDisplay1"));
  vehicleCompass->setFixedHeight(40);
  compass->addWidget(vehicleCompass, 1);
  QHBoxLayout *attDepth = panel("panAttDepth");
  auto *vehicleAttitude = new TAttitudeDisplay(panVehicle_);
  vehicleAttitude->setObjectName(QStringLiteral("AttitudeDisplay1"));
  vehicleAttitude->setFixedHeight(40);
  attDepth->addWidget(vehicleAttitude, 1);
  auto *figures = new QVBoxLayout;
  for (const char *name : {"panPitch", "panRoll", "panDepth"}) {
    auto *l = new QLabel(panVehicle_);
    l->setObjectName(QString::fromLatin1(name));
    l->setMinimumWidth(48);
    figures->addWidget(l);
  }
  attDepth->addLayout(figures);
  QHBoxLayout *depthOnly = panel("panDepthOnly");
  auto *large = new QLabel(panVehicle_);
  large->setObjectName(QStringLiteral("panDepthLarge"));
  QFont f = large->font();
  f.setPointSizeF(f.pointSizeF() * 2);
  large->setFont(f);
  large->setAlignment(Qt::AlignCenter);
  depthOnly->addWidget(large, 1);
  panVehicle_->setVisible(false);
  layout->addWidget(panVehicle_);
}

void TbaKorNavForm::BuildVehicleLayoutPanels() {
  // Above the chart: a strip across the chart group's top. On the PPI: a
  // panel floating at the plot's top right.
  panTrevanixChart_ = new QWidget(gbChart_);
  panTrevanixChart_->setObjectName(QStringLiteral("panTrevanixChart"));
  // Its panels stay on one line that scrolls sideways in a narrow window
  // rather than squeezing their texts, leaving the window or, wrapped,
  // taking the chart's room in a low dock.
  auto *cl = new TFlowRow(panTrevanixChart_);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(6);
  auto *docked = new QWidget(panTrevanixChart_);
  docked->setObjectName(QStringLiteral("pan_ChartDocked"));
  auto *dockedGrid = new QGridLayout(docked);
  dockedGrid->setContentsMargins(0, 0, 0, 0);
  dockedGrid->setSpacing(2);
  cl->addWidget(docked);
  panTrevanixChart_->setVisible(false);
  static_cast<QVBoxLayout *>(gbChart_->layout())->insertWidget(0, new TScrollingRow(panTrevanixChart_, gbChart_));
  panTrevanixPPI_ = new QWidget(ppi_);
  panTrevanixPPI_->setObjectName(QStringLiteral("panTrevanixPPI"));
  auto *pl = new QVBoxLayout(panTrevanixPPI_);
  pl->setContentsMargins(0, 0, 0, 0);
  panTrevanixPPI_->setVisible(false);
  // Floating, it has no layout above it to grow it when a caption or value
  // gets longer (a unit's name after its first fix).
  panTrevanixPPI_->installEventFilter(this);
  // The panels on the plot, and the room they leave its labels, follow
  // the plot's size at once.
  ppi_->installEventFilter(this);
}

void TbaKorNavForm::BuildVehicleSidePanels() {
  // The range and rate bars with their lamp: on the tool bar in the normal
  // layout; the vehicle layout, which has no tool bar, docks them in the
  // chart strip or floats them on the PPI.
  auto *bar = static_cast<TFlowRow *>(panMain_->layout());
  const int at = bar->indexOf(sbRange_);
  panControl_ = new QWidget(panMain_);
  panControl_->setObjectName(QStringLiteral("panControl"));
  panControl_->setAutoFillBackground(true);
  auto *control = new QHBoxLayout(panControl_);
  control->setContentsMargins(0, 0, 0, 0);
  for (QWidget *w : std::initializer_list<QWidget *>{sbRange_, panRangeVal_, sbRate_, panRateVal_, led1_}) {
    bar->removeWidget(w);
    control->addWidget(w);
  }
  bar->insertWidget(at, panControl_);
  // The ping lamp and the link's state: on the tool bar, in the vehicle
  // layout at the chart strip's left or on the PPI's top left.
  const int ledAt = bar->indexOf(ledPing_);
  auto *led = new QWidget(panMain_);
  led->setObjectName(QStringLiteral("panLed"));
  auto *ledRow = new QHBoxLayout(led);
  ledRow->setContentsMargins(0, 0, 0, 0);
  for (QWidget *w : std::initializer_list<QWidget *>{ledPing_, lblNavHub_}) {
    bar->removeWidget(w);
    ledRow->addWidget(w);
  }
  bar->insertWidget(ledAt, led);
  panPing_ = new QWidget(ppi_);
  panPing_->setObjectName(QStringLiteral("panPing"));
  panPing_->setAutoFillBackground(true);
  auto *ping = new QVBoxLayout(panPing_);
  ping->setContentsMargins(2, 2, 2, 2);
  panPing_->setVisible(false);
  for (QWidget *w : {panControl_, panPing_}) w->installEventFilter(this);
  // The ship's (or the datum's) position beside the unit's.
  panPos3_ = new QWidget(panVehicleReadouts_);
  panPos3_->setObjectName(QStringLiteral("panPos3"));
  auto *ship = new QGridLayout(panPos3_);
  ship->setContentsMargins(0, 0, 0, 0);
  ship->setSpacing(2);
  const auto shipLabel = [this](const char *name, const char *text) {
    auto *label = new QLabel(QString::fromLatin1(text), panPos3_);
    label->setObjectName(QString::fromLatin1(name));
    return label;
  };
  panShipPos_ = shipLabel("panShipPos", "SHIP");
  ship->addWidget(panShipPos_, 0, 0);
  ship->addWidget(shipLabel("panShipX", ""), 0, 1);
  ship->addWidget(shipLabel("panShipY", ""), 1, 1);
  static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(panPos3_, 0, 5, 2, 1);
  // Range and bearing to the selected target (or the datum), each value
  // framed in the colour of what it measures to.
  panTargetRB_ = new QWidget(panVehicleReadouts_);
  panTargetRB_->setObjectName(QStringLiteral("panTargetRB"));
  auto *target = new QGridLayout(panTargetRB_);
  target->setContentsMargins(0, 0, 0, 0);
  target->setSpacing(2);
  const std::array<std::array<const char *, 3>, 2> targetRows{
      {{"pan_TargetRng", "Target Range", "pan_TargetRngVal"}, {"pan_TargetBrg", "Target Bearing", "pan_TargetBrgVal"}}};
  for (size_t i = 0; i < targetRows.size(); ++i) {
    auto *caption = new QLabel(QString::fromLatin1(targetRows[i][1]), panTargetRB_);
    caption->setObjectName(QString::fromLatin1(targetRows[i][0]));
    auto *value = new QLabel(QString::fromStdString(i == 0 ? targetRangeText_ : targetBearingText_), panTargetRB_);
    value->setObjectName(QString::fromLatin1(targetRows[i][2]));
    value->setMinimumWidth(56);
    target->addWidget(caption, int(i) * 2, 0);
    target->addWidget(value, int(i) * 2 + 1, 0);
  }
  static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(panTargetRB_, 0, 6, 2, 1);
  // The "Test" box of the vehicle layout, which has no tool bar.
  panTest_ = new QWidget(panVehicleReadouts_);
  panTest_->setObjectName(QStringLiteral("panTest"));
  auto *test = new QHBoxLayout(panTest_);
  test->setContentsMargins(0, 0, 0, 0);
  ckShowRawData2_ = new QCheckBox(QStringLiteral("Test"), panTest_);
  ckShowRawData2_->setObjectName(QStringLiteral("ck_ShowRawData2"));
  test->addWidget(ckShowRawData2_);
  // The box as wide as its text: a click beside it does not tick it.
  test->addStretch(1);
  static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(panTest_, 2, 4);
  panTest_->setVisible(false);
  // The value read-outs keep room for a value before the first one comes:
  // empty, a label shrinks to nothing and the strip jumps when it fills.
  const std::array<std::array<const char *, 2>, 4> roomFor{{{"panROVX panROVY", "-0000.000X"},
                                                            {"panShipX panShipY", "000\xB0"
                                                                                  "00.0000'W"},
                                                            {"panRelXVal panRelYVal panRelZVal", "-000.0ft"},
                                                            {"pan_RngVal pan_BrgVal", "0000.0ft"}}};
  for (const auto &[names, sample] : roomFor)
    for (const QString &name : QString::fromLatin1(names).split(' ')) {
      QLabel *l = panVehicleReadouts_->findChild<QLabel *>(name);
      const QMargins m = l->contentsMargins();
      l->setMinimumWidth(std::max(l->minimumWidth(), l->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)) +
                                                         m.left() + m.right() + 2 * l->margin() + 2));
    }
  connect(ckShowRawData2_, &QCheckBox::toggled, this, [this](bool on) { ckShowRawData_->setChecked(on); });
  connect(ckShowRawData_, &QCheckBox::toggled, this, [this](bool on) {
    const QSignalBlocker quiet(ckShowRawData2_);
    ckShowRawData2_->setChecked(on);
  });
  StyleTargetPanels();
}

void TbaKorNavForm::ArrangeTargetPanels(bool sideBySide) {
  auto *grid = static_cast<QGridLayout *>(panTargetRB_->layout());
  const std::array<std::array<const char *, 2>, 2> rows{
      {{"pan_TargetRng", "pan_TargetRngVal"}, {"pan_TargetBrg", "pan_TargetBrgVal"}}};
  for (size_t i = 0; i < rows.size(); ++i) {
    auto *caption = panTargetRB_->findChild<QLabel *>(QString::fromLatin1(rows[i][0]));
    auto *value = panTargetRB_->findChild<QLabel *>(QString::fromLatin1(rows[i][1]));
    grid->removeWidget(caption);
    grid->removeWidget(value);
    if (sideBySide) {
      grid->addWidget(caption, int(i), 0);
      grid->addWidget(value, int(i), 1);
    } else {
      grid->addWidget(caption, int(i) * 2, 0);
      grid->addWidget(value, int(i) * 2 + 1, 0);
    }
  }
}

void TbaKorNavForm::StyleTargetPanels() {
  // The layout's colours with the frame of what the values measure to.
  const QColor frame = targetFrameColour_;
  const bool onPPI = vehicleLayout_ && !chartMode_;
  const QString background = onPPI ? CssColour(korPlotColours_->GetColour(5)) : QStringLiteral("#FFFBF0");
  const QString text = onPPI ? QStringLiteral("white") : QStringLiteral("palette(window-text)");
  for (const char *name : {"pan_TargetRngVal", "pan_TargetBrgVal"})
    if (auto *l = panTargetRB_->findChild<QLabel *>(QString::fromLatin1(name)))
      l->setStyleSheet(
          QStringLiteral("border: 2px solid %1; background: %2; color: %3;").arg(frame.name(), background, text));
}

void TbaKorNavForm::PlaceVehicleSidePanels() {
  if (!vehicleLayout_) return;
  QWidget *led = Panel("panLed");
  if (chartMode_) {
    // Docked: the lamp at the read-outs' left over the INS lamp, the bars
    // at the end of the strip over the chart.
    panPing_->setVisible(false);
    static_cast<QGridLayout *>(panVehicleReadouts_->layout())->addWidget(led, 0, 0);
    auto *strip = static_cast<TFlowRow *>(panTrevanixChart_->layout());
    strip->removeWidget(panControl_);
    strip->addWidget(panControl_);
    panControl_->setStyleSheet(QString());
    panControl_->setVisible(true);
    led->setVisible(true);
    if (grDatum_->parentWidget() != panPos3_) {
      grDatum_->setParent(panPos3_);
      static_cast<QGridLayout *>(panPos3_->layout())->addWidget(grDatum_, 0, 2, 2, 1);
      // The datum's one row under its heading, no larger: a grid grows to
      // whatever room it is given, and the strip's line with it.
      grDatum_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      grDatum_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      const QFontMetrics fm = grDatum_->horizontalHeader()->fontMetrics();
      grDatum_->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("Datum")) + 2 * fm.averageCharWidth() + 8);
      grDatum_->setColumnWidth(1, 2 * fm.averageCharWidth());
      const int frame = 2 * grDatum_->frameWidth();
      grDatum_->setFixedSize(grDatum_->columnWidth(0) + grDatum_->columnWidth(1) + frame,
                             grDatum_->horizontalHeader()->sizeHint().height() + grDatum_->rowHeight(0) + frame);
    }
    grDatum_->setVisible(true);
    return;
  }
  // On the PPI: the bars at its top right, the lamp at its top left, the
  // read-outs' panel under the bars.
  grDatum_->setVisible(false);
  panPing_->layout()->addWidget(led);
  led->setVisible(true);
  panPing_->setVisible(true);
  panPing_->raise();
  if (panControl_->parentWidget() != ppi_) panControl_->setParent(ppi_);
  panControl_->setVisible(true);
  panControl_->raise();
  FitPPIPanels();
}

void TbaKorNavForm::FitPPIPanels() {
  if (!vehicleLayout_ || chartMode_) return;
  panPing_->adjustSize();
  panPing_->move(0, 0);
  if (panControl_->parentWidget() == ppi_) {
    panControl_->adjustSize();
    panControl_->resize(panControl_->width(), std::max(38, panControl_->height()));
    panControl_->move(std::max(0, ppi_->width() - panControl_->width() - 2), 0);
  }
  if (!panTrevanixPPI_->isHidden()) {
    const int top = panControl_->geometry().bottom() + 1 + 5;
    const int lowest = StackPPIReadouts(top);
    panTrevanixPPI_->adjustSize();
    panTrevanixPPI_->move(std::max(0, ppi_->width() - panTrevanixPPI_->width()), top);
    // The plot keeps room for its panels in their lowest arrangement: in a
    // low dock the test panel under it takes less instead.
    const int least = std::max(kPPILeastHeight, top + lowest);
    if (ppi_->minimumHeight() != least) ppi_->setMinimumHeight(least);
  }
  // The plot's range labels keep clear of the panels over it.
  QList<QRect> covered;
  for (const QWidget *w : {panPing_, panControl_, panTrevanixPPI_})
    if (w->parentWidget() == ppi_ && !w->isHidden()) covered << w->geometry();
  ppi_->SetLabelKeepOut(covered);
}

int TbaKorNavForm::StackPPIReadouts(int top) {
  // The ship's and the target's panels stand under the unit's read-outs
  // while the plot is tall enough for the column; on a low plot (a dock
  // under the sonar window) they stand beside them, so that nothing of the
  // panel runs off the plot's bottom.
  auto *readouts = static_cast<QGridLayout *>(panVehicleReadouts_->layout());
  if (panPos3_->parentWidget() != panVehicleReadouts_ || panTargetRB_->parentWidget() != panVehicleReadouts_)
    return panTrevanixPPI_->sizeHint().height();
  int row = 0, column = 0, rows = 0, columns = 0;
  readouts->getItemPosition(readouts->indexOf(panPos3_), &row, &column, &rows, &columns);
  const bool beside = column > 0;
  const int stacked =
      panPos3_->sizeHint().height() + panTargetRB_->sizeHint().height() + 2 * readouts->verticalSpacing();
  const int besideHeight =
      beside ? panTrevanixPPI_->sizeHint().height() : panTrevanixPPI_->sizeHint().height() - stacked;
  const int underHeight = besideHeight + stacked;
  const bool wantBeside = top + underHeight > ppi_->height();
  if (wantBeside == beside) return besideHeight;
  readouts->removeWidget(panPos3_);
  readouts->removeWidget(panTargetRB_);
  if (wantBeside) {
    readouts->addWidget(panPos3_, 0, 5, 2, 1);
    readouts->addWidget(panTargetRB_, 2, 5, 2, 1);
  } else {
    readouts->addWidget(panPos3_, 4, 0, 2, 2);
    readouts->addWidget(panTargetRB_, 6, 0, 2, 2);
  }
  readouts->activate();
  return besideHeight;
}

// --- Layout ---

void TbaKorNavForm::FormResize() {
  laidOutChartSize_ = chartMode_ ? chart_->size() : ppi_->size();
  if (!chartMode_) {
    panVehicle_->setVisible(false);
    if (vehicleLayout_ && !panTrevanixPPI_->isHidden()) {
      PlaceVehicleSidePanels();
      panTrevanixPPI_->raise();
    }
    return;
  }
  if (auto *cursor = chart_->findChild<QLabel *>(QStringLiteral("lbl_ChCursor"))) {
    cursor->adjustSize();
    cursor->move(chart_->width() / 2 - cursor->width() / 2, chart_->height() - cursor->height());
  }
  // Centring: on the ship or the selection while auto-centre follows one
  // (never on the relative chart unless panning), else the view's centre.
  const int centre = cbAutoCentre_->currentIndex();
  const bool follow = (centre != 0 && CurrentChartName() != "RelativeChart") || chart_->PanMode();
  if (follow && centre == 1 && !chart_->Manager().ShipTrack().empty())
    chart_->CentreOn(chart_->Manager().ShipTrack().back()->GridPos());
  else if (follow && centre == 3)
    CentreOnSelection();
  else
    chart_->CentreOn(viewCentre_);
  // Moving the view leaves the chart's PPI where it was drawn until the
  // PPI next changes, which without fixes may be never: drawn again here it
  // stays on the ship.
  if (chart_->PPIOn()) chart_->SetPPIOn(true);
}

void TbaKorNavForm::ResizeTimerTimer() {
  // The layouts follow the displays' sizes; a display that has changed its
  // size since the last layout gets its floating panels placed again.
  if ((chartMode_ ? chart_->size() : ppi_->size()) != laidOutChartSize_) FormResize();
}

void TbaKorNavForm::ArrangeVehicleLayout() {
  if (!vehicleLayout_) return;
  auto *pos4 = static_cast<QGridLayout *>(panPos4_->layout());
  const auto label = [this](const char *name) { return VehicleLabel(name); };
  const std::array<QLabel *, 2> captions{label("pan_ROVRng"), label("pan_ROVBrg")};
  const std::array<QLabel *, 2> values{label("pan_RngVal"), label("pan_BrgVal")};
  QList<QLabel *> valuePanels{values[0],        values[1],         label("panROVX"),
                              label("panROVY"), label("panShipX"), label("panShipY")};
  QList<QLabel *> captionPanels{captions[0],     captions[1],        label("panROVPos"),
                                label("panHS4"), label("panROVID2"), panShipPos_};
  for (const char *name : {"pan_TargetRng", "pan_TargetBrg"})
    captionPanels << panTargetRB_->findChild<QLabel *>(QString::fromLatin1(name));
  for (QLabel *l : {captions[0], captions[1], values[0], values[1]}) pos4->removeWidget(l);
  auto *readouts = static_cast<QGridLayout *>(panVehicleReadouts_->layout());
  readouts->removeWidget(panPos3_);
  readouts->removeWidget(panTargetRB_);
  // Each caption beside its value, the range over the bearing.
  for (int i = 0; i < 2; ++i) {
    pos4->addWidget(captions[size_t(i)], i, 0);
    pos4->addWidget(values[size_t(i)], i, 1);
  }
  PlaceReadoutCells(chartMode_);
  if (chartMode_) {
    // Above the chart: the chart lists, then the read-outs two rows high,
    // in window colours, and the ship's and the target's panels beside
    // them, all on one line that scrolls sideways.
    panTrevanixPPI_->setVisible(false);
    auto *strip = static_cast<TFlowRow *>(panTrevanixChart_->layout());
    for (QWidget *w : {Panel("pan_ChartDocked"), panVehicleReadouts_, panPos3_, panTargetRB_, panSBL1_}) {
      if (w->parentWidget() != panTrevanixChart_) w->setParent(panTrevanixChart_);
      strip->removeWidget(w);
      strip->addWidget(w);
    }
    panVehicleReadouts_->setStyleSheet(QString());
    panTest_->setStyleSheet(QString());
    for (QLabel *l : captionPanels) l->setStyleSheet(QStringLiteral("background: palette(button);"));
    for (QLabel *l : valuePanels) l->setStyleSheet(QStringLiteral("background: #FFFBF0;"));
    cmbUnitID_->setStyleSheet(QStringLiteral("background: palette(highlight); color: palette(base);"));
    ArrangeTargetPanels(true);
    for (QWidget *w : {panPos3_, panTargetRB_}) w->setVisible(true);
    panTrevanixChart_->setVisible(true);
    panVehicleReadouts_->setVisible(true);
    PlaceVehicleSidePanels();
  } else {
    // On the PPI: captions over values, in the plot's colours.
    panTrevanixChart_->setVisible(false);
    auto *displays = static_cast<QVBoxLayout *>(ppi_->parentWidget()->layout());
    displays->insertWidget(displays->indexOf(ppi_), panSBL1_);
    panTrevanixPPI_->layout()->addWidget(panVehicleReadouts_);
    const QString background = CssColour(korPlotColours_->GetColour(5)),
                  ring = CssColour(korPlotColours_->GetColour(1));
    // Texts without colours of their own (the INS lamp's) read in white.
    panVehicleReadouts_->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(background));
    // The "Test" box keeps the window's colours: its empty square does not
    // show on the plot's dark background.
    panTest_->setStyleSheet(QStringLiteral("background: palette(button); color: palette(button-text);"));
    for (QLabel *l : captionPanels)
      l->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(background, ring));
    for (QLabel *l : valuePanels) l->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(background));
    cmbUnitID_->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(background));
    // The bars' read-outs and the link state on the plot read in white.
    for (QWidget *w : {panControl_, panPing_})
      w->setStyleSheet(QStringLiteral("#%1 { background: %2; } QLabel, TStatusPanel { color: white; }")
                           .arg(w->objectName(), background));
    // The ship under the unit's range and bearing (and the INS's row), the
    // range and bearing to the target under the ship.
    for (QWidget *w : {panPos3_, panTargetRB_}) {
      static_cast<TFlowRow *>(panTrevanixChart_->layout())->removeWidget(w);
      if (w->parentWidget() != panVehicleReadouts_) w->setParent(panVehicleReadouts_);
      w->setVisible(true);
    }
    readouts->addWidget(panPos3_, 4, 0, 2, 2);
    ArrangeTargetPanels(true);
    readouts->addWidget(panTargetRB_, 6, 0, 2, 2);
    panTrevanixPPI_->setVisible(true);
    panVehicleReadouts_->setVisible(true);
  }
  StyleTargetPanels();
  FormResize();
}

void TbaKorNavForm::PlaceReadoutCells(bool strip) {
  // The read-outs' cells: in the strip over the chart two rows, column
  // after column (the link's lamp over the INS lamp at the left); on the
  // PPI a column, row after row.
  auto *grid = static_cast<QGridLayout *>(panVehicleReadouts_->layout());
  struct TSpan {
    int row, column, rows, columns;
  };
  struct TCell {
    const char *name;
    TSpan inStrip, onPlot;
  };
  static constexpr TCell kCells[] = {{"panPosMiddle", {1, 0, 1, 1}, {2, 0, 1, 2}},
                                     {"panPos1", {0, 1, 2, 1}, {0, 0, 2, 1}},
                                     {"panPos4", {0, 2, 2, 1}, {0, 1, 2, 1}},
                                     {"panROVPos", {0, 3, 1, 1}, {0, 2, 1, 1}},
                                     {"panROVX", {0, 4, 1, 1}, {0, 3, 1, 1}},
                                     {"panHS4", {1, 3, 1, 1}, {1, 2, 1, 1}},
                                     {"panROVY", {1, 4, 1, 1}, {1, 3, 1, 1}},
                                     {"panRelXVal", {0, 5, 1, 1}, {2, 2, 1, 1}},
                                     {"panRelYVal", {0, 6, 1, 1}, {2, 3, 1, 1}},
                                     {"panRelZVal", {1, 5, 1, 1}, {3, 2, 1, 1}},
                                     {"panNavHub", {1, 6, 1, 1}, {3, 3, 1, 1}},
                                     {"sbINS2", {0, 7, 1, 1}, {0, 4, 1, 1}},
                                     {"ChartToggleButton", {1, 7, 1, 1}, {1, 4, 1, 1}},
                                     {"panTest", {0, 8, 1, 1}, {2, 4, 1, 1}},
                                     {"panINS2", {2, 0, 1, 9}, {3, 0, 1, 2}}};
  for (const TCell &c : kCells) {
    QWidget *w = panVehicleReadouts_->findChild<QWidget *>(QString::fromLatin1(c.name));
    if (!w || w->parentWidget() != panVehicleReadouts_) continue;
    grid->removeWidget(w);
    const TSpan &at = strip ? c.inStrip : c.onPlot;
    grid->addWidget(w, at.row, at.column, at.rows, at.columns);
  }
  // Over the chart the relative position reads as one "XYZ=" text in
  // panNavHub; its three cells of the PPI would stand empty in the strip.
  for (const char *name : {"panRelXVal", "panRelYVal", "panRelZVal"}) VehicleLabel(name)->setVisible(!strip);
}

void TbaKorNavForm::UpdateVehiclePanel() {
  const TNavVehicleRec &v = CurrentJob.Vehicle;
  const bool possible = (v.DepthGaugeSource >= 1 && v.DepthGaugeSource <= 4) || v.CompassSource != 0;
  const TKorNavSettings &s = settings_;
  const bool shown = possible && s.ShowVehicleDisplay && s.VehicleDisplayEnabled && chartMode_ && !context_.VZKWMode;
  panVehicle_->setVisible(shown);
  if (shown) {
    Panel("panCompass")->setVisible(s.VehicleDisplayShowHeading);
    Panel("panAttDepth")->setVisible(s.VehicleDisplayShowPitchRoll);
    Panel("panDepthOnly")->setVisible(s.VehicleDisplayShowDepth && !s.VehicleDisplayShowPitchRoll);
  }
  FormResize();
}

void TbaKorNavForm::UpdateShipNorthLabel() {
  const std::string caption = navrules::ShipNorthCaption(int8_t(CurrentJob.Platform.NorthSelect));
  if (!caption.empty()) panSBL2_->setText(QString::fromStdString(caption));
}

void TbaKorNavForm::gb_MinMaxSize_DblClick(QWidget *box) {
  const int tag = box->property("Tag").toInt();
  if (tag > 0) {
    FoldGroup(box, !GroupFolded(box));
  } else if (tag < 0) {
    if (auto *parent = qobject_cast<QBoxLayout *>(box->parentWidget() ? box->parentWidget()->layout() : nullptr)) {
      const int index = parent->indexOf(box);
      parent->setStretch(index, parent->stretch(index) > 0 ? 0 : 1);
    }
  } else {
    return;
  }
  if (chartMode_) FormResize();
}

void TbaKorNavForm::FoldGroup(QWidget *box, bool fold) {
  // Folded, a group shows its title alone.
  box->setProperty("Folded", fold);
  box->setMaximumHeight(fold ? box->fontMetrics().height() + 6 : QWIDGETSIZE_MAX);
}

bool TbaKorNavForm::GroupFolded(const QWidget *box) { return box->property("Folded").toBool(); }

void TbaKorNavForm::SetChartMode(bool chart) {
  sbDisplayChart_->setChecked(chart);
  chartMode_ = chart;
  // The sound-velocity controls go with the display shown.
  SetVOSControlsVisible(IsVOSShown(), chartMode_);
  UpdateVehiclePanel();
  ApplyChartMode();
  if (vehicleLayout_) ArrangeVehicleLayout();
}

void TbaKorNavForm::ApplyChartMode() {
  if (firstPaint_) return;
  FormResize();
  ppi_->setVisible(!chartMode_);
  gbChart_->setVisible(chartMode_);
  panChart_->setVisible(chartMode_ && sbChartControl_->isChecked());
  sbChartControl_->setVisible(chartMode_);
  // The displays take their new places now, so that what floats over them
  // is placed against where they are.
  ppi_->parentWidget()->layout()->activate();
  AttitudeColours();
}

bool TbaKorNavForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == chart_) return ChartViewEvent(event);
  if ((event->type() == QEvent::LayoutRequest &&
       (watched == panTrevanixPPI_ || watched == panControl_ || watched == panPing_)) ||
      (event->type() == QEvent::Resize && watched == ppi_)) {
    FitPPIPanels();
    return false;
  }
  if (auto *button = qobject_cast<QToolButton *>(watched); button && button->property("HoldRepeats").toBool())
    return ChartButtonEvent(button, event);
  if (event->type() == QEvent::MouseButtonDblClick)
    for (QWidget *box : {static_cast<QWidget *>(gbDatumPos_), static_cast<QWidget *>(gbAltitude_),
                         static_cast<QWidget *>(gbPosKorNav_)})
      if (watched == box) {
        gb_MinMaxSize_DblClick(box);
        return true;
      }
  return TBasicAppForm::eventFilter(watched, event);
}
