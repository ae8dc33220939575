#include "sonar/fan/MultibeamFanRectComposite.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>
#if defined(DROSNA_FAN_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A rectangle larger than any screen is not worth the sums (the fan is then
// drawn through its bitmap).
constexpr int64_t kRectMaxTargetPixels = int64_t(16) << 20;

// The sums of this many bitmap pixels are worked out at a time.
constexpr int64_t kRectBandPixels = int64_t(1) << 17;

// Pixels drawn together: a ping then costs a pass over each group's
// colours, and the fewer groups the fewer turns the processor mispredicts.
constexpr size_t kRectLanes = TFanRectComposite::kLanes;

// Colours of a share too small to move a pixel by a tenth of a level cost
// as much a ping as the others: they go, and the rest take their part.
constexpr double kRectNegligible = 1.0 / 2048;

struct TRectTerm {
  uint32_t Colour;
  double Share;
};

// Whole weights adding up to kWhole in proportion to the shares, largest
// remainders first; shares that come to nothing are dropped. Keeps its
// buffers from one pixel to the next.
class TRectQuantiser {
public:
  void operator()(std::vector<TRectTerm> &terms, std::vector<std::pair<uint32_t, uint8_t>> &out) {
    out.clear();
    if (terms.size() > size_t(TFanRectComposite::kMaxTerms)) {
      std::nth_element(terms.begin(), terms.begin() + TFanRectComposite::kMaxTerms, terms.end(),
                       [](const TRectTerm &a, const TRectTerm &b) { return a.Share > b.Share; });
      terms.resize(size_t(TFanRectComposite::kMaxTerms));
    }
    double total = 0, largest = 0;
    for (const TRectTerm &t : terms) {
      total += t.Share;
      largest = std::max(largest, t.Share);
    }
    if (total <= 0) return;
    // However many colours share a pixel, the largest stays.
    const double cut = std::min(total * kRectNegligible, largest);
    std::erase_if(terms, [&](const TRectTerm &t) { return t.Share < cut; });
    total = 0;
    for (const TRectTerm &t : terms) total += t.Share;
    parts_.resize(terms.size());
    int given = 0;
    out.resize(terms.size());
    for (size_t i = 0; i < terms.size(); ++i) {
      const double q = terms[i].Share * TFanRectComposite::kWhole / total;
      const int whole = int(q);
      out[i] = {terms[i].Colour, uint8_t(whole)};
      parts_[i] = {q - whole, i};
      given += whole;
    }
    // Fewer units are missing than there are terms.
    const size_t missing = std::min(size_t(std::max(TFanRectComposite::kWhole - given, 0)), parts_.size());
    if (missing > 0) {
      auto larger = [](const TPart &a, const TPart &b) { return a.Remainder > b.Remainder; };
      if (missing < parts_.size())
        std::nth_element(parts_.begin(), parts_.begin() + ptrdiff_t(missing - 1), parts_.end(), larger);
      for (size_t i = 0; i < missing; ++i) ++out[parts_[i].At].second;
    }
    std::erase_if(out, [](const auto &t) { return t.second == 0; });
  }

private:
  struct TPart {
    double Remainder;
    size_t At;
  };
  std::vector<TPart> parts_;
};

// Rows FirstRow .. EndRow - 1 of the fan bitmap, and the lines whose blends
// can reach them: the composition works its sums out a band of rows at a
// time, so that the sums of the whole bitmap are never held at once.
struct TRectBitmapRows {
  int FirstRow = 0, EndRow = 0;
  int FirstLine = 0, EndLine = 0;
  size_t Pixels(int width) const { return size_t(EndRow - FirstRow) * size_t(width); }
};

// Per pixel of a band of the fan bitmap, the colours blended into it and
// each one's part in the final pixel; the background keeps what none of
// them takes.
struct TRectPixelSums {
  TRectBitmapRows Rows;
  // Pixel p's colours are Colour[Start[p]] .. Colour[Start[p + 1] - 1].
  TLargeVector<uint32_t> Start, Colour;
  TLargeVector<float> Part, Background;
};

