/*
 * Tests the zoom, cursor and overlay popups of a sonar plot by driving their controls and reading
 * the plot back. A test first puts the plot into a known state, opens a popup on it through the
 * shared host, then types, clicks or chooses and compares the controls with the plot. On a
 * multibeam plot a small test overlay takes part as well: it supplies cursor texts and holds the
 * fan outline that the overlay popup edits. Popups go away by deferred deletion, so a test that
 * opens several closes one and runs the deferred deletes before the next. The last test probes
 * pixels of grabbed pictures.
 */
#include "sonar/overlay/OverlayPopupLinks.h"
#include "sonar/plot/MarkerManager.h"
#include "sonar/popups/PopupControls.h"
#include "sonar/popups/PopupSonarCursor.h"
#include "sonar/popups/PopupSonarOverlay.h"
#include "sonar/popups/PopupSonarZoom.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarTestSupport.h"
#include "TestSettings.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/FloatSpinEdit.h"
#include "core/widgets/Panel.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

using namespace popup_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

// An overlay over a multibeam plot as the view popups see it: its cursor
// texts, the origin each geographic read-out was asked from, and its fan
// outline marker.
struct ViewPopupOverlay : TPlotOverlayLink, TOverlayCursorTexts, TOverlayFanOutline {
  bool visible = true;
  TMarkerManagerV2 fan{2};
  int invalidations = 0;
  // Starts at -1, which no test expects as a source, so a popup that never asks the overlay cannot
  // pass by accident.
  int lastSource = -1;
  TLLRec lastOrigin;
  bool OverlayVisible() const override { return visible; }
  void SyncWithPlot() override {}
  void AddBeamLine(const uint8_t *, int, bool, int, int) override {}
  void AddZoomBeamLine(const uint8_t *, bool, int, int, int, int, int, int) override {}
  void CursorRangeBearingText(std::string &range, std::string &bearing) const override {
    range = "12.50";
    // 0xB0 is the degree sign in Latin-1. The popup has to convert the text from that encoding, as
    // the cursor test expects U+00B0 on the panel.
    bearing = "45.0\xB0";
  }
  void CursorXYText(std::string &east, std::string &north) const override {
    east = "-3.00";
    north = "7.25";
  }
  // The position goes both ways: it arrives as the origin to measure from and leaves as the
  // cursor's position. The origin is recorded first, because the last statement overwrites it.
  void CursorGeoPosition(int source, std::string &text1, std::string &text2, TLLRec &position) override {
    lastSource = source;
    lastOrigin = position;
    text1 = "50 10.000N";
    text2 = "003 20.000W";
    position = TLLRec{50.5, -3.25, 0};
  }
  TMarkerManagerV2 &FanMarkers() override { return fan; }
  void InvalidateMarkers() override { ++invalidations; }
};

QString PanelText(TPanel *p) { return p->GetCaption(); }

struct ViewPopups : ::testing::Test {
  // The order of these members matters, as they are built from top to bottom and destroyed in
  // reverse. The globals must exist before they are made current, and fx before plot, which is
  // only a reference into it.
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  PopupHost host;
  sonar_test::PlotFixture<> fx;
  TSonPlot &plot = fx.plot;
};

} // namespace

// ---- Zoom Setup ----

