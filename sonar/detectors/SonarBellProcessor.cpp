/*
 * Searches stored bearing lines for echoes of a set length and width, and files what it finds in a
 * target list. PrepareLine must come first, since it sets the line width, the window size and the
 * scan side that both detectors read. DetectRing adds one line a call to ring tables of edges,
 * hits and runs that persist between calls, so a target emerges over many lines. DetectEdgePairs
 * instead copies the window's lines afresh each time and looks for two edges in them. Both end in
 * EndOfLine, AddHit and NewTarget on the shared list, and return a rectangle for a new report.
 */
#include "sonar/detectors/SonarBellProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/SysDefs.h"
#include "logging/SonarProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// ---------------------------------------------------------------------------
// Settings sets

std::array<uint8_t, TSonarBellSettings::kSize> TSonarBellSettings::Bytes() const {
  // The array starts zeroed, so bytes 21 to 23, which no field fills, are 0 and equal sets give
  // equal bytes. Load reads the same offsets; change the two together.
  std::array<uint8_t, kSize> b{};
  MutableByteSpan out(b.data(), b.size());
  StoreLE<int32_t>(out, 0, WindowSteps);
  StoreLE<int32_t>(out, 4, TargetWidth);
  StoreLE<int32_t>(out, 8, TargetLength);
  StoreLE<int32_t>(out, 12, EdgeThreshold);
  StoreLE<int32_t>(out, 16, Lockout);
  b[20] = SubtractMean ? 1 : 0;
  StoreLE<int32_t>(out, 24, NumTargets);
  return b;
}

// A null or short block is refused before any field is written, so the set keeps its old values.
// Bytes beyond kSize are ignored.
bool TSonarBellSettings::Load(const uint8_t *data, size_t size) {
  if (!data || size < kSize) return false;
  ByteSpan in(data, kSize);
  WindowSteps = GetLE<int32_t>(in, 0);
  TargetWidth = GetLE<int32_t>(in, 4);
  TargetLength = GetLE<int32_t>(in, 8);
  EdgeThreshold = GetLE<int32_t>(in, 12);
  Lockout = GetLE<int32_t>(in, 16);
  SubtractMean = data[20] != 0;
  NumTargets = GetLE<int32_t>(in, 24);
  return true;
}

// ---------------------------------------------------------------------------
// Samples of a stored line

