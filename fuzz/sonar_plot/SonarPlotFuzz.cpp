// Fuzz target: the sonar picture's readers of head-data lines. The input is
// an options byte, then node messages each preceded by its 16-bit length
// (little-endian). Every message goes to a polar or multibeam plot (plain or
// extended), to the ping filter and change detector and to the bearing-gap
// interpolator, whose output lines are plotted too. The bell target
// detector looks at every stored line (its ring set for inputs of even
// length, its edge-pair set for odd ones). With options 0x10 (not 0x20) the
// plot's velocity pop-up is open and reads each line's ping section. With
// options 0x20 (not 0x10) the plot replays: the first line with a zoom
// section opens the acoustic zoom window, which reads the zoom centre and
// window size each line recorded and draws the line a second time (in
// steerable mode with option 4, skipping lines after a change). None may
// read or write outside a message, its stored copies or the picture.

#include "fuzz/FuzzSupport.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/detectors/SonarFilter.h"
#include "sonar/detectors/SonarInterpolator.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PlotPopupFactory.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace {

void EnsureApplication() {
  fuzz_support::EnsureApplication("fuzz_sonar_plot", fuzz_support::TApplicationKind::Widgets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  EnsureApplication();
  const uint8_t options = data[0];
  // One plot for every input (its circle tables take long to build under
  // the sanitizers): emptied and set up afresh each time.
  static TSonPlot *plot = [] {
    auto *p = new TSonPlot;
    p->SetRangeLabelsOn(false); // text rendering is slow and reads nothing of the input
    p->resize(96, 80);
    p->Loaded();
    p->Popups().Factory = MakePlotPopup;
    return p;
  }();
  // With the "Velocity Of Sound" pop-up open the plot reads each line's
  // velocity word too.
  plot->Popups().Show(TPlotPopupKind::Velocity, (options & 0x30) == 0x10);
  plot->Popups().Show(TPlotPopupKind::AcoZoom, false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const bool acoZoom = (options & 0x30) == 0x20;
  plot->SetReplayPlot(acoZoom);
  plot->SetAcoZoomAutoOpen(acoZoom);
  plot->SetSteerableMultibeam(acoZoom && (options & 4));
  plot->SetSampleBins(500);
  plot->FreeAllLines();
  plot->SetMultibeam(options & 1);
  plot->SetRotation(float((options >> 6) * 95));
  plot->SetSector(2400, 4000);
  plot->SetSectorOn(options & 8);
  plot->SetSonarBellOn(true);
  plot->BellProcessor().SelectSet(int(size & 1));
  const bool extended = options & 2;

  TSonarFilter filter;
  filter.SetFilterMode(options & 4 ? fmFirstOrder : fmMean);
  filter.SetDimensions(3);
  filter.SetFilterOn(true);
  filter.SetDetectOn(true);
  filter.SetLockout(options);
  TSonarInterpolator interp;
  interp.SetStep(2);
  interp.SetMaxGap(64);
  filter.OnFilter = [&](TSonarFilter *, const TConMsg &m) {
    TConMsg copy = m;
    interp.ProcessMessage(copy);
  };
  interp.OnInterpolate = [&](TSonarInterpolator *, const TConMsg &m, bool doPaint) {
    TConMsg copy = m;
    plot->PlotMessage(copy, doPaint);
  };

  size_t at = 1;
  for (int n = 0; n < 8 && at + 2 <= size; ++n) {
    const size_t len = size_t(data[at] | (data[at + 1] << 8));
    at += 2;
    const size_t take = std::min(len, size - at);
    TConMsg msg;
    if (!TConMsg::FromBytes(ByteSpan(data + at, take), msg)) break;
    at += take;
    TConMsg forPlot = msg;
    plot->PlotMessage(forPlot, n % 2 == 0, extended);
    filter.ProcessMessage(msg);
  }
  plot->Rebuild(true);
  if ((options & 0x30) == 0x30) {
    QImage bitmap(40, 30, QImage::Format_RGB888);
    plot->RenderToBitmap(bitmap);
  }
  return 0;
}
