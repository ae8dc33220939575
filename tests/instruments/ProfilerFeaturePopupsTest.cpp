// The profiler plot's feature popups: Pipetracker shows the global record
// with the pipe's offsets and fades, Pipe Setup refuses a thickness beyond
// its limits whole, Overlay edits the current overlay shape, Mean Altitude
// shows the gating in centimetres and greys what "Global" leaves out, and
// Gate Alarm takes the plot's detection values each time it shows.
#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/PopupProfilerMeanAltitude.h"
#include "instruments/profiler/PopupProfilerOverlay.h"
#include "instruments/profiler/PopupProfilerPipe.h"

#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "links/ALed.h"
#include "sonar/plot/MarkerManager.h"
#include "tests/core/WidgetTestUtil.h"
#include "tests/instruments/ProfilerWindowRig.h"
#include "tests/sonar/PopupTestSupport.h"
#include "tests/support/LayoutCheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using widget_test::TimerDriver;
using Faults = std::vector<std::string>;

namespace {

// Each test sets values on the rig's plot or globals, opens one popup through Open, types or
// clicks in its widgets and reads the outcome back from the plot, its markers or the popup itself.
// Values travel both ways: what the plot holds before opening must show in the boxes, and an
// accepted entry must reach the plot at once. Open can give null, so its result is asserted before
// the popup is touched. Look checks the layout and saves a picture of the popup in the state the
// test has brought it to, so where it is called decides what the picture shows.
struct PrfFeaturePopups : prf_test::PrfPlotPopupRig {
  void Look(QWidget *popup, const char *name) {
    EXPECT_EQ(LayoutFaults(popup), Faults{}) << name;
    SavedGrab(popup, name);
  }
};

} // namespace

TEST_F(PrfFeaturePopups, PipetrackerShowsTheValidValuesWithThePipeOffsetsAndFades) {
  TPrfPipeBlock pipe;
  pipe.XOffset = 0.25;
  pipe.YOffset = -0.5;
  plot->SetPipe(pipe);
  auto *popup = Open<TfrmPopupProfilerPipetracker>(TPrfPlotPopup::Pipetracker);
  ASSERT_NE(popup, nullptr);
  TPipetrackerRec rec;
  // Bit 0 marks the lateral value alone as valid. It shows with the pipe's X offset added, 1.5 +
  // 0.25 = 1.75, while the vertical value 2 stays "N/A" because its bit is clear.
  rec.PipeFlags = 0x01;
  rec.Lateral = 1.5;
  rec.Vertical = 2;
  globals.SetPipetrackerData(rec);
  EXPECT_EQ(popup->panLat->GetCaption(), "1.75m");
  for (TPanel *p : {popup->panVer, popup->panAlt, popup->panBur}) EXPECT_EQ(p->GetCaption(), "N/A");
  EXPECT_EQ(popup->rxLED->TrueColor(), QColor(Qt::green));
  EXPECT_TRUE(popup->rxLED->Value());
  // Bits 1 to 3 validate the other three values and drop the lateral one, though the record still
  // holds 1.5. The Y offset goes into vertical (2 - 0.5 = 1.50) and altitude (3 - 0.5 = 2.50);
  // burial stays 0.25 without an offset.
  rec.PipeFlags = 0x0E;
  rec.PipeAltitude = 3;
  rec.Burial = 0.25;
  globals.SetPipetrackerData(rec);
  EXPECT_EQ(popup->panLat->GetCaption(), "N/A");
  EXPECT_EQ(popup->panVer->GetCaption(), "1.50m");
  EXPECT_EQ(popup->panAlt->GetCaption(), "2.50m");
  EXPECT_EQ(popup->panBur->GetCaption(), "0.25m");
  // The timer is fired by hand, so no real time passes. The values stay black for three ticks
  // after the last record and turn grey on the fourth, by which point the LED is off too.
  for (int tick = 1; tick <= 4; ++tick) {
    TimerDriver::Fire(popup->Timer);
    EXPECT_EQ(popup->panAlt->TextColour(), tick <= 3 ? QColor(Qt::black) : QColor(128, 128, 128)) << tick;
  }
  EXPECT_FALSE(popup->rxLED->Value());
  rec.PipeFlags = 0;
  globals.SetPipetrackerData(rec);
  EXPECT_EQ(popup->rxLED->TrueColor(), QColor(Qt::red));
  Look(popup, "prf_pipetracker");
}

