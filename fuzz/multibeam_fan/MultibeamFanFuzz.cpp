// Fuzz target: the multibeam fan image fed from head-data lines. The input
// is an options byte, then node messages each preceded by its 16-bit length
// (little-endian). Every message goes to a multibeam plot (plain or
// extended) whose rows reach the fan as the overlay passes them on; the fan
// is drawn after every message. Options: bit 0 extended messages, bit 1 zoom
// mode, bit 2 flipped head, bit 3 inverted head, bit 4 movement filter,
// bit 5 wide aperture, bits 6-7 the smoothing; an input of odd length is
// drawn without drawing plans. None of the header's figures
// (line numbers, line and sample counts, beam limits) may make the fan read
// or write outside its frames, its geometry, its drawing plans, its bitmap
// or the layer.

#include "fuzz/FuzzSupport.h"
#include "sonar/fan/MultibeamFan.h"
#include "sonar/plot/SonPlot.h"

#include <QApplication>
#include <QImage>
#include <cstdlib>

namespace {

void EnsureApplication() {
  fuzz_support::EnsureApplication("fuzz_multibeam_fan", fuzz_support::TApplicationKind::Widgets);
}

// The overlay's part: rows to the fan, zoom rows numbered as they come.
struct FanLink : TPlotOverlayLink {
  TMultibeamFan *fan = nullptr;
  int zoomLine = 0;
  bool OverlayVisible() const override { return true; }
  void SyncWithPlot() override {}
  void AddBeamLine(const uint8_t *row, int rowIndex, bool last, int dataBytes, int rowDivisor) override {
    fan->AddBeamLine(row, rowIndex, last, dataBytes, rowDivisor);
  }
  void AddZoomBeamLine(const uint8_t *row, bool last, int lastBeam, int firstBeam, int dataBytes, int lastRow,
                       int word17, int word11) override {
    fan->AddZoomBeamLine(row, zoomLine, last, lastBeam, firstBeam, dataBytes, lastRow, word17, word11);
    zoomLine = last ? 0 : zoomLine + 1;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  EnsureApplication();
  const uint8_t options = data[0];
  static TSonPlot *plot = [] {
    auto *p = new TSonPlot;
    p->SetRangeLabelsOn(false);
    p->resize(96, 80);
    p->Loaded();
    p->SetMultibeam(true);
    return p;
  }();
  // Plans are made at once, so that each input reaches the planners too;
  // inputs of odd length are drawn without a plan, point by point, as the
  // live view draws its first pings after a change.
  TMultibeamFan::SetPlanning(size % 2 ? TMultibeamFan::TPlanning::Never : TMultibeamFan::TPlanning::OnCaller);
  TMultibeamFan fan;
  FanLink link;
  link.fan = &fan;
  plot->SetPlotterOverlay(&link);
  fan.SetZoomMode(options & 2);
  fan.SetHeadFlipped(options & 4);
  fan.SetHeadInverted(options & 8);
  fan.SetMovementFrames(3);
  fan.SetMovementFilterOn(options & 16);
  fan.SetWideFan(options & 32);
  fan.SetSmoothing(options >> 6);
  fan.SetOverlaySize(64, 48);
  fan.SetZoom({QRect(8, 0, 40, 30), QPoint(30, 60), float(options & 7), 0, float(options >> 5), 1, 0.5});
  QImage layer(64, 48, QImage::Format_ARGB32_Premultiplied);

  size_t at = 1;
  for (int n = 0; n < 8 && at + 2 <= size; ++n) {
    const size_t len = size_t(data[at] | (data[at + 1] << 8));
    at += 2;
    const size_t take = std::min(len, size - at);
    TConMsg msg;
    if (!TConMsg::FromBytes(ByteSpan(data + at, take), msg)) break;
    at += take;
    plot->PlotMessage(msg, n % 2 == 0, options & 1);
    fan.DrawFanLayer(layer, QRect(0, 0, 64, 40));
  }
  plot->SetPlotterOverlay(nullptr);
  return 0;
}