TEST_F(ViewPopups, ZoomSetupHandsSizeAndFactorWithinItsLimits) {
  plot.SetZoomSizePercent(30);
  plot.SetZoomFactor(3);
  QPointer<TfrmPopupSonarZoom> form;
  TfrmPopupSonarZoom *p = host.Open(&plot, form);
  EXPECT_EQ(p->Caption(), QStringLiteral("Zoom Setup"));
  EXPECT_EQ(p->seZoomSize->value(), 30);
  EXPECT_EQ(p->seZoomFactor->value(), 3);
  EXPECT_EQ(p->seZoomSize->minimum(), 5);
  EXPECT_EQ(p->seZoomSize->maximum(), 50);
  EXPECT_EQ(p->seZoomFactor->maximum(), 9);
  // 45 lies inside 5..50 and reaches the plot. The 60 that follows lies outside, so the plot must
  // still hold 45 and neither take 60 nor clamp it to 50.
  EnterInto(p->seZoomSize, QStringLiteral("45"));
  EXPECT_EQ(plot.ZoomSizePercent(), 45);
  EnterInto(p->seZoomSize, QStringLiteral("60"));
  EXPECT_EQ(plot.ZoomSizePercent(), 45) << "beyond the edit's limits";
  EnterInto(p->seZoomFactor, QStringLiteral("7"));
  EXPECT_EQ(plot.ZoomFactor(), 7);
  EXPECT_EQ(plot.AcoZoomFactor(), 7) << "the acoustic zoom's factor follows";
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // The form is destroyed by a deferred delete, so its guarded pointer can be expected to be null
  // only after those have run.
  Click(p->btnOK);
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
}

// Typed key by key, a size reaches the plot only when the operator finishes
// it (Enter or leaving the edit): "60" never passes through as 6, and
// finished beyond the edit's limits it leaves the plot and the edit as they
// were.
TEST_F(ViewPopups, ZoomSetupTakesATypedSizeWhenItIsFinished) {
  plot.SetZoomSizePercent(30);
  QPointer<TfrmPopupSonarZoom> form;
  TfrmPopupSonarZoom *p = host.Open(&plot, form);
  TypeKeys(p->seZoomSize, QStringLiteral("60"));
  EXPECT_EQ(plot.ZoomSizePercent(), 30) << "while typing";
  QTest::keyClick(p->seZoomSize, Qt::Key_Return);
  EXPECT_EQ(plot.ZoomSizePercent(), 30) << "60 is beyond 5..50";
  EXPECT_EQ(p->seZoomSize->value(), 30);
  TypeKeys(p->seZoomSize, QStringLiteral("25"));
  EXPECT_EQ(plot.ZoomSizePercent(), 30) << "while typing";
  QTest::keyClick(p->seZoomSize, Qt::Key_Tab);
  EXPECT_EQ(plot.ZoomSizePercent(), 25) << "left with Tab";
}

// The multibeam limits are narrower. A size of 30 fits 25..40 and stays, while a factor of 6 is
// above the maximum of 4, so the edit shows 4 and the plot is brought down to 4 merely by opening
// the popup. Without that the edit and the plot would disagree.
TEST_F(ViewPopups, ZoomSetupOnAMultibeamPlotLimitsAndHandsBackTheFactor) {
  plot.SetMultibeam(true);
  plot.SetZoomSizePercent(30);
  plot.SetZoomFactor(6);
  QPointer<TfrmPopupSonarZoom> form;
  TfrmPopupSonarZoom *p = host.Open(&plot, form);
  EXPECT_EQ(p->seZoomSize->minimum(), 25);
  EXPECT_EQ(p->seZoomSize->maximum(), 40);
  EXPECT_EQ(p->seZoomFactor->maximum(), 4);
  EXPECT_EQ(p->seZoomFactor->value(), 4);
  EXPECT_EQ(plot.ZoomFactor(), 4) << "opening hands the shown factor back";
  EXPECT_EQ(plot.ZoomSizePercent(), 30);
}

// ---- Cursor ----