// Calls blend(pixel, colour, share) for every blend of the ping into the
// band's rows of the bitmap (pixel counted from the band's first row), in
// the picture's order (so a pixel's colours come in rising order); share in
// 1/256, never 0.
template <typename Blend>
void RectForEachFanBlend(const TFanPlanInputs &in, const TRectBitmapRows &rows, const std::atomic<bool> *cancel,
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
// (blends of one colour in a row are one blend), and its first and last
// colour (only when asked for).
struct TRectPixelCounts {
  TLargeVector<uint32_t> Start; // the counts, made into the starts later
  TLargeVector<uint32_t> First, Last;
};
TRectPixelCounts RectCountPixelColours(const TFanPlanInputs &in, const TRectBitmapRows &rows, bool ends,
                               const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TRectPixelCounts counts;
  counts.Start.assign(pixels + 1, 0);
  if (ends) counts.First.assign(pixels, UINT32_MAX);
  // The last colour is needed to merge a pixel's blends of one colour.
  counts.Last.assign(pixels, UINT32_MAX);
  RectForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t) {
    uint32_t &last = counts.Last[p];
    if (last == colour) return;
    if (ends && last == UINT32_MAX) counts.First[p] = colour;
    last = colour;
    ++counts.Start[p + 1];
  });
  return counts;
}

using TRectTap = TFanTap;

// Whether the colours of every group of rectangle rows y0 .. y1 - 1 lie
// close enough together for 16-bit offsets, from the first and last colour
// of each bitmap pixel their taps read (counted over the band of rows the
// taps read): known after a first count of the blends, before any share is
// worked out.
bool RectOffsetsFit(const TRectPixelCounts &counts, const TRectBitmapRows &rows, int bitmapWidth, const std::vector<TRectTap> &across,
                const std::vector<TRectTap> &down, int y0, int y1) {
  const int fw = int(across.size());
  for (int y = y0; y < y1; ++y) {
    const TRectTap &ty = down[size_t(y)];
    for (int x0 = 0; x0 < fw; x0 += int(kRectLanes)) {
      uint32_t low = UINT32_MAX, high = 0;
      auto read = [&](int sx, int sy) {
        const size_t p = size_t(sy - rows.FirstRow) * size_t(bitmapWidth) + size_t(sx);
        if (counts.First[p] == UINT32_MAX) return; // the background alone
        low = std::min(low, counts.First[p]);
        high = std::max(high, counts.Last[p]);
      };
      for (int x = x0; x < std::min(fw, x0 + int(kRectLanes)); ++x) {
        const TRectTap &tx = across[size_t(x)];
        // Taps of no weight read nothing.
        read(tx.A, ty.A);
        if (tx.F > 0) read(tx.B, ty.A);
        if (ty.F > 0) {
          read(tx.A, ty.B);
          if (tx.F > 0) read(tx.B, ty.B);
        }
      }
      if (low <= high && high - low > UINT16_MAX) return false;
    }
  }
  return true;
}

// The second pass: each pixel's colours of the band with their parts.
TRectPixelSums RectPixelSums(const TFanPlanInputs &in, const TRectBitmapRows &rows, TLargeVector<uint32_t> &&counts,
                     const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TRectPixelSums sums;
  sums.Rows = rows;
  TLargeVector<uint32_t> &start = sums.Start;
  start = std::move(counts);
  for (size_t p = 0; p < pixels; ++p) start[p + 1] += start[p];
  sums.Colour.resize(start[pixels]);
  sums.Part.resize(start[pixels]);
  {
    TLargeVector<uint32_t> end(start.begin(), start.end() - 1);
    RectForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t w) {
      const float a = float(w) / 256.0f;
      uint32_t &e = end[p];
      if (e > start[p] && sums.Colour[e - 1] == colour) {
        float &share = sums.Part[e - 1];
        share = share + a - share * a;
        return;
      }
      sums.Colour[e] = colour;
      sums.Part[e] = a;
      ++e;
    });
  }
  if (cancel && cancel->load()) return sums;
  // Each blend's part: its share times what the later blends leave of it.
  sums.Background.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    float left = 1;
    for (size_t i = start[p + 1]; i-- > start[p];) {
      const float a = sums.Part[i];
      sums.Part[i] = a * left;
      left *= 1 - a;
    }
    sums.Background[p] = left;
  }
  return sums;
}

// The exact shares of a pixel in whole parts of kRectExactWhole, largest
// remainders first, so that they add up to it exactly; the colours' sums
// of products then stay within 32 bits and a pair of colours takes one
// multiply-add of 16-bit lanes.
constexpr int kRectExactWhole = TFanRectComposite::kExactWhole;

// The groups of a band of the rectangle's rows, laid out as TFanRectComposite
// keeps them.
class TRectRowAssembler {
public:
  struct TContext {
    const TRectPixelSums &Sums; // of the band's bitmap rows
    const std::vector<TRectTap> &Across, &Down;
    int BitmapWidth, Width;
    uint32_t Background; // stands for the background among the colours
    const std::atomic<bool> *Cancel;
  };
  TRectRowAssembler() : slotOf_(kSlots + 1, -1) {}
  // The band being worked out.
  void Use(const TContext &context) { c_ = &context; }

