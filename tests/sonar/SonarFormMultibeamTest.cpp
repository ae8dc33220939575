// The sonar window of a multibeam head: it makes the multibeam view, and a
// ping's rows go from the window's data handler through the plot and the
// overlay display to the fan image on the overlay's layer 0.

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarFormSupport.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/BasicColours.h"
#include "core/widgets/FloatSpinEdit.h"
#include "heads/controls/HeadControls.h"
#include "sonar/overlay/SonarPlotterOverlay.h"
#include "sonar/popups/PopupSonarOverlay.h"
#include "sonar/window/SonarMultibeamView.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace sonar_form_test;

// A window whose head's stored record is a multibeam head's, with the
// overlay display on.
struct MultibeamFormRig : FormRig {
  MultibeamFormRig() : FormRig(FormOptions().Multibeam().HSwitch().Size(400, 300)) {}
};

TEST(SonarFormMultibeam, PingReachesTheFanOnTheOverlay) {
  MultibeamFormRig rig;
  TbaSonarForm &f = *rig.form;
  ASSERT_TRUE(f.SonClient()->IsMultibeamHead());
  ASSERT_NE(f.MultibeamView(), nullptr);
  EXPECT_TRUE(f.SonPlotter()->Multibeam());
  // One "ID N/C" item, however the window made its selector.
  int noSonarItems = 0;
  for (const QComboBox *c : f.findChildren<QComboBox *>())
    for (int i = 0; i < c->count(); ++i) noSonarItems += c->itemText(i) == "ID N/C";
  EXPECT_EQ(noSonarItems, 1);
  // The window's head is sonar 7, and the selection gives the window that
  // sonar.
  rig.BringUpMultibeam(7);
  ASSERT_EQ(f.SonClient()->TalmiraSonarId(), 7);
  TTalmiraSelection sel{};
  sel[0] = {7, uint8_t(kSonar), 0};
  rig.globals.SetTalmiraSelection(sel);

  // A ping of 20 rows of 512 beams: row i's samples all i * 10.
  constexpr int kRows = 20;
  std::vector<uint8_t> rows(size_t(kRows) * 512);
  for (int i = 0; i < kRows; ++i) std::fill_n(rows.begin() + i * 512, 512, uint8_t(i * 10));
  TConMsg msg = MakeScanLine(ScanLine()
                                 .Bearing(kRows)
                                 .Steps(0)
                                 .Samples(rows)
                                 .Word15(kRows - 1)
                                 .HeadType(24)
                                 .MsgType(mtTalmiraData)
                                 .DataBytesWord(512));
  ASSERT_TRUE(f.SonClient()->Decoder.ParseReply(msg));
  f.SonClient()->Decoder.IndexSections();
  f.SonClientData(f.SonClient(), kSonar, msg);
  TSonarPlotterOverlay &overlay = *f.SonarPlotterOverlay();
  ASSERT_TRUE(overlay.Fan().FramePending());
  EXPECT_EQ(overlay.Fan().BeamsPerLine(), 512);
  overlay.RedrawDirtyLayers();
  EXPECT_FALSE(overlay.Fan().FramePending());
  EXPECT_EQ(overlay.Fan().FanBitmap().height(), kRows);
  EXPECT_EQ(overlay.Fan().FanBitmap().width(), 35); // round(20 x 1.7354)
  EXPECT_EQ(overlay.Fan().LastDrawnBy(), TMultibeamFan::TDrawnBy::Points);

  // Once its plan is ready, the overlay's later pings are composed straight
  // into its layer (its fan rectangle stays put from ping to ping).
  overlay.Fan().WaitForPlan();
  for (int n = 0; n < 2; ++n) {
    f.SonClientData(f.SonClient(), kSonar, msg);
    ASSERT_TRUE(overlay.Fan().FramePending());
    overlay.RedrawDirtyLayers();
    EXPECT_EQ(overlay.Fan().LastDrawnBy(), TMultibeamFan::TDrawnBy::Composite) << n;
  }
}

} // namespace