TEST_F(ViewPopups, CursorReadsOutPolarOrXYAndGrowsOnceAPositionIsKnown) {
  // Range and cursor are set before the popup opens, as the first read-out is checked without a
  // further cursor change.
  plot.SetRange(500);
  plot.SetCursorPixel(QPoint(140, 60));
  plot.UpdateCursor();
  QPointer<TfrmPopupSonarCursor> form;
  TfrmPopupSonarCursor *p = host.Open(&plot, form);
  EXPECT_EQ(p->Caption(), QStringLiteral("Cursor"));
  EXPECT_TRUE(p->chkPolar->isChecked());
  std::string a, b;
  // The expected texts come from the plot's own formatters, so this checks which of the two the
  // popup uses, polar or XY, and not the number format itself.
  plot.FormatCursorPolar(a, b);
  EXPECT_EQ(PanelText(p->panRange), QString::fromLatin1(a.c_str()));
  EXPECT_EQ(PanelText(p->panBearing), QString::fromLatin1(b.c_str()));
  EXPECT_EQ(p->ClientHeight(), TfrmPopupSonarCursor::kOneRowHeight) << "no line, no position";
  Click(p->chkPolar);
  plot.FormatCursorXY(a, b);
  EXPECT_EQ(PanelText(p->panRange), QString::fromLatin1(a.c_str()));
  EXPECT_EQ(PanelText(p->panBearing), QString::fromLatin1(b.c_str()));
  EXPECT_EQ(LayoutFaults(p), Faults{});

  // Lines all round at a fixed position: the cursor can be placed.
  plot.UseFixedGPS = true;
  plot.FixedPosition = TLLRec{50.0, -3.0, 0};
  // A line is plotted at every sixteenth bearing step around the full circle, so there is line
  // data near the cursor whichever way it points.
  for (int g = 0; g < kBearingSteps; g += 16) fx.Plot(sonar_test::ScanLine().Bearing(g).Samples({1, 2, 3, 4}), false);
  // Setting the plot's fields does not refresh an open popup. This call stands for the
  // notification that makes it read the cursor and position again.
  p->CursorChanged(0, 0);
  EXPECT_EQ(p->ClientHeight(), TfrmPopupSonarCursor::kTwoRowHeight);
  EXPECT_FALSE(PanelText(p->panPosX).isEmpty());
  EXPECT_FALSE(PanelText(p->panPosY).isEmpty());
  EXPECT_NE(plot.CursorGeoPosition().Lat, 0.0) << "the position found goes to the plot";
  EXPECT_EQ(LayoutFaults(p), Faults{});

  // Two rows stay once shown; the second row keeps its last texts.
  plot.UseFixedGPS = false;
  // Clearing the fixed position and its switch takes the position away again, so the height and
  // text checked below can only come from what the popup kept.
  plot.FixedPosition = TLLRec{};
  const QString kept = PanelText(p->panPosX);
  p->CursorChanged(0, 0);
  EXPECT_EQ(p->ClientHeight(), TfrmPopupSonarCursor::kTwoRowHeight);
  EXPECT_EQ(PanelText(p->panPosX), kept);
}

