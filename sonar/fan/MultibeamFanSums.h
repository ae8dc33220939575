#pragma once
// What both compositions of the live fan are worked out from: per pixel of
// a band of the fan bitmap's rows, the colours of the ping blended into it
// and each one's part in the final pixel (sonar/fan/MultibeamFanComposite.h
// keeps them per bitmap pixel, sonar/fan/MultibeamFanRectComposite.h per
// pixel of the fan rectangle), and the whole weights a composition keeps
// for those parts.

#include "sonar/fan/MultibeamFanPoints.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

// A colour (as the inputs index them, or one standing for the background or
// a layer) and its share of a pixel.
struct TFanTerm {
  uint32_t Colour;
  double Share;
};

// Whole weights adding up to `whole` in proportion to the shares, largest
// remainders first; shares that come to nothing are dropped, and beyond
// maxTerms colours only the largest are kept. Answers how many levels the
// whole weights could move the pixel by at most: the weight they add up
// over the shares (the colours that gain at full level, the others at
// none), in levels. Keeps its buffers from one pixel to the next.
class TFanQuantiser {
public:
  // Colours so faint that all of them together could not move a pixel by an
  // eighth of a level cost as much a ping as the others: they go, and the
  // rest take their part.
  static constexpr double kNegligible = 1.0 / 2048;

  double operator()(std::vector<TFanTerm> &terms, int whole, size_t maxTerms,
                    std::vector<std::pair<uint32_t, uint16_t>> &out);

private:
  struct TPart {
    double Remainder;
    size_t At;
  };
  std::vector<TFanTerm> kept_;
  std::vector<double> faint_;
  std::vector<TPart> parts_;
};

// Rows FirstRow .. EndRow - 1 of the fan bitmap, and the lines whose blends
// can reach them: a composition works its sums out a band of rows at a
// time, so that the sums of the whole bitmap are never held at once.
struct TFanBitmapRows {
  int FirstRow = 0, EndRow = 0;
  int FirstLine = 0, EndLine = 0;
  size_t Pixels(int width) const { return size_t(EndRow - FirstRow) * size_t(width); }
};

// Per line of the ping, the bitmap rows its points lie within: a line's
// points lie between the table points of its columns.
std::vector<std::pair<int, int>> FanLineRows(const TFanPlanInputs &in);
// The lines whose points can reach rows first .. end - 1 (none: 0, 0).
TFanBitmapRows FanBandRows(const std::vector<std::pair<int, int>> &lineRows, int first, int end);

// Calls blend(pixel, colour, share) for every blend of the ping into the
// band's rows of the bitmap (pixel counted from the band's first row), in
// the picture's order; share in 1/256, never 0.
template <typename Blend>
void ForEachFanBlend(const TFanPlanInputs &in, const TFanBitmapRows &rows, const std::atomic<bool> *cancel,
                     Blend &&blend) {
  const int W = in.Width, H = in.Height;
  ForEachFanPoint(
      in,
      [&](int, size_t colour, int32_t x, int32_t y) {
        const int32_t ix = x >> 8, iy = y >> 8;
        if (ix < 0 || iy < 0 || ix >= W || iy >= H || iy + 1 < rows.FirstRow || iy >= rows.EndRow) return;
        const uint32_t fx = uint32_t(x) & 255, fy = uint32_t(y) & 255;
        const uint32_t w[4] = {((256 - fx) * (256 - fy)) >> 8, (fx * (256 - fy)) >> 8, ((256 - fx) * fy) >> 8,
                               (fx * fy) >> 8};
        for (int c = 0; c < 4; ++c) {
          const int px = ix + (c & 1), py = iy + (c >> 1);
          // A share of 0 leaves the pixel as it is; the spare column and row
          // past the edges are never shown.
          if (w[c] == 0 || px >= W || py >= H || py < rows.FirstRow || py >= rows.EndRow) continue;
          blend(size_t(py - rows.FirstRow) * size_t(W) + size_t(px), uint32_t(colour), w[c]);
        }
      },
      cancel, rows.FirstLine, rows.EndLine);
}

// The first pass over a band's blends: how many colours each pixel takes
// (blends of one colour in a row are one blend) in Start, as the starts to
// be, and when asked for the lowest and highest colour of each pixel
// (UINT32_MAX and 0 where none reaches it).
struct TFanPixelCounts {
  TLargeVector<uint32_t> Start;
  TLargeVector<uint32_t> Low, High;
};
TFanPixelCounts CountFanPixelColours(const TFanPlanInputs &in, const TFanBitmapRows &rows, bool ends,
                                     const std::atomic<bool> *cancel);

// Per pixel of a band of the fan bitmap, the colours blended into it and
// each one's part: pixel p's colours are Colour[Start[p]] ..
// Colour[Start[p + 1] - 1]. A colour of the ping has its part in the
// pixel, Background what none of them takes. With the movement filter the
// previous ping's faded colours make a layer under the ping's points,
// which takes the pixel's Background part: a faded colour has its part in
// that layer, and the background keeps FadedBackground of it (1 where no
// faded colour reaches the pixel).
struct TFanPixelSums {
  TFanBitmapRows Rows;
  TLargeVector<uint32_t> Start, Colour;
  TLargeVector<float> Part, Background, FadedBackground;
};

// The second pass: the ping's points blend in turn, so a point's part is
// its share times what the later points leave of it. What the ping's
// points leave goes to the faded colours in proportion to their shares
// (their sum counted as at least a whole point), the background keeping
// the rest. counts: Start of the first pass.
TFanPixelSums FanPixelSums(const TFanPlanInputs &in, const TFanBitmapRows &rows, TLargeVector<uint32_t> &&counts,
                           const std::atomic<bool> *cancel);

// How many threads a plan's rows are assembled on: the drawing thread keeps
// a core and one more is left to the rest of the machine (the threads take
// the plan's thread's lowered priority).
int FanPlanThreads();

// Rows first .. end - 1 split among the assemblers, each part on a thread
// of its own (the first on the caller's), each into a chunk appended to
// chunks, in order. An assembler has Rows(first, end, chunk) and Done().
// False when a thread could not be started (the threads already running
// finish and are joined, and the part is left undone) or an assembler is
// not done (out of memory, cancelled, colours too far apart).
template <typename Assembler, typename Chunk>
bool AssembleFanRows(std::vector<Assembler> &assemblers, int first, int end, std::vector<Chunk> &chunks) {
  const int parts = std::min(int(assemblers.size()), end - first);
  if (parts <= 0) return true;
  const int share = (end - first + parts - 1) / parts;
  const size_t firstChunk = chunks.size();
  chunks.resize(firstChunk + size_t(parts));
  auto run = [&](int t) {
    assemblers[size_t(t)].Rows(std::min(end, first + t * share), std::min(end, first + (t + 1) * share),
                               chunks[firstChunk + size_t(t)]);
  };
  std::vector<std::thread> workers;
  bool started = true;
  try {
    for (int t = 1; t < parts; ++t) workers.emplace_back(run, t);
  } catch (...) {
    started = false;
  }
  if (started) run(0);
  for (std::thread &w : workers) w.join();
  return started && std::all_of(assemblers.begin(), assemblers.end(), [](const Assembler &a) { return a.Done(); });
}