  // False when a group's colours lay too far apart for their offsets,
  // memory ran out or the plan was cancelled.
  bool Done() const { return done_; }

  // Rows y0 .. y1 - 1 of the rectangle into a chunk of the composition.
  void Rows(int y0, int y1, TFanRectComposite::TChunk &chunk) {
    chunk.FirstRow = y0;
    chunk.Rows = std::max(y1 - y0, 0);
    try {
      for (int y = y0; y < y1 && done_; ++y) {
        if (c_->Cancel && c_->Cancel->load(std::memory_order_relaxed))
          done_ = false;
        else
          Row(y, c_->Down[size_t(y)]);
      }
      // The rows are made in the assembler's own lists, which keep their
      // room from one band to the next, and the chunk takes just what they
      // hold (the plan is kept for as long as its geometry).
      auto take = [](auto &to, auto &from) {
        to.assign(from.begin(), from.end());
        from.clear();
      };
      take(chunk.Base, out_->Base);
      take(chunk.Count, out_->Count);
      take(chunk.Backdrop, out_->Backdrop);
      take(chunk.Offset, out_->Offset);
      take(chunk.Weight, out_->Weight);
      take(chunk.Exact, out_->Exact);
      take(chunk.ExactOffset, out_->ExactOffset);
      take(chunk.ExactShare, out_->ExactShare);
    } catch (...) {
      done_ = false;
    }
  }

private:
  // A colour's place in the list being made (-1: not in it). The colours
  // of a group lie within 16 bits of each other (the first count of the
  // blends made sure), so that their low 17 bits tell them apart; the
  // background has a place of its own.
  static constexpr size_t kSlots = size_t(1) << 17;
  int32_t &Slot(uint32_t colour) { return slotOf_[colour == c_->Background ? kSlots : size_t(colour) & (kSlots - 1)]; }

  void Row(int y, const TRectTap &ty) {
    const size_t groupsPerRow = (size_t(c_->Width) + kRectLanes - 1) / kRectLanes;
    for (size_t g = 0; g < groupsPerRow; ++g) {
      uint64_t backdrop = 0; // the background's weight in each pixel
      uint32_t low = UINT32_MAX, high = 0;
      for (size_t lane = 0; lane < kRectLanes; ++lane) {
        group_[lane].clear();
        const size_t x = g * kRectLanes + lane;
        if (x >= size_t(c_->Width)) continue;
        if (!Pixel(c_->Across[x], ty, group_[lane])) {
          backdrop |= uint64_t(TFanRectComposite::kWhole) << (8 * lane); // background alone
          continue;
        }
        if (exact_) {
          // Worked out from its shares after the groups: its whole weights
          // are of no use.
          Exact(int32_t(x), y);
          group_[lane].clear();
          continue;
        }
        std::erase_if(group_[lane], [&](const auto &t) {
          if (t.first != c_->Background) return false;
          backdrop |= uint64_t(t.second) << (8 * lane);
          return true;
        });
        for (const auto &t : group_[lane]) {
          low = std::min(low, t.first);
          high = std::max(high, t.first);
        }
      }
      // The group's colours, each with its weight in each pixel, as offsets
      // from the first of them.
      if (low <= high && high - low > UINT16_MAX) {
        done_ = false;
        return;
      }
      auto &Offset = out_->Offset;
      auto &Weight = out_->Weight;
      const size_t first = Offset.size();
      for (size_t lane = 0; lane < kRectLanes; ++lane)
        for (const auto &[colour, weight] : group_[lane]) {
          int32_t &slot = Slot(colour);
          if (slot < 0) {
            slot = int32_t(Offset.size() - first);
            Offset.push_back(uint16_t(colour - low));
            Weight.push_back(0);
          }
          Weight[first + size_t(slot)] |= uint64_t(weight) << (8 * lane);
        }
      for (size_t i = first; i < Offset.size(); ++i) Slot(low + Offset[i]) = -1;
      out_->Base.push_back(low <= high ? low : 0);
      out_->Count.push_back(uint16_t(Offset.size() - first));
      out_->Backdrop.push_back(backdrop);
    }
  }