TEST_F(ViewPopups, CursorOnAMultibeamPlotAsksTheOverlayFromTheSourcesOrigin) {
  ViewPopupOverlay overlay;
  plot.SetMultibeam(true);
  plot.SetPlotterOverlay(&overlay);
  QPointer<TfrmPopupSonarCursor> form;
  TfrmPopupSonarCursor *p = host.Open(&plot, form);
  EXPECT_EQ(PanelText(p->panRange), QStringLiteral("12.50"));
  EXPECT_EQ(PanelText(p->panBearing), QStringLiteral("45.0\u00B0"));
  Click(p->chkPolar);
  EXPECT_EQ(PanelText(p->panRange), QStringLiteral("-3.00"));
  EXPECT_EQ(PanelText(p->panBearing), QStringLiteral("7.25"));

  // Each row sets one position source, or none, and names the source number the overlay must be
  // asked with. Fixed GPS and marker position both give 100 and start from the fixed position;
  // USBL gives its unit number, here 7; with no switch set it is 200. The last two must not pass
  // the fixed position as origin.
  struct Case {
    bool fixed, markers, usbl;
    int unit, source;
    bool originIsFixed;
  } cases[] = {
      {true, false, false, -1, 100, true},
      {false, true, false, -1, 100, true},
      {false, false, true, 7, 7, false},
      {false, false, false, -1, 200, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    plot.UseFixedGPS = c.fixed;
    plot.UseMarkerPosition = c.markers;
    plot.UseUSBLPosition = c.usbl;
    plot.SetUSBLUnit(c.unit);
    plot.FixedPosition = TLLRec{10, 20, 0};
    // Cleared for each row, or the origin recorded for the row before could satisfy this one.
    overlay.lastOrigin = TLLRec{};
    p->CursorChanged(0, 0);
    EXPECT_EQ(overlay.lastSource, c.source);
    EXPECT_EQ(overlay.lastOrigin == plot.FixedPosition, c.originIsFixed);
    EXPECT_EQ(PanelText(p->panPosX), QStringLiteral("50 10.000N"));
    // The overlay wrote this position into its argument, so finding it in the plot shows that the
    // popup hands the answer on and not the origin it asked with.
    EXPECT_EQ(plot.CursorGeoPosition(), (TLLRec{50.5, -3.25, 0}));
  }
  // A hidden overlay leaves the first row to the plot.
  overlay.visible = false;
  // The polar box was unchecked further up and stays so, which is why the plot's XY text is
  // expected here.
  p->UpdateReadout();
  std::string x, y;
  plot.FormatCursorXY(x, y);
  EXPECT_EQ(PanelText(p->panRange), QString::fromLatin1(x.c_str()));
  // The overlay is local to this test while the plot belongs to the fixture and outlives it, so
  // the plot must drop its pointer before the overlay goes out of scope.
  plot.SetPlotterOverlay(nullptr);
}

// ---- Overlay ----

namespace {

struct OverlayPopupFixture : ViewPopups {
  QPointer<TfrmPopupSonarOverlay> form;
  TfrmPopupSonarOverlay *Open() { return host.Open(&plot, form); }
};

// Answers the next file dialog with name (or cancels when it is empty).
struct OverlayFileAnswer {
  // Holds the handler that was installed before, which the destructor puts back. The new handler
  // captures this object's address, so the object must stay where it is while installed; the tests
  // keep each one in a short block around a single click.
  platform::FileHandler old;
  platform::FileRequest asked;
  explicit OverlayFileAnswer(QString name)
      : old(platform::SetFileHandler([this, name](const platform::FileRequest &r, QString &chosen) {
          asked = r;
          chosen = name;
          return !name.isEmpty();
        })) {}
  ~OverlayFileAnswer() { platform::SetFileHandler(std::move(old)); }
};

} // namespace

TEST_F(OverlayPopupFixture, ValuesGoToThePlotsShapeInPlotUnits) {
  // The popup shows full sizes in units ten times as large as the plot's, which stores half-sizes.
  // So 15 by 25 is shown as 15 * 2 / 10 = 3.0 by 5.0, and the centre -30, 42 as -3.0, 4.2. The
  // width has no such factor but is shown rounded, 2.6 as 3.0.
  plot.SetOverlayStyle(4);
  plot.SetOverlaySize(15, 25);      // half-size, plot units
  plot.SetOverlayPosition(-30, 42); // plot units
  plot.SetOverlayWidth(2.6);
  plot.SetOverlayVisible(true);
  TfrmPopupSonarOverlay *p = Open();
  EXPECT_EQ(p->Caption(), QStringLiteral("Overlay"));
  EXPECT_EQ(p->cbStyle->currentText(), QStringLiteral("Rectangle"));
  EXPECT_DOUBLE_EQ(p->seSizeX->value(), 3.0);
  EXPECT_DOUBLE_EQ(p->seSizeY->value(), 5.0);
  EXPECT_DOUBLE_EQ(p->seCentreX->value(), -3.0);
  EXPECT_DOUBLE_EQ(p->seCentreY->value(), 4.2);
  EXPECT_DOUBLE_EQ(p->seWidth->value(), 3.0);
  EXPECT_TRUE(p->chkOverlayOn->isChecked());
  EXPECT_FALSE(p->chkOverlayFileOn->isEnabled()) << "no overlay file";
  EXPECT_EQ(plot.OverlayWidth(), 2.6) << "opening is not an edit";

  // The way back from box to plot: 4 becomes 4 * 10 / 2 = 20 and 2 becomes 10. A centre is not
  // halved, so -12.5 becomes -125.
  EnterInto(p->seSizeX, QStringLiteral("4"));
  EnterInto(p->seSizeY, QStringLiteral("2"));
  EXPECT_EQ(plot.OverlaySize(), (TDoublePoint{20, 10}));
  EnterInto(p->seSizeY, QStringLiteral("101"));
  EXPECT_EQ(plot.OverlaySize(), (TDoublePoint{20, 10})) << "beyond the edit's limits";
  EnterInto(p->seCentreX, QStringLiteral("-12.5"));
  EXPECT_EQ(plot.OverlayPosition(), (TDoublePoint{-125, 42}));
  EnterInto(p->seWidth, QStringLiteral("4"));
  EXPECT_EQ(plot.OverlayWidth(), 4.0);
  Choose(p->cbStyle, 2);
  EXPECT_EQ(plot.OverlayStyle(), 6);
  Click(p->chkDoFiducial);
  EXPECT_TRUE(plot.OverlayFiducial());
  Click(p->chkOverlayOn);
  EXPECT_FALSE(plot.OverlayVisible());
  EXPECT_EQ(LayoutFaults(p), Faults{});
}

// A new shape has no size (0 by 0, below the boxes' least 0.1): a size
// typed into one box draws it at once, the other box taking that size too,
// so that the boxes show the shape drawn (Size X read 5 while nothing was
// drawn until Size Y was typed as well). A size typed afterwards changes its
// own side only.
TEST_F(OverlayPopupFixture, ANewShapeIsDrawnOnceOneSizeIsTyped) {
  for (const bool widthFirst : {true, false}) {
    SCOPED_TRACE(widthFirst ? "Size X first" : "Size Y first");
    // Loading from an empty temporary settings store puts the shape back to 0 by 0. The second
    // pass needs this, since the first one leaves a size in the same plot.
    testing_support::TempSettings settings;
    plot.LoadSettings(&settings.reg, "Apps\\Test\\Sonar"); // a fresh plot's shape
    ASSERT_EQ(plot.OverlaySize(), (TDoublePoint{0, 0}));
    plot.SetOverlayVisible(true);
    TfrmPopupSonarOverlay *p = Open();
    TFloatSpinEdit *typed = widthFirst ? p->seSizeX : p->seSizeY, *other = widthFirst ? p->seSizeY : p->seSizeX;
    EnterInto(typed, QStringLiteral("5"));
    EXPECT_EQ(other->text(), QStringLiteral("5"));
    EXPECT_EQ(plot.OverlaySize(), (TDoublePoint{25, 25}));
    // The marker is checked as well as the plot's size, since it is the marker that is drawn: its
    // half-size must follow and its rectangle on the screen must not be empty.
    const TPlotMarker *shape = plot.MarkerManager().Marker(plot.OverlayMarker());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->HalfSize, (TDoublePoint{25, 25}));
    EXPECT_FALSE(plot.MarkerManager().GetMarkerScreenRect(plot.OverlayMarker()).isEmpty());
    EnterInto(other, QStringLiteral("2"));
    EXPECT_EQ(typed->text(), QStringLiteral("5"));
    EXPECT_EQ(plot.OverlaySize(), widthFirst ? (TDoublePoint{25, 10}) : (TDoublePoint{10, 25}));
    // Closes this pass's popup, so that the next pass opens a new one that reads the reset shape.
    Click(p->btnOK);
    RunDeferredDeletes();
  }
}

