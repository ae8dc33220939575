// Fuzz target: the profile plot's intake of profiler lines. The input is an
// options byte, then node messages each preceded by its 16-bit length
// (little-endian). Each message goes to the main plot's AddLine (with
// option 1 its source is taken as one of the four heads' nodes, so that
// most inputs reach the drawing), which decodes it, keeps the head's line
// (interpolated with option 2, cut at the head's arrays), erases the old
// dots and draws the new ones, counting them against a rectangle, a
// triangle and an ellipse with option 4 and drawing the zoom with option 8.
// Option 16 sets a roll offset, which turns the points of lines that carry
// rolls in the picture and in the mean seabed alike. After each line the
// mean seabed runs over the decoded line. A redraw,
// the cursor texts and a unit change go over the stored lines at the end.
// None may read or write outside a message, a head's arrays or the picture.

#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/profiler/MSBCalculator.h"
#include "instruments/profiler/PrfPlot.h"
#include "sonar/plot/MarkerManager.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_support::EnsureApplication("fuzz_profiler_plot", fuzz_support::TApplicationKind::Widgets);
  static TConGlobals globals;
  static TScopedCurrentGlobals current{&globals};
  globals.SetVOS(1500);
  const uint8_t options = data[0];

  TPrfPlot plot(nullptr, &globals);
  plot.resize(96 + (options >> 5) * 16, 72);
  for (int hd = 0; hd < 4; ++hd) {
    plot.SetHeadNode(hd, TNodes(20 + hd));
    plot.SetHeadVisible(hd, true);
  }
  plot.Loaded();
  globals.SetRollOffset(options & 16 ? -7.5 : 0);
  plot.SetRangeScale(5000 + (options >> 5) * 3000u);
  plot.SetDotSize(1 + (options >> 6));
  plot.InterpolateOn = (options & 2) != 0;
  plot.InterpolateDeltaMM = 100;
  if (options & 4) {
    const struct {
      int n;
      uint8_t style;
      double x, y, w, h;
    } overlays[] = {
        {1, msSquare, 0, 2000, 1000, 500}, {2, msTriangle, -1000, 1500, 800, 800}, {3, msCircle, 1000, 3000, 600, 0}};
    for (const auto &o : overlays) {
      plot.SelectOverlay(o.n);
      plot.SetOverlayStyle(o.style);
      plot.SetOverlayCentre(o.x, o.y);
      plot.SetOverlaySize(o.w, o.h);
      plot.SetOverlayVisible(true);
    }
    plot.SetPointDetection(true);
  }
  if (options & 8) plot.SetZoomVisible(true);
  int alarms = 0;
  plot.OnAlarmEvent = [&alarms](TBasicPrfPlot *, TPlotHeads, const TGateAlarmRec &) { ++alarms; };
  TMSBCalculator msb;
  TPrfHeadRec rec;

  size_t at = 1;
  for (int n = 0; n < 8 && at + 2 <= size; ++n) {
    const size_t len = size_t(data[at] | (data[at + 1] << 8));
    at += 2;
    const size_t take = std::min(len, size - at);
    TConMsg msg;
    if (!TConMsg::FromBytes(ByteSpan(data + at, take), msg)) break;
    at += take;
    if (options & 1) msg.SetSrc(TNodes(20 + n % 4));
    plot.AddLine(msg);
    if (plot.Decoder().Valid)
      msb.Calculate(
          plot.Decoder(), rec, [](uint16_t raw, bool tenths) { return raw * (tenths ? 10 : 1) * 0.00075; },
          plot.RollSensor().Rotation);
  }
  plot.Redraw();
  std::string x, y;
  plot.GetCursorTexts(x, y);
  plot.SetUnits(1);
  return 0;
}