  // The pixel at x, y from its shares (in scratch_, adding up to one): in
  // whole parts of kRectExactWhole, largest remainders first, those that come to
  // nothing dropped; its colours as offsets from the lowest of them (the
  // first count of the blends found them within 16 bits of each other).
  void Exact(int32_t x, int32_t y) {
    TFanRectComposite::TChunk &chunk = *out_;
    TFanRectComposite::TExactPixel pixel{uint16_t(x), uint16_t(y), uint32_t(chunk.ExactShare.size()), UINT32_MAX, 0, 0};
    parts_.clear();
    int given = 0;
    for (size_t i = 0; i < scratch_.size(); ++i) {
      const double q = scratch_[i].Share * kRectExactWhole;
      const int whole = int(q);
      parts_.push_back({q - whole, i, whole});
      given += whole;
    }
    const size_t missing = std::min(size_t(std::max(kRectExactWhole - given, 0)), parts_.size());
    if (missing > 0 && missing < parts_.size())
      std::nth_element(parts_.begin(), parts_.begin() + ptrdiff_t(missing - 1), parts_.end(),
                       [](const TExactPart &a, const TExactPart &b) { return a.Remainder > b.Remainder; });
    for (size_t i = 0; i < missing; ++i) ++parts_[i].Whole;
    for (const TExactPart &part : parts_) {
      const uint32_t colour = scratch_[part.At].Colour;
      if (part.Whole > 0 && colour != c_->Background) pixel.Base = std::min(pixel.Base, colour);
    }
    for (const TExactPart &part : parts_) {
      if (part.Whole <= 0) continue;
      const uint32_t colour = scratch_[part.At].Colour;
      if (colour == c_->Background) {
        pixel.Background = uint16_t(part.Whole);
        continue;
      }
      if (colour - pixel.Base > UINT16_MAX) throw std::length_error("exact pixel colours too far apart");
      chunk.ExactOffset.push_back(uint16_t(colour - pixel.Base));
      chunk.ExactShare.push_back(uint16_t(part.Whole));
    }
    // At most kRectExactWhole colours have a share.
    pixel.Count = uint16_t(chunk.ExactShare.size() - pixel.First);
    if (pixel.Base == UINT32_MAX) pixel.Base = 0;
    chunk.Exact.push_back(pixel);
  }

  // The colours of the pixel the taps give, with their whole weights;
  // false when only the background reaches it.
  bool Pixel(const TRectTap &tx, const TRectTap &ty, std::vector<std::pair<uint32_t, uint8_t>> &out) {
    const TRectPixelSums &sums = c_->Sums;
    const int firstRow = sums.Rows.FirstRow;
    auto reached = [&](int sx, int sy) {
      const size_t p = size_t(sy - firstRow) * size_t(c_->BitmapWidth) + size_t(sx);
      return sums.Start[p + 1] > sums.Start[p];
    };
    if (!reached(tx.A, ty.A) && !reached(tx.B, ty.A) && !reached(tx.A, ty.B) && !reached(tx.B, ty.B)) return false;
    terms_.clear();
    auto add = [&](uint32_t colour, double share) {
      if (share <= 0) return;
      int32_t &slot = Slot(colour);
      if (slot < 0) {
        slot = int32_t(terms_.size());
        terms_.push_back({colour, share});
      } else {
        terms_[size_t(slot)].Share += share;
      }
    };
    auto source = [&](int sx, int sy, double w) {
      if (w <= 0) return;
      const size_t p = size_t(sy - firstRow) * size_t(c_->BitmapWidth) + size_t(sx);
      add(c_->Background, w * sums.Background[p]);
      for (size_t i = sums.Start[p]; i < sums.Start[p + 1]; ++i) add(sums.Colour[i], w * sums.Part[i]);
    };
    source(tx.A, ty.A, (1 - tx.F) * (1 - ty.F));
    source(tx.B, ty.A, tx.F * (1 - ty.F));
    source(tx.A, ty.B, (1 - tx.F) * ty.F);
    source(tx.B, ty.B, tx.F * ty.F);
    // The whole weights may move the pixel by as many levels as the
    // weights they add up over the shares (the colours that gain, at full
    // level, the others at none). A pixel where that passes a level, which
    // only very many colours meeting (about the apex) bring about, keeps its
    // shares and is worked out exactly after the groups.
    scratch_.assign(terms_.begin(), terms_.end());
    for (size_t i = 0; i < scratch_.size(); ++i) Slot(scratch_[i].Colour) = int32_t(i);
    double total = 0;
    for (const TRectTerm &t : scratch_) total += t.Share;
    quantise_(terms_, out);
    double gained = 0;
    for (const auto &[colour, weight] : out)
      gained += std::max(0.0, weight - scratch_[size_t(Slot(colour))].Share * TFanRectComposite::kWhole / total);
    for (const TRectTerm &t : scratch_) Slot(t.Colour) = -1;
    exact_ = gained > 1.0;
    if (exact_)
      for (TRectTerm &t : scratch_) t.Share /= total;
    return true;
  }