TEST_F(OverlayPopupFixture, ChoosingAnExistingFileOffersItsSwitch) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("harbour.v4ovl"));
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the popup is pointed at it.
  std::ofstream(file.toStdString()) << "Circle, 0, 0, 10, 10, 1, F, F\n";
  TfrmPopupSonarOverlay *p = Open();
  {
    OverlayFileAnswer cancel{QString()};
    Click(p->foOverlayFile->Browse);
    EXPECT_EQ(cancel.asked.filter, QStringLiteral("Overlay files (*.v4ovl)|*.V4OVL"));
    EXPECT_FALSE(cancel.asked.save);
  }
  EXPECT_FALSE(p->chkOverlayFileOn->isEnabled());
  {
    OverlayFileAnswer missing{dir.filePath(QStringLiteral("none.v4ovl"))};
    Click(p->foOverlayFile->Browse);
  }
  EXPECT_TRUE(plot.OverlayFile().empty()) << "the file must exist";
  {
    OverlayFileAnswer chosen{file};
    Click(p->foOverlayFile->Browse);
  }
  EXPECT_EQ(plot.OverlayFile(), file.toStdString());
  EXPECT_TRUE(p->chkOverlayFileOn->isEnabled());
  Click(p->chkOverlayFileOn);
  EXPECT_TRUE(plot.OverlayFileOn());
}