// A steerable fan's look key, in a live window and in a replay window: a
// second later the width and direction handler runs (the plot's fan limits
// follow the node's).
TEST(SonarFormMultibeam, TheSteerableLookKeyResetsTheFanASecondLater) {
  for (bool replay : {false, true}) {
    FormOptions options = FormOptions().Multibeam().HSwitch().Size(400, 300);
    if (replay) options.Replay();
    FormRig rig(options);
    TbaSonarForm &f = *rig.form;
    ASSERT_NE(f.MultibeamView(), nullptr);
    f.SonPlotter()->Popups().Enable[size_t(TPlotPopupKind::Position)] = false;
    f.SetSteerableMultibeam(true);
    rig.Node().SetScanWidth(60);
    rig.Node().SetScanDir(30);
    f.HandleControlKey(3, 0);
    ASSERT_TRUE(f.SteerTimer().isActive()) << "replay " << replay;
    EXPECT_EQ(rig.Node().GetScanDir(), 0);
    EXPECT_EQ(rig.Node().GetScanWidth(), 120);
    f.SonPlotter()->SetTalmiraLeftLimit(uint16_t(rig.Node().TalmiraLeftLimit() + 100)); // out of step
    f.SteerTimer().start(0);
    ASSERT_TRUE(testing_support::WaitFor([&] { return !f.SteerTimer().isActive(); }));
    EXPECT_EQ(f.SonPlotter()->TalmiraLeftLimit(), rig.Node().TalmiraLeftLimit()) << "replay " << replay;
    EXPECT_EQ(f.SonPlotter()->TalmiraRightLimit(), rig.Node().TalmiraRightLimit()) << "replay " << replay;
  }
}

// The fan outline's shape lasts from one run to the next: a stored
// rectangle (4) loads as the outline's shape and shows in the "Overlay"
// pop-up; the triangle (6) the operator chooses there is drawn, saved and
// loaded again by the next window.
TEST(SonarFormMultibeam, TheFanOutlineKeepsItsShape) {
  auto stored = [](TRegistryCtrl &reg) {
    reg.WriteInteger(kWindow, "TalmiraOverlayStyle", 4);
    reg.WriteBool(kWindow, "TalmiraOverlayVisible", true);
  };
  FormRig rig(FormOptions().Multibeam().HSwitch().Size(400, 300).Settings(stored));
  TbaSonarForm &f = *rig.form;
  TSonarPlotterOverlay &overlay = *f.SonarPlotterOverlay();
  EXPECT_EQ(overlay.FanMarkers().Pair(0)->MarkId, 4) << "loaded as stored";

  ASSERT_TRUE(ClickMenuItem(f, smOverlay));
  auto *popup = qobject_cast<TfrmPopupSonarOverlay *>(f.SonPlotter()->Popups().Form(TPlotPopupKind::Overlay));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->cbStyle->currentText(), "Rectangle");
  const int plotStyle = f.SonPlotter()->OverlayStyle();
  popup_test::Choose(popup->cbStyle, 2);
  ASSERT_EQ(popup->cbStyle->currentText(), "Triangle");
  EXPECT_EQ(overlay.FanMarkers().Pair(0)->MarkId, 6);
  EXPECT_EQ(f.SonPlotter()->OverlayStyle(), plotStyle) << "the plot's own shape keeps its style";
  f.SaveSettings();
  EXPECT_EQ(rig.settings.reg.ReadInteger(kWindow, "TalmiraOverlayStyle", 0), 6);

  rig.form.reset();
  popup_test::RunDeferredDeletes();
  TbaSonarForm again(rig.Args(), rig.context);
  again.resize(400, 300);
  again.show();
  EXPECT_EQ(again.SonarPlotterOverlay()->FanMarkers().Pair(0)->MarkId, 6) << "the next run draws a triangle";
  ASSERT_TRUE(ClickMenuItem(again, smOverlay));
  auto *reopened = qobject_cast<TfrmPopupSonarOverlay *>(again.SonPlotter()->Popups().Form(TPlotPopupKind::Overlay));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->cbStyle->currentText(), "Triangle");
}