  struct TExactPart {
    double Remainder;
    size_t At;
    int Whole;
  };

  const TContext *c_ = nullptr;
  TFanRectComposite::TChunk work_;
  TFanRectComposite::TChunk *const out_ = &work_;
  bool done_ = true;
  std::vector<int32_t> slotOf_; // see Slot
  std::vector<TExactPart> parts_;
  std::vector<TRectTerm> terms_, scratch_;
  bool exact_ = false; // the last pixel is worked out exactly (its shares in scratch_)
  TRectQuantiser quantise_;
  std::array<std::vector<std::pair<uint32_t, uint8_t>>, kRectLanes> group_;
};

} // namespace

std::shared_ptr<const TFanRectComposite> TFanRectComposite::Build(const TFanPlanInputs &in, const std::atomic<bool> *cancel) {
  const int W = in.Width, H = in.Height;
  const int fw = in.Target.width(), fh = in.Target.height();
  if (in.Zoom || in.Filter || !in.Points || W <= 0 || H <= 0 || fw <= 0 || fh <= 0 ||
      int64_t(fw) * fh > kRectMaxTargetPixels || fw > kMaxSide || fh > kMaxSide ||
      in.Points->size() < size_t(in.Lines) * size_t(in.Columns))
    return nullptr;
  const size_t colourCount = size_t(in.Lines) * size_t(in.FrameStride);
  const auto background = uint32_t(colourCount); // stands for the background among the colours
  // The rectangle's pixels: the bitmap resampled bilinearly, pixel centres
  // onto pixel centres, clamped at its edges.
  const std::vector<TRectTap> across = FanTaps(fw, W), down = FanTaps(fh, H);

  // The sums are worked out a band of the rectangle's rows at a time, from
  // the bitmap rows its taps read and the lines that reach them, so that
  // only a band's sums are held at once: bands of some kRectBandPixels bitmap
  // pixels. A line's points lie between the table points of its columns.
  std::vector<std::pair<int, int>> lineRows(size_t(std::max(in.Lines, 0)));
  for (int r = 0; r < in.Lines; ++r) {
    const TFanPlanInputs::TPoint *row = in.Points->data() + size_t(r) * size_t(in.Columns);
    int low = INT_MAX, high = INT_MIN;
    for (int k = 0; k < in.Columns; ++k) {
      low = std::min(low, row[k].Y >> 8);
      high = std::max(high, (row[k].Y >> 8) + 1);
    }
    lineRows[size_t(r)] = {low, high};
  }
  const int bandRows = std::max(1, int(std::min<int64_t>(fh, kRectBandPixels / std::max<int64_t>(1, W) * fh / H)));
  struct TBand {
    int First, End; // rectangle rows
    TRectBitmapRows Rows;
  };
  std::vector<TBand> bands;
  for (int y0 = 0; y0 < fh; y0 += bandRows) {
    TBand band{y0, std::min(fh, y0 + bandRows), {}};
    band.Rows.FirstRow = down[size_t(band.First)].A;
    band.Rows.EndRow = down[size_t(band.End - 1)].B + 1;
    band.Rows.FirstLine = in.Lines;
    for (int r = 0; r < in.Lines; ++r) {
      const auto [low, high] = lineRows[size_t(r)];
      if (high < band.Rows.FirstRow || low >= band.Rows.EndRow) continue;
      band.Rows.FirstLine = std::min(band.Rows.FirstLine, r);
      band.Rows.EndLine = r + 1;
    }
    if (band.Rows.EndLine <= band.Rows.FirstLine) band.Rows.FirstLine = band.Rows.EndLine = 0;
    bands.push_back(band);
  }

  // A rectangle whose groups would take colours too far apart is drawn
  // through the bitmap: found from a first count of each band's blends,
  // before any share is worked out.
  for (const TBand &band : bands) {
    const TRectPixelCounts counts = RectCountPixelColours(in, band.Rows, true, cancel);
    if ((cancel && cancel->load()) || !RectOffsetsFit(counts, band.Rows, W, across, down, band.First, band.End))
      return nullptr;
  }

  auto out = std::make_shared<TFanRectComposite>();
  out->width_ = fw;
  out->height_ = fh;
  // Each band's rows worked out side by side, each part on its own thread;
  // the drawing thread keeps a core and one more is left to the rest of the
  // machine. The threads take the plan's thread's lowered priority.
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 8);
  std::vector<TRectRowAssembler> assemblers(static_cast<size_t>(threads));
  for (const TBand &band : bands) {
    TRectPixelCounts counts = RectCountPixelColours(in, band.Rows, false, cancel);
    counts.Last = {};
    const TRectPixelSums sums = RectPixelSums(in, band.Rows, std::move(counts.Start), cancel);
    if (cancel && cancel->load()) return nullptr;
    const TRectRowAssembler::TContext context{sums, across, down, W, fw, background, cancel};
    const int rows = band.End - band.First;
    const int parts = std::min(threads, rows);
    const int share = (rows + parts - 1) / parts;
    const size_t firstChunk = out->chunks_.size();
    out->chunks_.resize(firstChunk + size_t(parts));
    for (TRectRowAssembler &assembler : assemblers) assembler.Use(context);
    // A thread that cannot be started leaves its part undone: the threads
    // already running finish and are joined, and the fan is drawn through
    // its bitmap.
    std::vector<std::thread> workers;
    bool started = true;
    auto run = [&, first = band.First, end = band.End](int t) {
      assemblers[size_t(t)].Rows(std::min(end, first + t * share), std::min(end, first + (t + 1) * share),
                                 out->chunks_[firstChunk + size_t(t)]);
    };
    try {
      for (int t = 1; t < parts; ++t) workers.emplace_back(run, t);
    } catch (...) {
      started = false;
    }
    if (started) run(0);
    for (std::thread &w : workers) w.join();
    if (!started) return nullptr;
    for (const TRectRowAssembler &assembler : assemblers)
      if (!assembler.Done()) return nullptr; // out of memory or cancelled: drawn through the bitmap
  }
  return out;
}

