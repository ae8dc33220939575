#include "sonar/fan/MultibeamFanRectComposite.h"
#include "sonar/fan/MultibeamFanSums.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>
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

constexpr size_t kRectLanes = TFanRectComposite::kLanes;
constexpr int kRectWhole = TFanRectComposite::kWhole;

// A group of pixels that only the background reaches: kWhole in every lane.
constexpr uint64_t kRectAllBackground = uint64_t(kRectWhole) * 0x0001000100010001ull;

// A colour's channel (0..255) times a weight, in 1/256 of a level and
// rounded, as the 16-bit lanes take it: (c x 128 x w / 32768), rounded.
inline uint32_t RectProduct(uint32_t c, uint32_t w) { return (c * 128 * w + 16384) >> 15; }
// The level of a channel's sum of products, rounded once.
inline uint32_t RectLevel(uint32_t sum) { return std::min<uint32_t>((sum + 64) >> 7, 255); }

// Whether the colours of every group of rectangle rows y0 .. y1 - 1 lie
// close enough together for 16-bit offsets, from the lowest and highest
// colour of each bitmap pixel their taps read (counted over the band of
// rows the taps read): known after a first count of the blends, before any
// share is worked out.
bool RectOffsetsFit(const TFanPixelCounts &counts, const TFanBitmapRows &rows, int bitmapWidth,
                    const std::vector<TFanTap> &across, const std::vector<TFanTap> &down, int y0, int y1) {
  const int fw = int(across.size());
  for (int y = y0; y < y1; ++y) {
    const TFanTap &ty = down[size_t(y)];
    for (int x0 = 0; x0 < fw; x0 += int(kRectLanes)) {
      uint32_t low = UINT32_MAX, high = 0;
      auto read = [&](int sx, int sy) {
        const size_t p = size_t(sy - rows.FirstRow) * size_t(bitmapWidth) + size_t(sx);
        if (counts.Low[p] > counts.High[p]) return; // the background alone
        low = std::min(low, counts.Low[p]);
        high = std::max(high, counts.High[p]);
      };
      for (int x = x0; x < std::min(fw, x0 + int(kRectLanes)); ++x) {
        const TFanTap &tx = across[size_t(x)];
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
    const TFanPlanInputs &In;
    const TFanPixelSums &Sums; // of the band's bitmap rows
    const std::vector<TFanTap> &Across, &Down;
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
      out_->RowGroups.push_back(uint32_t(out_->Count.size()));
      take(chunk.RowGroups, out_->RowGroups);
      take(chunk.Column, out_->Column);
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

  void Row(int y, const TFanTap &ty) {
    out_->RowGroups.push_back(uint32_t(out_->Count.size()));
    TRowGroups &row = row_;
    row.Clear();
    const size_t groupsPerRow = (size_t(c_->Width) + kRectLanes - 1) / kRectLanes;
    for (size_t g = 0; g < groupsPerRow; ++g) {
      uint64_t backdrop = 0; // the background's weight in each pixel
      uint32_t low = UINT32_MAX, high = 0;
      for (size_t lane = 0; lane < kRectLanes; ++lane) {
        group_[lane].clear();
        const size_t x = g * kRectLanes + lane;
        if (x >= size_t(c_->Width) || !Pixel(c_->Across[x], ty, group_[lane])) {
          backdrop |= uint64_t(kRectWhole) << (16 * lane); // background alone
          continue;
        }
        if (exact_) {
          // Worked out from its shares after the groups: its weights here
          // are of no use.
          Exact(int32_t(x), y);
          group_[lane].clear();
          continue;
        }
        std::erase_if(group_[lane], [&](const auto &t) {
          if (t.first != c_->Background) return false;
          backdrop |= uint64_t(t.second) << (16 * lane);
          return true;
        });
        for (const auto &t : group_[lane]) {
          low = std::min(low, t.first);
          high = std::max(high, t.first);
        }
      }
      // A group of the background alone is left to the row's fill.
      if (low > high && backdrop == kRectAllBackground) continue;
      // The group's colours, each with its weight in each pixel, as offsets
      // from the first of them.
      if (low <= high && high - low > UINT16_MAX) {
        done_ = false;
        return;
      }
      const size_t first = row.Offset.size();
      for (size_t lane = 0; lane < kRectLanes; ++lane)
        for (const auto &[colour, weight] : group_[lane]) {
          int32_t &slot = Slot(colour);
          if (slot < 0) {
            slot = int32_t(row.Offset.size() - first);
            row.Offset.push_back(uint16_t(colour - low));
            row.Weight.push_back(0);
          }
          row.Weight[first + size_t(slot)] |= uint64_t(weight) << (16 * lane);
        }
      for (size_t i = first; i < row.Offset.size(); ++i) Slot(low + row.Offset[i]) = -1;
      if (row.Offset.size() - first > UINT16_MAX) {
        done_ = false;
        return;
      }
      row.Column.push_back(uint16_t(g));
      row.Base.push_back(low <= high ? low : 0);
      row.Count.push_back(uint16_t(row.Offset.size() - first));
      row.Backdrop.push_back(backdrop);
      row.Term.push_back(first);
    }
    // The row's groups in order of their number of colours.
    order_.resize(row.Count.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return row.Count[a] < row.Count[b]; });
    for (const size_t i : order_) {
      out_->Column.push_back(row.Column[i]);
      out_->Base.push_back(row.Base[i]);
      out_->Count.push_back(row.Count[i]);
      out_->Backdrop.push_back(row.Backdrop[i]);
      const auto from = ptrdiff_t(row.Term[i]), to = from + row.Count[i];
      out_->Offset.insert(out_->Offset.end(), row.Offset.begin() + from, row.Offset.begin() + to);
      out_->Weight.insert(out_->Weight.end(), row.Weight.begin() + from, row.Weight.begin() + to);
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
  bool Pixel(const TFanTap &tx, const TFanTap &ty, std::vector<std::pair<uint32_t, uint16_t>> &out) {
    const TFanPixelSums &sums = c_->Sums;
    const int firstRow = sums.Rows.FirstRow;
    auto reached = [&](int sx, int sy) {
      const size_t p = size_t(sy - firstRow) * size_t(c_->BitmapWidth) + size_t(sx);
      return sums.Start[p + 1] > sums.Start[p];
    };
    if (!reached(tx.A, ty.A) && !reached(tx.B, ty.A) && !reached(tx.A, ty.B) && !reached(tx.B, ty.B)) return false;
    terms_.clear();
    auto add = [&](uint32_t colour, double share) {
      if (!(share > 0)) return;
      int32_t &slot = Slot(colour);
      if (slot < 0) {
        slot = int32_t(terms_.size());
        terms_.push_back({colour, share});
      } else {
        terms_[size_t(slot)].Share += share;
      }
    };
    // A bitmap pixel's colours: the ping's with their parts, and with the
    // movement filter the faded colours' parts of the layer under them,
    // which takes what the ping's points leave.
    auto source = [&](int sx, int sy, double w) {
      if (w <= 0) return;
      const size_t p = size_t(sy - firstRow) * size_t(c_->BitmapWidth) + size_t(sx);
      const double left = w * double(sums.Background[p]);
      add(c_->Background, left * double(sums.FadedBackground[p]));
      for (size_t i = sums.Start[p]; i < sums.Start[p + 1]; ++i) {
        const uint32_t colour = sums.Colour[i];
        add(colour, (c_->In.IsFaded(colour) ? left : w) * double(sums.Part[i]));
      }
    };
    source(tx.A, ty.A, (1 - tx.F) * (1 - ty.F));
    source(tx.B, ty.A, tx.F * (1 - ty.F));
    source(tx.A, ty.B, (1 - tx.F) * ty.F);
    source(tx.B, ty.B, tx.F * ty.F);
    for (const TFanTerm &t : terms_) Slot(t.Colour) = -1;
    // The whole weights may move the pixel by as many levels as the weight
    // they add up over the shares, and each product's rounding by 1/256 of
    // a level. A pixel where that could pass a level, which only very many
    // colours meeting (about the apex) bring about, keeps its shares and
    // is worked out exactly after the groups.
    scratch_.assign(terms_.begin(), terms_.end());
    const double gained = quantise_(terms_, kRectWhole, size_t(TFanRectComposite::kMaxTerms), out);
    exact_ = gained + double(out.size()) / 256 > 1.0;
    if (exact_) {
      double total = 0;
      for (const TFanTerm &t : scratch_) total += t.Share;
      for (TFanTerm &t : scratch_) t.Share /= total;
    }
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
  std::vector<TFanTerm> terms_, scratch_;
  bool exact_ = false; // the last pixel is worked out exactly (its shares in scratch_)
  TFanQuantiser quantise_;
  std::array<std::vector<std::pair<uint32_t, uint16_t>>, kRectLanes> group_;
  // The groups of the row being made, before they are put in order.
  struct TRowGroups {
    std::vector<uint16_t> Column, Count, Offset;
    std::vector<uint32_t> Base;
    std::vector<size_t> Term;
    std::vector<uint64_t> Backdrop, Weight;
    void Clear() {
      Column.clear();
      Count.clear();
      Offset.clear();
      Base.clear();
      Term.clear();
      Backdrop.clear();
      Weight.clear();
    }
  } row_;
  std::vector<size_t> order_;
};

} // namespace

std::shared_ptr<const TFanRectComposite> TFanRectComposite::Build(const TFanPlanInputs &in,
                                                                  const std::atomic<bool> *cancel) {
  const int W = in.Width, H = in.Height;
  const int fw = in.Target.width(), fh = in.Target.height();
  if (in.Zoom || !in.Points || W <= 0 || H <= 0 || fw <= 0 || fh <= 0 || int64_t(fw) * fh > kRectMaxTargetPixels ||
      fw > kMaxSide || fh > kMaxSide || in.Points->size() < size_t(in.Lines) * size_t(in.Columns))
    return nullptr;
  const auto background = uint32_t(in.ColourCount()); // stands for the background among the colours
  // The rectangle's pixels: the bitmap resampled bilinearly, pixel centres
  // onto pixel centres, clamped at its edges.
  const std::vector<TFanTap> across = FanTaps(fw, W), down = FanTaps(fh, H);

  // The sums are worked out a band of the rectangle's rows at a time, from
  // the bitmap rows its taps read and the lines that reach them, so that
  // only a band's sums are held at once: bands of some kRectBandPixels bitmap
  // pixels.
  const std::vector<std::pair<int, int>> lineRows = FanLineRows(in);
  const int bandRows = std::max(1, int(std::min<int64_t>(fh, kRectBandPixels / std::max<int64_t>(1, W) * fh / H)));
  struct TBand {
    int First, End; // rectangle rows
    TFanBitmapRows Rows;
  };
  std::vector<TBand> bands;
  for (int y0 = 0; y0 < fh; y0 += bandRows) {
    const int y1 = std::min(fh, y0 + bandRows);
    bands.push_back({y0, y1, FanBandRows(lineRows, down[size_t(y0)].A, down[size_t(y1 - 1)].B + 1)});
  }

  // A rectangle whose groups would take colours too far apart is drawn
  // through the bitmap: found from a first count of each band's blends,
  // before any share is worked out.
  for (const TBand &band : bands) {
    const TFanPixelCounts counts = CountFanPixelColours(in, band.Rows, true, cancel);
    if ((cancel && cancel->load()) || !RectOffsetsFit(counts, band.Rows, W, across, down, band.First, band.End))
      return nullptr;
  }

  auto out = std::make_shared<TFanRectComposite>();
  out->width_ = fw;
  out->height_ = fh;
  // Each band's rows worked out side by side, each part on its own thread.
  std::vector<TRectRowAssembler> assemblers(static_cast<size_t>(FanPlanThreads()));
  for (const TBand &band : bands) {
    const TFanPixelSums sums =
        FanPixelSums(in, band.Rows, CountFanPixelColours(in, band.Rows, false, cancel).Start, cancel);
    if (cancel && cancel->load()) return nullptr;
    const TRectRowAssembler::TContext context{in, sums, across, down, W, fw, background, cancel};
    for (TRectRowAssembler &assembler : assemblers) assembler.Use(context);
    // Otherwise the fan is drawn through its bitmap.
    if (!AssembleFanRows(assemblers, band.First, band.End, out->chunks_)) return nullptr;
  }
  return out;
}

namespace {

#if defined(DROSNA_FAN_AVX2)
// A group of four pixels is one register, a channel a quarter: the four
// pixels' blue, then their green, red and alpha, in 16-bit lanes. A
// group's weights then fill each quarter as they are kept.

// A colour's channels x 128, each across its quarter.
__attribute__((target("avx2"))) inline __m256i RectColour(QRgb c) {
  const __m256i spread = _mm256_setr_epi8(-1, 0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 2, -1, 2, -1, 2,
                                          -1, 2, -1, 3, -1, 3, -1, 3, -1, 3);
  return _mm256_srli_epi16(_mm256_shuffle_epi8(_mm256_set1_epi32(int(c)), spread), 1);
}

// A chunk's rows: each filled with the background, then its groups.
__attribute__((target("avx2"))) void RectRunAvx2(int width, const TFanRectComposite::TChunk &chunk, const QRgb *colours,
                                                 QRgb background, uint32_t *out, std::ptrdiff_t stride) {
  const __m256i back = RectColour(background);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  const __m256i half = _mm256_set1_epi16(64);
  const __m128i pixelOrder = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const uint16_t *column = chunk.Column.data(), *count = chunk.Count.data(), *offset = chunk.Offset.data();
  const uint32_t *base = chunk.Base.data();
  const uint64_t *backdrop = chunk.Backdrop.data(), *weight = chunk.Weight.data();
  for (int y = 0; y < chunk.Rows; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    std::fill_n(row, width, background);
    const uint32_t groups = chunk.RowGroups[size_t(y) + 1] - chunk.RowGroups[size_t(y)];
    for (uint32_t g = 0; g < groups; ++g) {
      const int x = int(*column++) * int(kRectLanes);
      const int s = *count++;
      const QRgb *near = colours + *base++;
      __m256i sum = _mm256_mulhrs_epi16(back, _mm256_set1_epi64x(int64_t(*backdrop++)));
      for (int t = 0; t < s; ++t)
        sum = _mm256_add_epi16(
            sum, _mm256_mulhrs_epi16(RectColour(near[*offset++]), _mm256_set1_epi64x(int64_t(*weight++))));
      // Each channel's level, rounded once and held to 255, its bytes put
      // back in pixels; the fan is opaque.
      const __m256i levels = _mm256_srli_epi16(_mm256_add_epi16(sum, half), 7);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(levels, levels), 0x08);
      const __m128i pixels = _mm_or_si128(_mm_shuffle_epi8(_mm256_castsi256_si128(packed), pixelOrder), opaque);
      if (x + int(kRectLanes) <= width)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), pixels);
      else
        std::memcpy(row + x, &pixels, size_t(width - x) * sizeof(uint32_t));
    }
  }
}
#endif

void RectRunPlain(int width, const TFanRectComposite::TChunk &chunk, const QRgb *colours, QRgb background,
                  uint32_t *out, std::ptrdiff_t stride) {
  // As the 16-bit lanes add them (the sums stay well within 16 bits).
  auto add = [](uint32_t(&sum)[kRectLanes][4], QRgb c, uint64_t w) {
    for (size_t lane = 0; lane < kRectLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch)
        sum[lane][ch] += RectProduct((c >> (8 * ch)) & 0xFF, uint32_t((w >> (16 * lane)) & 0xFFFF));
  };
  const uint16_t *column = chunk.Column.data(), *count = chunk.Count.data(), *offset = chunk.Offset.data();
  const uint32_t *base = chunk.Base.data();
  const uint64_t *backdrop = chunk.Backdrop.data(), *weight = chunk.Weight.data();
  for (int y = 0; y < chunk.Rows; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    std::fill_n(row, width, background);
    const uint32_t groups = chunk.RowGroups[size_t(y) + 1] - chunk.RowGroups[size_t(y)];
    for (uint32_t g = 0; g < groups; ++g) {
      const int x = int(*column++) * int(kRectLanes);
      const int s = *count++;
      const QRgb *near = colours + *base++;
      uint32_t sum[kRectLanes][4] = {};
      add(sum, background, *backdrop++);
      for (int t = 0; t < s; ++t) add(sum, near[*offset++], *weight++);
      for (int lane = 0; lane < std::min(int(kRectLanes), width - x); ++lane) {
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
      pixel |=
          uint32_t(std::min((channels[ch] + TFanRectComposite::kExactWhole / 2) / TFanRectComposite::kExactWhole, 255))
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
    if (FanUsesAvx2()) {
      RectRunAvx2(width_, c, colours, background, rows, stride);
      RectRunExactAvx2(c, colours, background, out, stride);
      continue;
    }
#endif
    RectRunPlain(width_, c, colours, background, rows, stride);
    RunExact(c, colours, background, out, stride);
  }
}

size_t TFanRectComposite::Bytes() const {
  size_t bytes = sizeof(*this) + chunks_.capacity() * sizeof(TChunk);
  for (const TChunk &c : chunks_)
    bytes += (c.RowGroups.capacity() + c.Base.capacity()) * sizeof(uint32_t) +
             (c.Column.capacity() + c.Count.capacity()) * sizeof(uint16_t) + c.Backdrop.capacity() * sizeof(uint64_t) +
             c.Offset.capacity() * sizeof(uint16_t) + c.Weight.capacity() * sizeof(uint64_t) +
             c.Exact.capacity() * sizeof(TExactPixel) +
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