TEST_F(OverlayPopupFixture, OnAMultibeamPlotTheFanOutlineTakesShapeAndSwitches) {
  ViewPopupOverlay overlay;
  // A reference into the overlay's own marker, so edits made by the popup can be read from it
  // directly. Its PairNext is the centre point.
  TMarkerInfo &rec = *overlay.fan.Pair(0);
  rec.PlotSize = TSinglePoint{4, 3};
  rec.PlotPos = TDoublePoint{50, -20};
  rec.LineWidth = 3;
  rec.MarkId = 2;
  rec.Shown = true;
  rec.PairNext->Shown = false;
  plot.SetMultibeam(true);
  plot.SetPlotterOverlay(&overlay);
  plot.SetOverlayStyle(2);
  TfrmPopupSonarOverlay *p = Open();
  // The fan outline keeps its full size in the popup's units, so 4 by 3 is shown unchanged, unlike
  // the plot's shape with its half-sizes. Its position is in plot units: 50, -20 reads 5.0, -2.0.
  EXPECT_DOUBLE_EQ(p->seSizeX->value(), 4.0);
  EXPECT_DOUBLE_EQ(p->seSizeY->value(), 3.0);
  EXPECT_DOUBLE_EQ(p->seCentreX->value(), 5.0);
  EXPECT_DOUBLE_EQ(p->seCentreY->value(), -2.0);
  EXPECT_DOUBLE_EQ(p->seWidth->value(), 3.0);
  EXPECT_EQ(p->seWidth->MinValue(), 1.0);
  EXPECT_EQ(rec.PairNext->PixelSize, (TSinglePoint{5, 5}));

  Choose(p->cbStyle, 2);
  EXPECT_EQ(rec.MarkId, 6);
  EXPECT_EQ(plot.OverlayStyle(), 2) << "the plot's own shape keeps its style";
  const int before = overlay.invalidations;
  EnterInto(p->seCentreX, QStringLiteral("1.5"));
  EXPECT_EQ(rec.PlotPos, (TDoublePoint{15, -20}));
  EXPECT_EQ(rec.PairNext->PlotPos, (TDoublePoint{15, -20}));
  // Only X was typed, yet the plot's shape takes Y as well: -20 is the fan outline's value, shown
  // as -2.0 in the other box.
  EXPECT_EQ(plot.OverlayPosition(), (TDoublePoint{15, -20})) << "both shapes move";
  EnterInto(p->seSizeX, QStringLiteral("6"));
  EXPECT_EQ(rec.PlotSize, (TSinglePoint{6, 3}));
  // The same boxes feed both shapes in their own units: 6 by 3 goes to the fan outline as it is
  // and to the plot as 6 * 10 / 2 = 30 by 15.
  EXPECT_EQ(plot.OverlaySize(), (TDoublePoint{30, 15}));
  // The fan outline's line width is a whole number, so 5.4 arrives as 5.
  EnterInto(p->seWidth, QStringLiteral("5.4"));
  EXPECT_EQ(rec.LineWidth, 5);
  EnterInto(p->seWidth, QStringLiteral("0.5"));
  EXPECT_EQ(rec.LineWidth, 5) << "below the multibeam minimum";
  EXPECT_GT(overlay.invalidations, before);

  // The centre point shows only with both boxes checked.
  Click(p->chkOverlayOn);
  EXPECT_FALSE(rec.Shown);
  Click(p->chkDoFiducial);
  EXPECT_FALSE(rec.PairNext->Shown) << "the shape is off";
  EXPECT_TRUE(plot.OverlayFiducial()) << "the plot's own switch is set all the same";
  Click(p->chkOverlayOn);
  EXPECT_TRUE(rec.Shown);
  EXPECT_TRUE(rec.PairNext->Shown);
  // The popup is destroyed while the overlay it edits still exists; after that the plot lets go of
  // the overlay, which is local to this test.
  p->Release();
  RunDeferredDeletes();
  plot.SetPlotterOverlay(nullptr);
}