namespace {

// A group of pixels that only the background reaches.
constexpr uint64_t kRectAllBackground = ~uint64_t(0);

// The level of a channel's sum of products: sum / 255, rounded.
inline uint32_t RectLevel(uint32_t sum) {
  const uint32_t t = sum + 128;
  return (t + (t >> 8)) >> 8;
}

#if defined(DROSNA_FAN_AVX2)
// A colour's channels in 16-bit lanes, for all the group's pixels: blue and
// red in one register, green and alpha in the other.
__attribute__((target("avx2"))) inline void RectSplitColour(QRgb c, __m256i &blueRed, __m256i &greenAlpha) {
  const __m256i all = _mm256_set1_epi32(int(c));
  blueRed = _mm256_and_si256(all, _mm256_set1_epi32(0x00FF00FF));
  greenAlpha = _mm256_srli_epi16(all, 8);
}

// The group's eight weight bytes, each into both 16-bit lanes of its pixel
// (pixels 0-3 in the lower half, 4-7 in the upper).
__attribute__((target("avx2"))) inline __m256i RectWeights(uint64_t w) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4, -1, 5, -1,
                                          5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
  return _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(w)), spread);
}

// RectLevel() of each 16-bit sum.
__attribute__((target("avx2"))) inline __m256i RectLevels(__m256i sum) {
  const __m256i t = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) void RectRunAvx2(int width, int height, const uint32_t *base, const uint16_t *count,
                                             const uint64_t *backdrop, const uint16_t *offset, const uint64_t *weight,
                                             const QRgb *colours, QRgb background, uint32_t *out,
                                             std::ptrdiff_t stride) {
  __m256i backBlueRed, backGreenAlpha;
  RectSplitColour(background, backBlueRed, backGreenAlpha);
  const __m256i plain = _mm256_set1_epi32(int(background));
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  for (int y = 0; y < height; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    for (int x = 0; x < width; x += int(kRectLanes)) {
      const int n = std::min(int(kRectLanes), width - x);
      const int s = *count++;
      const uint64_t b = *backdrop++;
      const QRgb *near = colours + *base++;
      __m256i pixels = plain;
      if (s > 0 || b != kRectAllBackground) {
        const __m256i bw = RectWeights(b);
        __m256i blueRed = _mm256_mullo_epi16(backBlueRed, bw);
        __m256i greenAlpha = _mm256_mullo_epi16(backGreenAlpha, bw);
        for (int t = 0; t < s; ++t) {
          __m256i cBlueRed, cGreenAlpha;
          RectSplitColour(near[*offset++], cBlueRed, cGreenAlpha);
          const __m256i w = RectWeights(*weight++);
          blueRed = _mm256_add_epi16(blueRed, _mm256_mullo_epi16(cBlueRed, w));
          greenAlpha = _mm256_add_epi16(greenAlpha, _mm256_mullo_epi16(cGreenAlpha, w));
        }
        // The fan is opaque.
        pixels = _mm256_or_si256(_mm256_or_si256(RectLevels(blueRed), _mm256_slli_epi16(RectLevels(greenAlpha), 8)), opaque);
      }
      if (n == int(kRectLanes))
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + x), pixels);
      else
        std::memcpy(row + x, &pixels, size_t(n) * sizeof(uint32_t));
    }
  }
}

