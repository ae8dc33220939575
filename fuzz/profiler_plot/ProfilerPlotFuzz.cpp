// Fuzz target: the profile plot's intake of profiler lines. The input is an
// options byte, then node messages each preceded by its 16-bit length
// (little-endian). Each message goes to the main plot's AddLine (with
// option 1 its source is taken as one of the four heads' nodes, so that
// most inputs reach the drawing), which decodes it, keeps the head's line
// (interpolated with option 2, cut at the head's arrays), erases the old
// dots and draws the new ones, counting them against a rectangle, a
// triangle and an ellipse with option 4 and drawing the zoom with option 8.
// Option 16 sets a roll offset and a roll sensor beside the heads, which
// turn the points of lines that carry rolls, and the roll correction with an
// attitude history, which turns those of lines that carry none, in the
// picture and in the mean seabed alike. After each line the mean altitude of
// both heads ("Both") runs over the line as the profiler node decoded it,
// each line arriving a second after the one before. A redraw,
// the cursor texts and a unit change go over the stored lines at the end.
// None may read or write outside a message, a head's arrays or the picture.

#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/PrfPlot.h"
#include "sonar/plot/MarkerManager.h"

#include <array>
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
  static TConProfiler node;
  const bool rolled = (options & 16) != 0;
  node.SetRollCorrect(rolled);
  plot.Decoder().RollCorrect = rolled;
  if (globals.AttHistCount() == 0) globals.SetAttitude(TAttData{1000, 0, 0, 4500, 0});
  if (rolled) {
    TPrfRollBlock sensor;
    sensor.XOffset = 2000;
    sensor.Rotation = -7.5;
    plot.SetRollSensor(sensor);
  }
  plot.SetMeanAltHeadSelect(3);
  plot.SetMeanAltGating(0.2);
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
  TPrfHeadRec rec;
  // The node's decoders point into the lines they decoded, as the node's
  // kept copies.
  static std::array<TConMsg, 2> kept;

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
    const int side = n % 2;
    kept[size_t(side)] = msg;
    TProfileProcessor &dec = node.LineDecoder(side);
    dec.ParseReply(kept[size_t(side)]);
    dec.IndexSections();
    if (dec.Valid) plot.UpdateMeanAltitude(side == 0, node, rec, 46023.5 + n / 86400.0);
  }
  plot.Redraw();
  std::string x, y;
  plot.GetCursorTexts(x, y);
  plot.SetUnits(1);
  return 0;
}