// The overlay display off, as a new window has it: the overlay's stored
// settings are its own from the start, so the "Overlay" pop-up shows the
// stored fan outline (a triangle 7 x 6, shown), and a start and a close
// with nothing touched store everything as it was (outline, compass
// offsets, colours, head flip, markers and their pop-up's flag). The
// markers' pop-up stored as open opens with the display.
TEST(SonarFormMultibeam, TheOverlaysStoredSettingsLastAStartWithTheDisplayOff) {
  const double markerAt[2] = {12, -4};
  auto stored = [&markerAt](TRegistryCtrl &reg) {
    reg.WriteInteger(kWindow, "TalmiraOverlayStyle", 6);
    reg.WriteFloat(kWindow, "TalmiraOverlaySizeX", 7);
    reg.WriteFloat(kWindow, "TalmiraOverlaySizeY", 6);
    reg.WriteBool(kWindow, "TalmiraOverlayVisible", true);
    reg.WriteInteger(kWindow, "TalmiraOverlayLineWidth", 3);
    reg.WriteFloat(kWindow, "ZephAttSenHeadingOffset", 12.5);
    reg.WriteFloat(kWindow, "TrueNorthOffset", -3);
    reg.WriteInteger(kWindow, "CompassForegroundColour", 0x00FF0000);
    reg.WriteByte(kWindow, "CompassOpacity", 128);
    reg.WriteBool(kWindow, "TalmiraHeadFlipped", true);
    reg.WriteBinary(kWindow, "OverlayMarker3Position", markerAt, sizeof markerAt);
    reg.WriteBool(kWindow, "OverlayMarker3On", true);
    reg.WriteBool(kWindow, "OverlayMarkerFormVisible2", true);
  };
  FormRig rig(FormOptions().Multibeam().Size(400, 300).Settings(stored));
  TbaSonarForm &f = *rig.form;
  ASSERT_TRUE(f.SonPlotter()->Multibeam());
  ASSERT_FALSE(f.OverlayDisplayOn()) << "the window's default";
  TSonarPlotterOverlay &overlay = *f.SonarPlotterOverlay();
  EXPECT_FALSE(overlay.IsMarkerPopupVisible(1)) << "not over a hidden display";

  ASSERT_TRUE(ClickMenuItem(f, smOverlay));
  auto *popup = qobject_cast<TfrmPopupSonarOverlay *>(f.SonPlotter()->Popups().Form(TPlotPopupKind::Overlay));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->cbStyle->currentText(), "Triangle");
  EXPECT_DOUBLE_EQ(popup->seSizeX->value(), 7);
  EXPECT_DOUBLE_EQ(popup->seSizeY->value(), 6);
  EXPECT_DOUBLE_EQ(popup->seWidth->value(), 3);
  EXPECT_TRUE(popup->chkOverlayOn->isChecked());
  f.SonPlotter()->Popups().Show(TPlotPopupKind::Overlay, false);

  f.SaveSettings();
  TRegistryCtrl &reg = rig.settings.reg;
  EXPECT_EQ(reg.ReadInteger(kWindow, "TalmiraOverlayStyle", 0), 6);
  EXPECT_DOUBLE_EQ(reg.ReadFloat(kWindow, "TalmiraOverlaySizeX", 0), 7);
  EXPECT_DOUBLE_EQ(reg.ReadFloat(kWindow, "TalmiraOverlaySizeY", 0), 6);
  EXPECT_TRUE(reg.ReadBool(kWindow, "TalmiraOverlayVisible", false));
  EXPECT_EQ(reg.ReadInteger(kWindow, "TalmiraOverlayLineWidth", 0), 3);
  EXPECT_DOUBLE_EQ(reg.ReadFloat(kWindow, "ZephAttSenHeadingOffset", 0), 12.5);
  EXPECT_DOUBLE_EQ(reg.ReadFloat(kWindow, "TrueNorthOffset", 0), -3);
  EXPECT_EQ(reg.ReadInteger(kWindow, "CompassForegroundColour", 0) & 0xFFFFFF, 0xFF0000);
  EXPECT_EQ(reg.ReadByte(kWindow, "CompassOpacity", 0), 128);
  EXPECT_TRUE(reg.ReadBool(kWindow, "TalmiraHeadFlipped", false));
  double marker[2] = {0, 0};
  reg.ReadBinary(kWindow, "OverlayMarker3Position", marker, sizeof marker);
  EXPECT_EQ(marker[0], markerAt[0]);
  EXPECT_EQ(marker[1], markerAt[1]);
  EXPECT_TRUE(reg.ReadBool(kWindow, "OverlayMarker3On", false));
  EXPECT_TRUE(reg.ReadBool(kWindow, "OverlayMarkerFormVisible2", false));

  f.SetOverlayDisplay(true);
  EXPECT_TRUE(overlay.IsMarkerPopupVisible(1)) << "opens with the display";
  EXPECT_EQ(overlay.FanMarkers().Pair(0)->MarkId, 6);
}