#endif

void RectRunPlain(int width, int height, const uint32_t *base, const uint16_t *count, const uint64_t *backdrop,
              const uint16_t *offset, const uint64_t *weight, const QRgb *colours, QRgb background, uint32_t *out,
              std::ptrdiff_t stride) {
  auto add = [](uint32_t(&sum)[kRectLanes][4], QRgb c, uint64_t w) {
    for (size_t lane = 0; lane < kRectLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch) sum[lane][ch] += ((c >> (8 * ch)) & 0xFF) * uint32_t((w >> (8 * lane)) & 0xFF);
  };
  for (int y = 0; y < height; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    for (int x = 0; x < width; x += int(kRectLanes)) {
      const int n = std::min(int(kRectLanes), width - x);
      const int s = *count++;
      const uint64_t b = *backdrop++;
      const QRgb *near = colours + *base++;
      uint32_t sum[kRectLanes][4] = {};
      add(sum, background, b);
      for (int t = 0; t < s; ++t) add(sum, near[*offset++], *weight++);
      for (int lane = 0; lane < n; ++lane) {
        if (s == 0 && b == kRectAllBackground) {
          row[x + lane] = background;
          continue;
        }
        uint32_t p = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) p |= RectLevel(sum[lane][ch]) << (8 * ch);
        row[x + lane] = p;
      }
    }
  }
}

#if defined(DROSNA_FAN_AVX2)
// Two colours' channels interleaved in bytes (a's blue, b's blue, a's
// green, ...).
inline __m128i RectExactPair(QRgb a, QRgb b) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
}
// A pair's channels times their shares, added into the channels' sums.
__attribute__((target("avx2"))) inline __m128i RectExactAdd(__m128i sums, QRgb a, QRgb b, uint32_t sa, uint32_t sb) {
  const __m128i lanes = _mm_cvtepu8_epi16(RectExactPair(a, b));
  return _mm_add_epi32(sums, _mm_madd_epi16(lanes, _mm_set1_epi32(int(sa | sb << 16))));
}

// Exact pixels four colours at a time: two pairs side by side in the
// halves of one register. Whole numbers: the same sums as RunExact's.
__attribute__((target("avx2"))) void RectRunExactAvx2(const TFanRectComposite::TChunk &chunk, const QRgb *colours,
                                                      QRgb background, uint32_t *out, std::ptrdiff_t stride) {
  const uint16_t *offsets = chunk.ExactOffset.data();
  const uint16_t *shares = chunk.ExactShare.data();
  for (const TFanRectComposite::TExactPixel &p : chunk.Exact) {
    const QRgb *near = colours + p.Base;
    const uint16_t *offset = offsets + p.First, *share = shares + p.First;
    __m256i sum = _mm256_setzero_si256();
    uint32_t i = 0;
    for (; i + 4 <= p.Count; i += 4) {
      const __m128i ab = RectExactPair(near[offset[i]], near[offset[i + 1]]);
      const __m128i cd = RectExactPair(near[offset[i + 2]], near[offset[i + 3]]);
      uint32_t s01, s23;
      std::memcpy(&s01, share + i, sizeof s01);
      std::memcpy(&s23, share + i + 2, sizeof s23);
      const __m256i w = _mm256_set_m128i(_mm_set1_epi32(int(s23)), _mm_set1_epi32(int(s01)));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(ab, cd)), w));
    }
    // The rest and the background a pair at a time.
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    for (; i + 2 <= p.Count; i += 2)
      total = RectExactAdd(total, near[offset[i]], near[offset[i + 1]], share[i], share[i + 1]);
    if (i < p.Count) total = RectExactAdd(total, near[offset[i]], 0, share[i], 0);
    total = RectExactAdd(total, background, 0, p.Background, 0);
    alignas(16) int32_t channels[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(channels), total);
    uint32_t pixel = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch)
      pixel |= uint32_t(std::min((channels[ch] + TFanRectComposite::kExactWhole / 2) / TFanRectComposite::kExactWhole,
                                 255))
               << (8 * ch);
    out[std::ptrdiff_t(p.Y) * stride + p.X] = pixel;
  }
}
#endif

} // namespace