TEST_F(PrfFeaturePopups, PipeSetupValuesReachThePlotAndAThicknessBeyondItsLimitsIsRefused) {
  // Numbers are typed and shown with "." whatever the locale.
  const QLocale was;
  // German writes decimals with a comma, so a box that followed the default locale would show
  // "0,6" and fail the text check after the loop.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The destructor puts the old default back even when an ASSERT leaves the test early; otherwise
  // later tests in the process would run under the German locale.
  struct RestoreLocale {
    QLocale locale;
    ~RestoreLocale() { QLocale::setDefault(locale); }
  } restore{was};
  auto *popup = Open<TfrmPopupProfilerPipetrackerSetup>(TPrfPlotPopup::PipeSetup);
  ASSERT_NE(popup, nullptr);
  EXPECT_DOUBLE_EQ(popup->seDiameter->value(), plot->Pipe().Diameter);
  // The rows build on each other: each lists the whole pipe block expected after its entry, so an
  // edit that disturbs another field fails as well. The box and the plot can differ after a
  // refusal: typing 25 as thickness leaves 7 in the plot while the box shows 20, and typing 0 then
  // shows 1 with 7 still in force.
  const struct {
    TFloatSpinEdit *edit;
    const char *typed;
    double x, y, diameter;
    uint32_t thickness;
    double shown;
  } cases[] = {
      {popup->seXOffset, "1.25", 1.25, 0, 1, 10, 1.25},
      {popup->seYOffset, "-10", 1.25, -10, 1, 10, -10},
      {popup->seDiameter, "0.6", 1.25, -10, 0.6, 10, 0.6},
      {popup->seThickness, "20", 1.25, -10, 0.6, 20, 20},
      {popup->seThickness, "7", 1.25, -10, 0.6, 7, 7},
      {popup->seThickness, "25", 1.25, -10, 0.6, 7, 20}, // set back to the limit, not applied
      {popup->seThickness, "0", 1.25, -10, 0.6, 7, 1},
      {popup->seDiameter, "0.05", 1.25, -10, 0.6, 7, 0.6}, // refused: the value in force shows
      {popup->seXOffset, "10.5", 1.25, -10, 0.6, 7, 1.25},
  };
  for (const auto &c : cases) {
    EnterInto(c.edit, c.typed);
    const TPrfPipeBlock &p = plot->Pipe();
    EXPECT_EQ(p.XOffset, c.x) << c.typed;
    EXPECT_EQ(p.YOffset, c.y) << c.typed;
    EXPECT_EQ(p.Diameter, c.diameter) << c.typed;
    EXPECT_EQ(p.Thickness, c.thickness) << c.typed;
    EXPECT_DOUBLE_EQ(c.edit->value(), c.shown) << c.typed;
  }
  EXPECT_EQ(popup->seDiameter->text(), "0.6");
  Click(popup->chkEnabled);
  EXPECT_TRUE(plot->Pipe().Enabled);
  Look(popup, "prf_pipesetup");
  popup->findChild<QPushButton *>("btnOK")->click();
  // Lets a deletion queued by the click happen now. The popup pointer is not used after this; the
  // plot is asked instead.
  RunDeferredDeletes();
  EXPECT_FALSE(plot->IsPopupVisible(TPrfPlotPopup::PipeSetup));
}

TEST_F(PrfFeaturePopups, OverlayEditsTheCurrentShape) {
  TMarkerManager &m = plot->Markers();
  m.SetMarkerType(6, 4); // overlay 3: a rectangle
  // Markers hold thousandths of the popup's unit: 2500.4 shows as 2.5, and a centre of -12000 as
  // -12.
  m.SetMarkerSize(6, TDoublePoint{2500.4, 1000});
  m.SetMarkerCentre(6, TDoublePoint{-12000, 3000});
  m.SetMarkerType(7, 9); // overlay 4: a shape the list does not know
  auto *popup = Open<TfrmPopupProfilerOverlay>(TPrfPlotPopup::Overlay);
  ASSERT_NE(popup, nullptr);
  // Overlay n is marker n + 3, so overlay 1 is index 4, and typing 3 below selects index 6.
  EXPECT_EQ(plot->OverlayIndex, 4);
  EXPECT_EQ(popup->seOverlayID->value(), 1);
  EXPECT_EQ(popup->cbStyle->currentIndex(), 0);

  EnterInto(popup->seOverlayID, "3");
  EXPECT_EQ(plot->OverlayIndex, 6);
  EXPECT_EQ(popup->cbStyle->currentText(), "Rectangle");
  EXPECT_DOUBLE_EQ(popup->seSizeX->value(), 2.5);
  EXPECT_DOUBLE_EQ(popup->seCentreX->value(), -12);
  EXPECT_DOUBLE_EQ(popup->seCentreY->value(), 3);
  EnterInto(popup->seOverlayID, "4");
  EXPECT_EQ(popup->cbStyle->currentText(), "Rectangle") << "an unknown type keeps the choice";
  // Back to overlay 3, so that the edits below land in marker 6 and not in the unknown shape.
  EnterInto(popup->seOverlayID, "3");

  // The list position is not the marker type: row 2 stores type 6.
  Choose(popup->cbStyle, 2);
  EXPECT_EQ(m.GetMarkerType(6), 6);
  EnterInto(popup->seSizeX, "5");
  // Editing one side keeps the other, here the Y size of 1000 set at the start.
  EXPECT_EQ(m.GetMarkerSize(6), (TDoublePoint{5000, 1000}));
  // A negative size is raised to 0 and applied, unlike one above the upper limit, which leaves the
  // old size in force.
  EnterInto(popup->seSizeY, "-2");
  EXPECT_DOUBLE_EQ(popup->seSizeY->value(), 0);
  EXPECT_EQ(m.GetMarkerSize(6), (TDoublePoint{5000, 0}));
  // Beyond the limits: refused whole, the size in force shows again.
  for (const char *typed : {"1000.01", "99999"}) {
    EnterInto(popup->seSizeX, typed);
    EnterInto(popup->seSizeY, typed);
    EXPECT_EQ(m.GetMarkerSize(6), (TDoublePoint{5000, 0})) << typed << " is beyond the limits";
    EXPECT_EQ(popup->seSizeX->text(), "5") << typed;
    EXPECT_EQ(popup->seSizeY->text(), "0") << typed;
  }
  EnterInto(popup->seCentreX, "7.5");
  EXPECT_EQ(m.GetMarkerCentre(6), (TDoublePoint{7500, 3000}));
  // This entry is refused, so the centre keeps its Y of 3000 and the X of 7500 just set.
  EnterInto(popup->seCentreY, "-200.5");
  EXPECT_EQ(m.GetMarkerCentre(6), (TDoublePoint{7500, 3000}));
  Click(popup->chkOverlayOn);
  EXPECT_TRUE(m.GetMarkerVisible(6));
  Click(popup->chkDoFiducial);
  EXPECT_TRUE(m.GetMarkerCentreMark(6));
  Click(popup->chkEnableMouseMove);
  EXPECT_TRUE(plot->AllowOverlayMouseMove);
  Look(popup, "prf_overlay");
}

