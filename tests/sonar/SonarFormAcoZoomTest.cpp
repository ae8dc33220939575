// The sonar window's acoustic zoom: the item opens and closes the zoom
// window, the head takes the plot's zoom record while it is open and is
// told to switch its zoom off when it closes; an acoustic-zoom dock window
// hosts the zoom; a lost mastership closes it.

#include "SonarFormSupport.h"

#include "sonar/popups/PopupSonarAcoZoom.h"
#include "sonar/window/AcoZoomDockForm.h"
#include "sonar/window/SonarMenus.h"

#include <QCoreApplication>

using namespace sonar_form_test;

namespace {

std::vector<uint8_t> AcoZoomBody(const TConSonar &node) {
  const auto &v = node.AcoZoomMsg().Vector();
  return std::vector<uint8_t>(v.begin() + 16, v.begin() + 16 + 37);
}

} // namespace

TEST(SonarAcousticZoom, TheItemOpensTheZoomAndTheHeadTakesItsRecord) {
  FormRig r;
  r.BringUp();
  ASSERT_TRUE(r.Node().IsMaster());
  TSonPlot &plot = *r.form->SonPlotter();
  plot.SetSampleBins(500);
  r.form->SonarPopupMenuPopup();
  r.form->PopupItem(smAcousticZoom)->trigger();
  auto *w = qobject_cast<TfrmPopupSonarAcoZoom *>(plot.Popups().Form(TPlotPopupKind::AcoZoom));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(plot.Popups().Visible(TPlotPopupKind::AcoZoom));
  EXPECT_EQ(w->parentWidget(), &plot);
  const auto record = plot.AcoZoomRecord();
  EXPECT_EQ(AcoZoomBody(r.Node()), std::vector<uint8_t>(record.begin(), record.end()));
  EXPECT_TRUE(r.Node().Pending().AcoZoom);
  EXPECT_GT(plot.AcoZoomFar(), plot.AcoZoomNear());

  r.form->SonarPopupMenuPopup();
  r.form->PopupItem(smAcousticZoom)->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(plot.Popups().Visible(TPlotPopupKind::AcoZoom));
  EXPECT_TRUE(r.Node().Pending().ZoomOff);
  EXPECT_FALSE(r.Node().Pending().AcoZoom);
  EXPECT_FALSE(r.Node().Pending().ZoomDeferred);
  EXPECT_LT(plot.MarkerManager().FindFreeSlot(), TMarkerManager::kMaxMarkers);
}

// With an acoustic-zoom dock window open the zoom opens in it, without a
// frame, filling it.
TEST(SonarAcousticZoom, ADockWindowTakesTheZoom) {
  FormRig r;
  r.BringUp();
  QWidget top;
  r.form->setParent(&top);
  TAppFormArgs args;
  auto *dock = new TbaAcoZoomDockForm(args);
  dock->setParent(&top);
  dock->setGeometry(310, 0, 160, 120);
  top.resize(500, 320);
  top.show();
  TSonPlot &plot = *r.form->SonPlotter();
  r.form->SonarPopupMenuPopup();
  r.form->PopupItem(smAcousticZoom)->trigger();
  auto *w = qobject_cast<TfrmPopupSonarAcoZoom *>(plot.Popups().Form(TPlotPopupKind::AcoZoom));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(plot.ZoomOwner(), dock);
  EXPECT_EQ(w->parentWidget(), dock);
  EXPECT_TRUE(w->FillsOwner());
  EXPECT_EQ(w->SonZoomPlot->size(), QSize(160, 120));
  plot.Popups().FreeAll();
  r.form->setParent(nullptr);
}

// Only the master commands the zoom: losing mastership closes the window.
TEST(SonarAcousticZoom, LosingMastershipClosesTheZoom) {
  FormRig r;
  r.BringUp();
  TSonPlot &plot = *r.form->SonPlotter();
  r.form->SonarPopupMenuPopup();
  r.form->PopupItem(smAcousticZoom)->trigger();
  ASSERT_TRUE(plot.Popups().Visible(TPlotPopupKind::AcoZoom));
  // A node of a higher priority at the head's address is master.
  testing_support::RecordingNode rival(&r.x, kSonar, 5);
  ASSERT_FALSE(r.Node().IsMaster());
  r.form->SonClientMaster(&r.Node(), kSonar);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(plot.Popups().Visible(TPlotPopupKind::AcoZoom));
}

// A zoom the node holds back (a multibeam head's) leaves when the mouse is
// released over the overlay display, as the drag of its box ends.
TEST(SonarAcousticZoom, AReleaseOverTheOverlaySendsAHeldBackZoom) {
  FormRig r;
  r.BringUp();
  ApplyMultibeamRecord(r.Node());
  const auto record = r.form->SonPlotter()->AcoZoomRecord();
  r.Node().SetAcousticZoom(ByteSpan(record));
  ASSERT_TRUE(r.Node().Pending().ZoomDeferred);
  ASSERT_FALSE(r.Node().Pending().AcoZoom);
  r.form->OverlayZoomRelease();
  EXPECT_FALSE(r.Node().Pending().ZoomDeferred);
  EXPECT_TRUE(r.Node().Pending().AcoZoom);
  r.form->OverlayZoomRelease(); // nothing held back: nothing changes
  EXPECT_TRUE(r.Node().Pending().AcoZoom);
}