void TFanRectComposite::Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const {
  for (const TChunk &c : chunks_) {
    uint32_t *rows = out + std::ptrdiff_t(c.FirstRow) * stride;
#if defined(DROSNA_FAN_AVX2)
    if (FanUsesAvx2())
      RectRunAvx2(width_, c.Rows, c.Base.data(), c.Count.data(), c.Backdrop.data(), c.Offset.data(), c.Weight.data(),
              colours, background, rows, stride);
    else
#endif
      RectRunPlain(width_, c.Rows, c.Base.data(), c.Count.data(), c.Backdrop.data(), c.Offset.data(), c.Weight.data(),
               colours, background, rows, stride);
#if defined(DROSNA_FAN_AVX2)
    if (FanUsesAvx2()) {
      RectRunExactAvx2(c, colours, background, out, stride);
      continue;
    }
#endif
    RunExact(c, colours, background, out, stride);
  }
}

size_t TFanRectComposite::Bytes() const {
  size_t bytes = sizeof(*this) + chunks_.capacity() * sizeof(TChunk);
  for (const TChunk &c : chunks_)
    bytes += c.Base.capacity() * sizeof(uint32_t) + c.Count.capacity() * sizeof(uint16_t) +
             c.Backdrop.capacity() * sizeof(uint64_t) + c.Offset.capacity() * sizeof(uint16_t) +
             c.Weight.capacity() * sizeof(uint64_t) + c.Exact.capacity() * sizeof(TExactPixel) +
             (c.ExactOffset.capacity() + c.ExactShare.capacity()) * sizeof(uint16_t);
  return bytes;
}

void TFanRectComposite::RunExact(const TChunk &chunk, const QRgb *colours, QRgb background, uint32_t *out,
                             std::ptrdiff_t stride) {
  // Each channel's sum of colour x share in whole numbers (at most 255 x
  // kRectExactWhole), rounded once to the level: the same on every processor.
  auto finish = [&](const TExactPixel &p, const int32_t(&sum)[4]) {
    uint32_t pixel = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch)
      pixel |= uint32_t(std::min((sum[ch] + kRectExactWhole / 2) / kRectExactWhole, 255)) << (8 * ch);
    out[std::ptrdiff_t(p.Y) * stride + p.X] = pixel;
  };
  const uint16_t *offsets = chunk.ExactOffset.data();
  const uint16_t *shares = chunk.ExactShare.data();
#if defined(__SSE2__)
  // Two colours at a time: their channels interleaved in 16-bit lanes, each
  // pair multiplied by the pair of shares and added in one step.
  const __m128i zero = _mm_setzero_si128();
  auto pair = [&](QRgb a, QRgb b, uint32_t sa, uint32_t sb) {
    const __m128i lanes =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), zero);
    return _mm_madd_epi16(lanes, _mm_set1_epi32(int(sa | sb << 16)));
  };
  for (const TExactPixel &p : chunk.Exact) {
    const QRgb *near = colours + p.Base;
    const uint16_t *offset = offsets + p.First, *share = shares + p.First;
    __m128i sum = pair(background, 0, p.Background, 0);
    uint32_t i = 0;
    for (; i + 2 <= p.Count; i += 2)
      sum = _mm_add_epi32(sum, pair(near[offset[i]], near[offset[i + 1]], share[i], share[i + 1]));
    if (i < p.Count) sum = _mm_add_epi32(sum, pair(near[offset[i]], 0, share[i], 0));
    alignas(16) int32_t channels[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(channels), sum);
    finish(p, channels);
  }
#else
  for (const TExactPixel &p : chunk.Exact) {
    int32_t channels[4];
    for (int ch = 0; ch < 4; ++ch) channels[ch] = int32_t((background >> (8 * ch)) & 0xFF) * p.Background;
    for (uint32_t i = p.First; i < p.First + p.Count; ++i) {
      const QRgb c = colours[p.Base + offsets[i]];
      for (int ch = 0; ch < 4; ++ch) channels[ch] += int32_t((c >> (8 * ch)) & 0xFF) * shares[i];
    }
    finish(p, channels);
  }
#endif
}