// In service mode the multibeam view's colour bar, at the window's right
// edge, shows the band of the head's sensitivity and contrast in the
// picture's colours: a ramp of many colours, every one the palette's, the
// band where the head's levels put it (it was a black strip).
TEST(SonarFormMultibeam, TheServiceModesColourBarShowsTheHeadsBandInThePicturesColours) {
  FormRig rig(FormOptions().Multibeam().Service().Size(400, 300));
  TbaSonarForm &f = *rig.form;
  THeadColBar *bar = f.ColBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(testing_support::LayoutFaults(&f, {f.findChild<QWidget *>("tbMain")}), std::vector<std::string>{});
  const QImage shot = f.grab().toImage();
  const QRect r = bar->geometry();
  ASSERT_TRUE(shot.rect().contains(r));
  const TSonCols &colours = *f.SonarColours();
  auto colour = [&colours](int index) {
    const uint32_t c = colours.GetColour(index);
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  };
  std::set<QRgb> palette;
  for (int i = 0; i < 256; ++i) palette.insert(colour(i));
  std::map<QRgb, int> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++seen[shot.pixel(x, y)];
  EXPECT_GT(seen.size(), 20u);
  for (const auto &[rgb, n] : seen) EXPECT_TRUE(palette.count(rgb)) << std::hex << rgb << " at " << std::dec << n;

  // The band: the head's AdLow and AdSpan (20 and 60 in the stored record).
  ASSERT_NE(bar->AdLowProp->Prop(), nullptr);
  EXPECT_EQ(bar->Base(), bar->AdLowProp->Prop()->GetValue());
  EXPECT_EQ(bar->Span(), bar->AdSpanProp->Prop()->GetValue());
  const int h = r.height();
  const int bottom = ((255 - bar->Base()) * h) / 255, top = bottom - (bar->Span() * h) / 255;
  ASSERT_GT(top, 0);
  EXPECT_EQ(shot.pixel(r.left(), r.top() + top), colour(127)) << "the band's top row";
  EXPECT_EQ(shot.pixel(r.left(), r.top() + top - 1), colour(5)) << "above the band";
  EXPECT_EQ(shot.pixel(r.left(), r.top() + bottom), colour(5)) << "below the band";
  EXPECT_EQ(shot.pixel(r.left(), r.top() + (top + bottom) / 2),
            colour(((bottom - (top + bottom) / 2) * 121) / (bottom - top) + 6))
      << "the ramp";
}
