// Fuzz target: the sidescan waterfall's readers of head-data lines. The input
// is an options byte, then node messages each preceded by its 16-bit length
// (little-endian). Every message goes through the dual-channel splitter (as
// the sidescan window sets it, or as the sub-bottom window does with option
// 1); the channel lines it makes, or the message whole, go to the waterfall,
// which stores and draws them (scrolling left with option 2, one detection
// mark with option 4, grid and event marks with option 8) and builds the
// recorder's raster line after every scroll. A redraw and a cursor read-out
// go over the stored lines at the end. None may read or write outside a
// message, a stored line, the picture or the raster.

#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/sidescan/SidePlot.h"
#include "logging/SonarProcessor.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_support::EnsureApplication("fuzz_side_plot", fuzz_support::TApplicationKind::Widgets);
  static TConGlobals globals;
  static TScopedCurrentGlobals current{&globals};
  const uint8_t options = data[0];

  TSidePlot plot;
  plot.SetRangeLabelsOn(false);
  plot.SetScrollMode(options & 2 ? spsmScrollLeft : spsmScrollDown);
  plot.resize(64 + (options >> 4) * 8, 48);
  plot.Loaded();
  plot.SetNDetectsToPlot(options & 4 ? 1 : -1);
  plot.SetGridOn(options & 8);
  plot.SetEventOn(options & 8);
  plot.SetEventType(etTxtManual);
  plot.SetEventText("event");
  std::array<uint8_t, 2048> raster{};
  plot.OnScroll = [&](TSidePlot *p) {
    p->BuildPrintLine(raster, int(options >> 5) * 100, 2048 - int(options >> 5) * 100, true);
  };

  TDualSonarSplitter splitter;
  const bool subBottom = options & 1;
  splitter.SectionsToBoth = subBottom;
  splitter.NoPingPong = subBottom;
  splitter.FixedBearings = !subBottom;

  size_t at = 1;
  for (int n = 0; n < 8 && at + 2 <= size; ++n) {
    const size_t len = size_t(data[at] | (data[at + 1] << 8));
    at += 2;
    const size_t take = std::min(len, size - at);
    TConMsg msg;
    if (!TConMsg::FromBytes(ByteSpan(data + at, take), msg)) break;
    at += take;
    TConMsg work = msg;
    if (splitter.Split(work)) {
      for (int ch = 0; ch < 2; ++ch)
        if (const TConMsg *part = splitter.GetChannelReply(ch)) plot.AddLine(*part);
    } else {
      plot.AddLine(msg);
    }
  }
  plot.Redraw();
  plot.SetMousePoint(QPoint(plot.width() / 3, plot.height() / 3));
  TLLRec position;
  plot.UpdateCursor(position);
  return 0;
}