TEST_F(OverlayPopupFixture, TheStyleListAndTheShapeCodesMatch) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TfrmPopupSonarOverlay::StyleIndex(TfrmPopupSonarOverlay::StyleCode(i)), i);
  EXPECT_EQ(TfrmPopupSonarOverlay::StyleCode(0), 2);
  EXPECT_EQ(TfrmPopupSonarOverlay::StyleCode(2), 6);
}

namespace {

// Whether anything but the panel's face is drawn along its middle line.
bool ViewPanelShowsText(const QImage &pic, TfrmPopup *popup, TPanel *panel) {
  // Three pixels at either end are skipped, so that the panel's edge is not taken for text.
  for (int x = 3; x < panel->width() - 3; ++x)
    if (PopupPixel(pic, popup, panel, QPoint(x, panel->height() / 2)) != TPanel::BtnFace().rgb()) return true;
  return false;
}

} // namespace

TEST_F(ViewPopups, EachViewPopupShowsItsControlsAtKnownPixels) {
  // One picture each: the caption bar in the active colour, an edit's
  // field in the edit colour, and read-outs drawn on their panels.
  auto caption = [](TfrmPopup *p) { return Grab(p).pixel(p->width() / 2, 4); };
  QPointer<TfrmPopupSonarZoom> zoom;
  host.Open(&plot, zoom);
  EXPECT_EQ(caption(zoom), TfrmChildForm::ActiveCaptionColour().rgb());
  // Taken four pixels in from the left at half height. The colour is kept to compare it with an
  // edit of the overlay popup at the end.
  const QRgb field = PopupPixel(Grab(zoom), zoom, zoom->seZoomSize, QPoint(4, zoom->seZoomSize->height() / 2));
  EXPECT_NE(field, TPanel::BtnFace().rgb());
  zoom->Release();
  RunDeferredDeletes();

  // Gives the cursor a place on the plot before the popup opens, so its panels have read-outs to
  // draw.
  plot.SetCursorPixel(QPoint(150, 40));
  plot.UpdateCursor();
  QPointer<TfrmPopupSonarCursor> cursor;
  host.Open(&plot, cursor);
  EXPECT_EQ(caption(cursor), TfrmChildForm::ActiveCaptionColour().rgb());
  const QImage pic = Grab(cursor);
  EXPECT_TRUE(ViewPanelShowsText(pic, cursor, cursor->panRange));
  EXPECT_TRUE(ViewPanelShowsText(pic, cursor, cursor->panBearing));
  EXPECT_EQ(pic.height(), cursor->height());
  cursor->Release();
  RunDeferredDeletes();

  QPointer<TfrmPopupSonarOverlay> overlay;
  host.Open(&plot, overlay);
  EXPECT_EQ(caption(overlay), TfrmChildForm::ActiveCaptionColour().rgb());
  EXPECT_EQ(PopupPixel(Grab(overlay), overlay, overlay->seWidth, QPoint(4, overlay->seWidth->height() / 2)), field)
      << "the same edit field colour";
}