namespace {

// The samples the line really holds: 4-bit lines hold two a byte.
int LineSampleCount(const TBearingLineRec &rec) {
  if (!rec.Samples) return 0;
  // The count is held to what the buffer can supply. A 4-bit line with 200 usable bytes and a
  // SampleCount of 500 gives min(500, 400) = 400 samples.
  const int bytes = std::min<int>(rec.BufSize, rec.ZoomLine ? rec.BufSize : rec.DataBytes);
  return std::max(0, std::min<int>(rec.SampleCount, rec.EightBit ? bytes : 2 * bytes));
}

// One byte a sample; a 4-bit sample in the high nibble, as the plot reads it.
void UnpackSamples(const TBearingLineRec &rec, int n, uint8_t *out) {
  // The caller provides room for n bytes. A packed byte 0xA7 becomes 0xA0 and then 0x70, so 4-bit
  // samples span nearly the same scale as 8-bit ones and meet the same thresholds.
  if (rec.EightBit) {
    std::memcpy(out, rec.Samples.get(), size_t(n));
    return;
  }
  for (int i = 0; i < n; ++i) {
    const uint8_t v = rec.Samples[size_t(i / 2)];
    out[i] = (i % 2) == 0 ? uint8_t(v & 0xF0) : uint8_t((v & 0x0F) << 4);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// The rings

struct TSonarBellProcessor::TRings {
  using Ring = std::vector<uint8_t>;
  // Each ring has one row for eight bearing steps and one column for a range bin, shifted by
  // kLeadColumns. The run ring holds the length of a run of hits, stored at the run's middle row.
  Ring raw, rise, fall, riseCount, fallCount, riseFlag, fallFlag, hit, run;
  std::vector<float> work1, work2;
  std::vector<uint8_t> samples; // the current line, 4-bit samples unpacked

  TRings()
      : raw(kCells), rise(kCells), fall(kCells), riseCount(kCells), fallCount(kCells), riseFlag(kCells),
        fallFlag(kCells), hit(kCells), run(kCells), work1(kColumns), work2(kColumns), samples(kMaxSamples) {}

  static constexpr size_t kCells = size_t(kRows) * kColumns;
  // The row is not wrapped here: pass it through WrapRow first.
  static uint8_t *Row(Ring &r, int row) { return r.data() + size_t(row) * kColumns; }
  static void ClearRow(Ring &r, int row) { std::memset(Row(r, row), 0, kColumns); }
};

// The edge-pair detector's copies of the window lines, by slot.
struct TSonarBellProcessor::TWindow {
  struct TCopy {
    // May be longer than Count, because copies are reused; read only the first Count samples.
    std::vector<uint8_t> Samples;
    int Count = 0; // samples
  };
  std::array<int16_t, kBearingSteps> Index; // copy of a slot, -1 none
  std::vector<TCopy> Copies;
  std::vector<int> Used; // slots given a copy
  int CopiesUsed = 0;
  std::vector<uint8_t> Scratch; // the current line unpacked

  TWindow() { Index.fill(-1); }
  void Clear() {
    // Only the slots in use are reset, which spares a sweep of the whole circle for each line. The
    // copies keep their memory for the next window.
    for (int s : Used) Index[size_t(s)] = -1;
    Used.clear();
    CopiesUsed = 0;
  }
  const TCopy *At(int slot) const {
    const int i = Index[size_t(slot)];
    return i < 0 ? nullptr : &Copies[size_t(i)];
  }
  // The reference holds only until the next Give, which may grow Copies and move its elements.
  // Asking again for a slot returns its copy with Count intact, which is how PrepareWindow knows
  // that it is filled.
  TCopy &Give(int slot) {
    if (Index[size_t(slot)] >= 0) return Copies[size_t(Index[size_t(slot)])];
    if (CopiesUsed == int(Copies.size())) Copies.emplace_back();
    TCopy &c = Copies[size_t(CopiesUsed)];
    // A recycled copy still has the count of its last line and would pass for one already filled.
    c.Count = 0;
    Index[size_t(slot)] = int16_t(CopiesUsed++);
    Used.push_back(slot);
    return c;
  }
};

TSonarBellProcessor::TSonarBellProcessor() { InitPresets(); }

// Defined here, where TRings and TWindow are complete types, as deleting them requires.
TSonarBellProcessor::~TSonarBellProcessor() = default;

// The arc that one line covers at full range, shared out over the bins. Range 1000, 16 steps and
// 400 bins give 1000 * 2π * 16 / 6400 / 400, about 0.039. nBins must not be 0; the callers raise
// it to at least 1.
double TSonarBellProcessor::ArcFactor(int range, int nBins) const {
  return range * 2 * std::numbers::pi * steps_ / 6400 / nBins;
}

void TSonarBellProcessor::InitPresets() {
  filter1_ = TSonarBellSettings{};
  filter2_ = TSonarBellSettings{};
  filter2_.EdgeThreshold = 9;
  // Zero means no mean yet: PrepareWindow then takes the next line's mean as it is instead of
  // blending it in.
  runningMean_ = 0;
  FirstMarker = -1;
  CurrentMarker = -1;
  current_ = Filter(selectedSet_);
}

// Any value but 1 selects set 0. The working set is loaded anew, which drops the WindowSteps that
// PrepareLine put there, so call PrepareLine again before detecting.
void TSonarBellProcessor::SelectSet(int set) {
  selectedSet_ = set == 1 ? 1 : 0;
  current_ = Filter(selectedSet_);
}

TTargetList &TSonarBellProcessor::EnsureTargets() {
  if (!targets_) targets_ = std::make_unique<TTargetList>();
  return *targets_;
}

bool TSonarBellProcessor::PrepareLine(int steps, bool scanLeft) {
  // A line of no steps covers no bearing: no window can be made of it.
  if (steps <= 0) return false;
  steps_ = steps;
  // Written to the working set only, so the presets keep their own value. With TargetWidth 80 and
  // 16 steps the window is 96 steps, or 6 lines.
  current_.WindowSteps = current_.TargetWidth + steps;
  windowLines_ = int(Round(double(current_.WindowSteps) / steps));
  scanLeft_ = scanLeft;
  return true;
}

// Looks into a ring by name. An unknown name, a cell out of range, or a call before the first line
// has created the rings gives 0. The two flag rings have no name here.
uint8_t TSonarBellProcessor::Cell(const char *ring, int row, int column) const {
  if (!rings_ || row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
  const std::string name(ring);
  const TRings &r = *rings_;
  const TRings::Ring *ringp = name == "raw"         ? &r.raw
                              : name == "rise"      ? &r.rise
                              : name == "fall"      ? &r.fall
                              : name == "riseCount" ? &r.riseCount
                              : name == "fallCount" ? &r.fallCount
                              : name == "hit"       ? &r.hit
                              : name == "run"       ? &r.run
                                                    : nullptr;
  return ringp ? (*ringp)[size_t(row) * kColumns + size_t(column)] : 0;
}

// Widens the rectangle to take in two points: X1 and X2 become the least and greatest x, Y1 the
// greatest y and Y2 the least. A field of 0 counts as unset, so start from a cleared rectangle.
// From there (3, 4) and (-2, 7) give X1 = -2, X2 = 3, Y1 = 7, Y2 = 4.
void MergeRect(double px, double py, double qx, double qy, TBellRect &rect) {
  auto less = [](double v, double &field) {
    if (field == 0 || v < field) field = v;
  };
  auto more = [](double v, double &field) {
    if (field == 0 || v > field) field = v;
  };
  less(px, rect.X1);
  more(py, rect.Y1);
  more(qx, rect.X2);
  less(qy, rect.Y2);
  less(qx, rect.X1);
  more(qy, rect.Y1);
  more(px, rect.X2);
  less(py, rect.Y2);
}

bool TSonarBellProcessor::DetectRing(const TLineStore &lines, TBellRect &out, int range, const TSonarProcessor &decoder,
                                     int slot) {
  out = TBellRect{};
  // The second remainder brings negative slots into range: -1 becomes kBearingSteps - 1.
  const int s = ((slot % kBearingSteps) + kBearingSteps) % kBearingSteps;
  const TBearingLineRec *rec = lines[size_t(s)].get();
  if (!rec || !rec->Samples || range <= 0) return false;

  const int n = LineSampleCount(*rec);
  const TSonarBellSettings &set = current_;
  const double R = range;
  // The target length in bins; TargetLength counts tenths of the range's unit. A length of 50 at
  // range 1000 with 400 samples is 50 / 10000 * 400 = 2 bins.
  const int64_t L = Round(set.TargetLength / (R * 10) * n);
  // Lines that do not fit the rings, and targets shorter than one bin
  // (the level step divides by it), are passed over.
  if (n <= 0 || n > kMaxSamples || L <= 0) {
    ++skippedLines_;
    return false;
  }
  if (!rings_) rings_ = std::make_unique<TRings>();
  TRings &g = *rings_;
  uint8_t *smp = g.samples.data();
  UnpackSamples(*rec, n, smp);

  // 1.-3. Sizes, thresholds, rows.
  targetBins_ = int(L);
  const int W = int(L / 2);
  const double up = 1.093 * set.EdgeThreshold;
  const double down = 1.093 * -set.EdgeThreshold;
  // Whole-number division, and a run must exceed the result: 6 lines give 24 / 5 = 4, so at least
  // 5 rows of hits are needed.
  minRun_ = windowLines_ * 4 / 5;
  // Slots 16 to 23 all fall in row 2; a later line there replaces the raw samples and edges of the
  // earlier one.
  const int row = s / 8;
  const int firstBin = std::max<int>(5, int(Round(n * double(set.Lockout / 10) / R)));
  const int dir = scanLeft_ ? -1 : 1;
  const int last = kColumns - 1;
  // Reads past either end of a row give 0, since step 11 looks W columns ahead.
  auto at = [](const uint8_t *r, int c) -> int { return c >= 0 && c < kColumns ? r[c] : 0; };

  // 4. Copy.
  TRings::ClearRow(g.raw, row);
  uint8_t *raw = TRings::Row(g.raw, row);
  std::memcpy(raw + kLeadColumns, smp, size_t(n));

  // 5. Level: each value less the mean of the target length around it.
  float *w1 = g.work1.data();
  float *w2 = g.work2.data();
  std::fill(g.work1.begin(), g.work1.end(), 0.0f);
  {
    int64_t sum = 0;
    // The sum slides along the row, one cell entering and one leaving, so the cost does not grow
    // with the target length. If L exceeds n + 20 the second loop does not run and the level stays
    // all zero.
    for (int64_t k = 0; k <= L && k <= last; ++k) sum += raw[k];
    for (int64_t i = 0; i <= n + 20 - L; ++i) {
      if (i > 0) sum += raw[i + L] - raw[i - 1];
      const double m = double(sum) / double(L);
      const int v = raw[i + W];
      // Values under the mean are cut to 0, so that dips in the background do not add to the
      // contrast of an edge.
      w1[i + W] = float(set.SubtractMean ? std::max(0.0, v - m) : double(v));
    }
  }
  // 6. Smooth.
  std::fill(g.work2.begin(), g.work2.end(), 0.0f);
  for (int c = 3; c <= n + 17; ++c)
    w2[c] = (2 * w1[c - 3] + 4 * w1[c - 2] + 8 * w1[c - 1] + 16 * w1[c] + 8 * w1[c + 1] + 4 * w1[c + 2] +
             2 * w1[c + 3]) /
            44;
  // 7. Centre against surround.
  std::fill(g.work1.begin(), g.work1.end(), 0.0f);
  for (int c = 3; c <= n + 17; ++c)
    w1[c] = 6 * w2[c] - (w2[c - 3] + w2[c - 2] + w2[c - 1] + w2[c + 1] + w2[c + 2] + w2[c + 3]);
  // 8. Gradient.
  std::fill(g.work2.begin(), g.work2.end(), 0.0f);
  for (int c = 1; c <= n + 19; ++c) w2[c] = w1[c + 1] - w1[c - 1];

  // 9. Edges, written into this row and the next.
  const int nextRow = WrapRow(row + 1);
  TRings::ClearRow(g.rise, row);
  TRings::ClearRow(g.fall, row);
  uint8_t *rise0 = TRings::Row(g.rise, row), *rise1 = TRings::Row(g.rise, nextRow);
  uint8_t *fall0 = TRings::Row(g.fall, row), *fall1 = TRings::Row(g.fall, nextRow);
  // A rise at column 10 is marked at 12, and a fall there at 9 by the next loop. The copy in the
  // next row fills rows that no line falls into: at 16 steps a line, every second row would
  // otherwise keep older edges.
  for (int c = 0; c <= n + 18; ++c) rise0[c + 2] = rise1[c + 2] = w2[c] > up ? 1 : 0;
  for (int c = 1; c <= n + 20; ++c) fall0[c - 1] = fall1[c - 1] = w2[c] < down ? 1 : 0;

  // 10. Edge counts over the stripe towards the side the head moves to.
  TRings::ClearRow(g.riseCount, row);
  TRings::ClearRow(g.fallCount, row);
  const int K = WrapRow(row + 10 * dir);
  uint8_t *riseCount = TRings::Row(g.riseCount, K), *fallCount = TRings::Row(g.fallCount, K);
  std::memset(riseCount, 0, size_t(n + 20));
  std::memset(fallCount, 0, size_t(n + 20));
  for (int k = 0; k < kStripeRows; ++k) {
    const int r = WrapRow(row + k * dir);
    const uint8_t *ri = TRings::Row(g.rise, r), *fa = TRings::Row(g.fall, r);
    for (int c = 0; c <= n + 19; ++c) {
      // Each row adds 0 or 1, so a count cannot exceed kStripeRows.
      riseCount[c] = uint8_t(riseCount[c] + ri[c]);
      fallCount[c] = uint8_t(fallCount[c] + fa[c]);
    }
  }

  // 11. A rise and a fall half a target length apart make a hit.
  uint8_t *riseFlag = TRings::Row(g.riseFlag, K), *fallFlag = TRings::Row(g.fallFlag, K);
  uint8_t *hitK = TRings::Row(g.hit, K);
  for (int c = W / 2; c <= n + 20 - W / 2; ++c) {
    const int r1 = at(riseCount, c), r2 = at(riseCount, c + W);
    const int f1 = at(fallCount, c), f2 = at(fallCount, c + W);
    // Both columns need 11 edges and together 23: 11 and 12 pass, 11 and 11 do not, nor do 30 and
    // 5. Falls must meet the same test, so a hit needs both kinds of edge at both columns.
    const bool rise = r1 + r2 >= 23 && r1 >= 11 && r2 >= 11;
    const bool fall = f1 + f2 >= 23 && f1 >= 11 && f2 >= 11;
    if (W / 2 + c <= last) {
      riseFlag[W / 2 + c] = rise ? 1 : 0;
      fallFlag[W / 2 + c] = fall ? 1 : 0;
    }
    if (rise && fall) hitK[c] = 1;
  }

  // 12. Runs of hits over the rows beyond the stripe's centre.
  auto hitAt = [&](int r, int c) -> uint8_t & { return TRings::Row(g.hit, WrapRow(r))[c]; };
  auto runAt = [&](int r, int c) -> uint8_t & { return TRings::Row(g.run, WrapRow(r))[c]; };
  for (int c = kLeadColumns; c <= n - 1; ++c) {
    // A run is taken up only where it begins: no hit 10 rows on, but one at 11.
    if (hitAt(row + 10 * dir, c) != 0 || hitAt(row + 11 * dir, c) != 1) continue;
    int k = 0;
    while (k < kMaxRun && hitAt(row + (11 + k) * dir, c) == 1) ++k;
    // Hits are erased as they are counted, so that a later line does not count the run again.
    for (int j = 0; j < k; ++j) hitAt(row + (11 + j) * dir, c) = 0;
    // Hits 11 to 16 rows on give k = 6 and a middle row 14 rows on. The run waits there until a
    // line of that row reaches step 13.
    const int Q = WrapRow(row + (11 + k / 2) * dir);
    if (k > minRun_) runAt(Q, c) = uint8_t(k);
    // The strongest run within the window survives; ties keep the centre.
    for (int dr = -kSuppress; dr <= kSuppress; ++dr) {
      for (int dc = -kSuppress; dc <= kSuppress; ++dc) {
        if (dr == 0 && dc == 0) continue;
        uint8_t &nb = runAt(Q + dr, c + dc);
        uint8_t &centre = runAt(Q, c);
        // Once beaten, the centre is 0 and erases no further runs, though weaker neighbours
        // visited before that are already gone. Columns are not wrapped, so the margins of a row
        // must be at least kSuppress wide.
        if (nb > centre)
          centre = 0;
        else
          nb = 0;
      }
    }
  }

  // 13. Report what this row holds.
  bool reported = false;
  const uint8_t *runRow = TRings::Row(g.run, row);
  for (int c = firstBin; c <= n + 19; ++c) {
    if (runRow[c] <= minRun_) continue;
    // Back from column to bin; columns in the margins have no sample to report.
    const int bin = c - kLeadColumns;
    if (bin < 0 || bin >= n) continue;
    TBellRect rect;
    // With several reports in one line, the caller gets the rectangle of the last.
    if (ReportHit(row, bin, smp[bin], range, n, decoder.DataBytes, rect)) {
      out = rect;
      reported = true;
    }
  }
  return reported;
}

// Files one run as a hit. For a scan to the right with a window of 6 lines, row 100 gives bearing
// (100 - 3) * 8 = 776. If AddHit accepts the hit there is no new report and the result is false.
// Otherwise the rectangle is filled and the result is true, even when NewTarget returns null.
bool TSonarBellProcessor::ReportHit(int row, int bin, int amplitude, int range, int n, int dataBytes, TBellRect &out) {
  // 1. The target's bearing: the middle of the window behind the row.
  const int b = WrapRow(scanLeft_ ? row + windowLines_ / 2 : row - windowLines_ / 2) * 8;
  // 2.-4. Into the target list.
  TTargetList &targets = EnsureTargets();
  targets.EndOfLine(b);
  if (targets.AddHit(bin, amplitude)) return false;
  const int nBins = std::max(1, dataBytes);
  if (TSonTarget *t = targets.NewTarget(b, bin, nBins, range, amplitude, ArcFactor(range, nBins))) t->Evaluate();
  // 5. The rectangle over the window and one target length from the bin.
  const int b1 = row * 8;
  // Adding kRows keeps the remainder from going negative when the window reaches back past row 0.
  const int b2 = scanLeft_ ? ((row - windowLines_ + kRows) * 8) % kBearingSteps
                           : ((row + windowLines_) * 8) % kBearingSteps;
  // Bins count from 1 here: bin 99 of 400 at range 1000 lies at 250, and with a target of 2 bins
  // the far side lies at 255.
  const double r1 = double(bin + 1) * range / n;
  const double r2 = double(bin + targetBins_ + 1) * range / n;
  auto corner = [](double r, int bearing, double &x, double &y) {
    PolarToCartesian(TPolarRec{r, Bearing6400ToDegreesF(bearing) - 180}, x, y);
  };
  double px, py, qx, qy;
  out = TBellRect{};
  corner(r1, b1, px, py);
  corner(r1, b2, qx, qy);
  MergeRect(px, py, qx, qy, out);
  corner(r2, b1, px, py);
  corner(r2, b2, qx, qy);
  MergeRect(px, py, qx, qy, out);
  return true;
}

// ---------------------------------------------------------------------------
// The edge-pair detector

namespace {

int Wrap(int s) { return ((s % kBearingSteps) + kBearingSteps) % kBearingSteps; }

// Line o of the window beside slot, on the side the head moves to; a gap
// in the store falls back to a neighbouring slot.
template <class Has> int LineAtSlot(int slot, int o, int steps, bool scanLeft, Has has) {
  // Tries the exact slot, then the one above, then the one below. If all are empty the exact slot
  // comes back, so callers must still check for a missing line.
  const int s = Wrap(scanLeft ? slot - o * steps : slot + o * steps);
  if (has(s)) return s;
  if (has(Wrap(s + 1))) return Wrap(s + 1);
  if (has(Wrap(s - 1))) return Wrap(s - 1);
  return s;
}

// The slot halfway between two slots, the short way round.
int MidSlot(int a, int b) {
  // On a circle of 6400 steps, slots 6390 and 20 are more than half a turn apart, so 20 becomes
  // 6420; the middle, 6405, wraps to 5.
  if (b - a > kBearingSteps / 2) a += kBearingSteps;
  if (a - b > kBearingSteps / 2) b += kBearingSteps;
  return Wrap(int(Round((a + b) / 2.0)));
}

int SlotDistance(int a, int b) {
  const int d = std::abs(Wrap(a) - Wrap(b));
  return std::min(d, kBearingSteps - d);
}

} // namespace

// Copies the window's lines into window_, levelled for EdgeAt and BellCheck. The slot must already
// be wrapped. A missing or empty line leaves the window empty and the running mean untouched, and
// DetectEdgePairs then finds no samples and stops.
void TSonarBellProcessor::PrepareWindow(const TColourMap &colourMap, const TLineStore &lines, int slot) {
  if (!window_) window_ = std::make_unique<TWindow>();
  TWindow &w = *window_;
  w.Clear();
  const TBearingLineRec *q = lines[size_t(slot)].get();
  if (!q || q->DataBytes == 0) return;
  const TSonarBellSettings &set = current_;
  const int qn = LineSampleCount(*q);
  if (set.SubtractMean) {
    if (w.Scratch.size() < size_t(qn)) w.Scratch.resize(size_t(qn));
    UnpackSamples(*q, qn, w.Scratch.data());
    double mean = 0;
    // Updates the mean sample by sample: 10 and then 20 give 10, then 10 + 10 / 2 = 15.
    for (int j = 0; j < qn; ++j) mean += (w.Scratch[size_t(j)] - mean) / (j + 1);
    // A stored set can make a window of no lines; the mean then follows the line.
    const int lines = std::max(windowLines_, 1);
    // The new line weighs one part in the window's line count: with 6 lines, a mean of 30 and a
    // line at 36 give (30 * 5 + 36) / 6 = 31.
    runningMean_ = runningMean_ == 0 ? mean : (runningMean_ * (lines - 1) + mean) / lines;
    meanLevel_ = int(std::clamp<int64_t>(Round(runningMean_), 0, 255));
  } else {
    meanLevel_ = 0;
  }
  auto inStore = [&lines](int s) { return lines[size_t(s)] != nullptr; };
  for (int i = 0; i < windowLines_; ++i) {
    const int c = LineAtSlot(slot, i, steps_, scanLeft_, inStore);
    TWindow::TCopy &copy = w.Give(c);
    const TBearingLineRec *line = lines[size_t(c)].get();
    // A gap can send two places of the window to the same neighbouring slot; the second finds it
    // filled.
    if (!line || copy.Count > 0) continue;
    const int n = LineSampleCount(*line);
    if (copy.Samples.size() < size_t(n)) copy.Samples.resize(size_t(n));
    uint8_t *out = copy.Samples.data();
    UnpackSamples(*line, n, out);
    if (set.SubtractMean) {
      for (int j = 0; j < n; ++j) out[j] = uint8_t(std::max(0, out[j] - meanLevel_));
    } else if (line->EightBit) {
      for (int j = 0; j < n; ++j) out[j] = colourMap[out[j]];
    }
    copy.Count = n;
  }
}

// Tests for a rise at pos and collects matching rises in the window's other lines. A sample rises
// if it beats any of the four before it by more than the threshold, so gradual rises count: with
// threshold 9, 20 after 10, 12, 15, 18 passes because 20 > 10 + 9. The list is replaced only once
// the first line has a rise.
bool TSonarBellProcessor::EdgeAt(std::vector<TEdge> &edges, int c, int pos) {
  const TWindow &w = *window_;
  const TWindow::TCopy *copy = w.At(c);
  if (!copy || pos < 4 || pos >= copy->Count) return false;
  const int T = current_.EdgeThreshold;
  const uint8_t *smp = copy->Samples.data();
  const int v = smp[pos];
  bool rise = false;
  for (int k = 1; k <= 4 && !rise; ++k) rise = v > smp[pos - k] + T;
  if (!rise) return false;
  edges.assign(1, TEdge{c, pos, v});
  const int e = targetBins_ / 2;
  auto has = [&w](int s) { return w.At(s) != nullptr; };
  for (int o = 1; o < windowLines_; ++o) {
    const int t = LineAtSlot(c, o, steps_, scanLeft_, has);
    const TWindow::TCopy *other = w.At(t);
    if (!other || other->Count == 0) continue;
    // The window of bins around the edge, within both lines.
    const int last = std::min(copy->Count, other->Count) - 1;
    // The floor of 5 leaves four earlier samples to compare with. The max keeps the clamp's limits
    // in order on a very short line, where the loop then does not run.
    const int lo = std::clamp(pos - e, 5, std::max(5, last));
    const int hi = std::clamp(pos + e, 5, std::max(5, last));
    const uint8_t *o8 = other->Samples.data();
    for (int r = lo; r <= hi && r <= last; ++r) {
      bool up = false;
      for (int k = 1; k <= 4 && !up; ++k) up = o8[r] > o8[r - k] + T;
      if (up) {
        edges.push_back(TEdge{t, r, o8[r]});
        // One edge a line is enough, since the test below counts lines.
        break;
      }
    }
  }
  // The first line itself does not count. TargetWidth 80 at 16 steps needs 5 others, which is
  // every other line of a 6-line window.
  return double(edges.size() - 1) >= double(current_.TargetWidth) / steps_;
}

// Replaces each leading edge's Value, until now its sample, with the mean level over a target
// length from it, and sets windowMean_ to the mean of all samples read. RectFromDetectArrays tests
// those values and DetectEdgePairs uses the mean as amplitude, so this must run before both.
void TSonarBellProcessor::BellCheck(int n) {
  const TWindow &w = *window_;
  const int L = targetBins_;
  const int T = current_.EdgeThreshold;
  double sum = 0;
  int64_t count = 0, above = 0;
  for (TEdge &edge : leadEdges_) {
    const int pos = edge.Bin;
    const int end = std::clamp(pos + L, 1, std::max(1, n - 1));
    // Stops where under two thirds of the target fits in the line. With L = 9 and n = 400, bin 395
    // has 4 bins left, fewer than 6. The remaining edges keep their sample as Value.
    if (end - pos < 2 * L / 3) break;
    const TWindow::TCopy *copy = w.At(edge.Slot);
    double h = 0;
    if (copy) {
      const int stop = std::min(end, copy->Count - 1);
      double lineSum = 0;
      int lineCount = 0;
      for (int j = pos; j <= stop; ++j) {
        const int v = copy->Samples[size_t(j)];
        lineSum += v;
        ++lineCount;
        sum += v;
        ++count;
        if (v >= T) ++above;
      }
      if (lineCount > 0) h = lineSum / lineCount;
    }
    edge.Value = int32_t(Round(h));
  }
  windowMean_ = count > 0 ? sum / double(count) : 0;
  // Whether the check passed (windowMean_ >= T and above >= count / 2)
  // does not stop a detection: the pair of edges decides.
  (void)above;
}

// Holds back an echo whose centre bin lies from a to b if a target with a stronger first hit is
// within TargetWidth in bearing. Equal strength does not block it.
bool TSonarBellProcessor::MayReport(int centreSlot, int centreBin, int amplitude, int a, int b) const {
  if (!targets_ || targets_->Count() == 0) return true;
  const bool binInside = centreBin >= a && centreBin <= b;
  for (int i = 0; i < targets_->Count(); ++i) {
    const TSonTarget *t = targets_->Item(i);
    if (t->Hits.empty()) continue;
    const TTargetHit &first = t->Hits.front();
    if (binInside && SlotDistance(first.Bearing, centreSlot) <= current_.TargetWidth && amplitude < first.Value)
      return false;
  }
  return true;
}

// Spans the rectangle over the first and last edge of each list that reach the threshold. For
// leading edges that value is BellCheck's mean, for trailing ones the sample itself. n must be
// above 0.
void TSonarBellProcessor::RectFromDetectArrays(int range, int n, TBellRect &rect) const {
  rect = TBellRect{};
  const int T = current_.EdgeThreshold;
  auto point = [&](const TEdge *e, double &x, double &y) {
    x = y = 0;
    if (!e) return;
    PolarToCartesian(TPolarRec{double(e->Bin + 1) * range / n, Bearing6400ToDegreesF(e->Slot) - 180}, x, y);
  };
  for (const std::vector<TEdge> *edges : {&leadEdges_, &trailEdges_}) {
    const TEdge *p = nullptr, *q = nullptr;
    for (const TEdge &e : *edges)
      if (e.Value >= T) {
        p = &e;
        break;
      }
    for (auto it = edges->rbegin(); it != edges->rend(); ++it)
      if (it->Value >= T) {
        q = &*it;
        break;
      }
    double px, py, qx, qy;
    point(p, px, py);
    point(q, qx, qy);
    MergeRect(px, py, qx, qy, rect);
  }
}

bool TSonarBellProcessor::DetectEdgePairs(const TLineStore &lines, TBellRect &out, int range,
                                          const TSonarProcessor &decoder, int slot, const TColourMap &colourMap) {
  out = TBellRect{};
  const int s = Wrap(slot);
  if (range <= 0) return false;
  PrepareWindow(colourMap, lines, s);
  if (!window_) return false;
  auto inStore = [&lines](int k) { return lines[size_t(k)] != nullptr; };
  const int c = LineAtSlot(s, 0, steps_, scanLeft_, inStore);
  const TWindow::TCopy *line = window_->At(c);
  const int n = line ? line->Count : 0;
  if (n <= 0) return false;
  const TSonarBellSettings &set = current_;
  const double R = range;
  // The division drops tenths: Lockout 255 counts as 25, which at range 1000 with 400 samples is
  // bin 10. The minimum of 5 leaves room for the four samples EdgeAt looks back on.
  const int d = std::max<int>(5, int(Round(n * double(set.Lockout / 10) / R)));
  // Needed before the first EdgeAt, which searches half this length to either side in the other
  // lines.
  targetBins_ = int(Round(set.TargetLength / (R * 10) * n));
  minLengthBins_ = int(Round(std::min(set.TargetLength, 10) / (R * 10) * n));
  const int L = targetBins_;
  bool reported = false;
  for (int pos = d; pos < n; ++pos) {
    if (!EdgeAt(leadEdges_, c, pos)) continue;
    BellCheck(n);
    trailEdges_.clear();
    // The second edge, also a rise, is sought from half a length to a full length on: for pos 100
    // and L = 10, bins 105 to 110. Near the line's end the span can be empty; the pair then counts
    // as found, with no trailing edges.
    const int a = pos + L / 2;
    const int b = std::clamp(a + L / 2, 1, std::max(1, n - 1));
    bool found = true;
    if (a <= b) {
      found = false;
      for (int i = a; i <= b && !found; ++i) found = EdgeAt(trailEdges_, c, i);
    }
    if (!found) continue;
    // The first and last edge lie on the outermost lines that matched, so their midpoint is taken
    // as the target's centre.
    const int centreSlot = MidSlot(leadEdges_.front().Slot, leadEdges_.back().Slot);
    const int centreBin = int(Round((leadEdges_.front().Bin + leadEdges_.back().Bin) / 2.0));
    const int amplitude = int(Round(windowMean_));
    TTargetList &targets = EnsureTargets();
    if (!MayReport(centreSlot, centreBin, amplitude, a, b)) continue;
    targets.EndOfLine(centreSlot);
    if (targets.AddHit(centreBin, amplitude)) continue;
    const int nBins = std::max(1, int(decoder.DataBytes));
    if (TSonTarget *t = targets.NewTarget(centreSlot, centreBin, nBins, range, amplitude, ArcFactor(range, nBins)))
      t->Evaluate();
    // The search goes on along the line, so out ends up with the rectangle of the last new target.
    RectFromDetectArrays(range, n, out);
    reported = true;
  }
  return reported;
}