TEST_F(PrfFeaturePopups, MeanAltitudeGatingInCentimetresAndTheGlobalChoice) {
  // The plot's 0.3 shows as 30, and 45 typed below must come back as 0.45.
  plot->SetMeanAltGating(0.3);
  plot->SetMeanAltHeadSelect(1);
  auto *popup = Open<TfrmPopupProfilerMeanAltitude>(TPrfPlotPopup::MeanAltitude);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->seGating->value(), 30);
  EXPECT_EQ(popup->cmbHeads->currentIndex(), 1);
  EnterInto(popup->seGating, "45");
  EXPECT_DOUBLE_EQ(plot->MeanAltGating(), 0.45);
  // The current setting is read first, so the test holds whichever way the plot starts; the click
  // has to turn it round.
  const bool line = plot->MeanAltDrawLine();
  EXPECT_EQ(popup->chkEnableLine->isChecked(), line);
  Click(popup->chkEnableLine);
  EXPECT_EQ(plot->MeanAltDrawLine(), !line);
  Click(popup->chkMakeGlobal);
  EXPECT_TRUE(plot->MeanAltIsGlobal);
  Look(popup, "prf_meanaltitude");

  // Entry 4 greys the gating box with its labels and the global check box; going back to entry 3
  // must enable the gating box again.
  Choose(popup->cmbHeads, 4);
  EXPECT_EQ(plot->MeanAltHeadSelectIdx(), 4);
  for (QWidget *w :
       std::initializer_list<QWidget *>{popup->seGating, popup->lblGating, popup->lblGatingUnit, popup->chkMakeGlobal})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Choose(popup->cmbHeads, 3);
  EXPECT_TRUE(popup->seGating->isEnabled());
}

TEST_F(PrfFeaturePopups, GateAlarmTakesThePlotsValuesEachTimeItShows) {
  plot->DetectionThreshold = 42;
  plot->DetectionInside = true;
  auto *popup = Open<TfrmPopupProfilerGateAlarm>(TPrfPlotPopup::GateAlarm);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->seThreshold->value(), 42);
  EXPECT_TRUE(popup->radInside->isChecked());
  EXPECT_FALSE(popup->radOutside->isChecked());
  EnterInto(popup->seThreshold, "500");
  EXPECT_EQ(plot->DetectionThreshold, 500);
  Click(popup->radOutside);
  EXPECT_FALSE(plot->DetectionInside);
  Look(popup, "prf_gatealarm");

  // The plot changes while the popup is hidden. A popup that read the plot only when created would
  // come back with "outside" checked and 500 in the box.
  popup->hide();
  plot->DetectionInside = true;
  plot->DetectionThreshold = 7;
  popup->show();
  EXPECT_TRUE(popup->radInside->isChecked());
  EXPECT_EQ(popup->seThreshold->value(), 7);
  // Detection needs a shown overlay: switched on, the current one shows.
  plot->SelectOverlay(1);
  Click(popup->chkDetectionEnabled);
  EXPECT_TRUE(plot->PointDetection());
  EXPECT_TRUE(plot->AnyOverlayVisible());
}
