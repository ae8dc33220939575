#include "sonar/fan/MultibeamFanComposite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>
#if defined(DROSNA_FAN_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::vector<TFanTap> FanTaps(int n, int size) {
  std::vector<TFanTap> taps(static_cast<size_t>(n));
  const double scale = double(size) / n;
  for (int i = 0; i < n; ++i) {
    const double s = (i + 0.5) * scale - 0.5;
    const double f = std::floor(s);
    const int a = int(f);
    taps[size_t(i)] = {std::clamp(a, 0, size - 1), std::clamp(a + 1, 0, size - 1), s - f};
  }
  return taps;
}

namespace {

// A rectangle larger than any screen is not worth the sums (the fan is then
// drawn through its bitmap).
constexpr int64_t kMaxTargetPixels = int64_t(16) << 20;

// Pixels drawn together: a ping then costs a pass over each group's
// colours, and the fewer groups the fewer turns the processor mispredicts.
constexpr size_t kLanes = TFanComposite::kLanes;

// Colours of a share too small to move a pixel by a tenth of a level cost
// as much a ping as the others: they go, and the rest take their part.
constexpr double kNegligible = 1.0 / 2048;

struct TTerm {
  uint32_t Colour;
  double Share;
};

// Whole weights adding up to kWhole in proportion to the shares, largest
// remainders first; shares that come to nothing are dropped. Keeps its
// buffers from one pixel to the next.
class TQuantiser {
public:
  void operator()(std::vector<TTerm> &terms, std::vector<std::pair<uint32_t, uint8_t>> &out) {
    out.clear();
    if (terms.size() > size_t(TFanComposite::kMaxTerms)) {
      std::nth_element(terms.begin(), terms.begin() + TFanComposite::kMaxTerms, terms.end(),
                       [](const TTerm &a, const TTerm &b) { return a.Share > b.Share; });
      terms.resize(size_t(TFanComposite::kMaxTerms));
    }
    double total = 0, largest = 0;
    for (const TTerm &t : terms) {
      total += t.Share;
      largest = std::max(largest, t.Share);
    }
    if (total <= 0) return;
    // However many colours share a pixel, the largest stays.
    const double cut = std::min(total * kNegligible, largest);
    std::erase_if(terms, [&](const TTerm &t) { return t.Share < cut; });
    total = 0;
    for (const TTerm &t : terms) total += t.Share;
    parts_.resize(terms.size());
    int given = 0;
    out.resize(terms.size());
    for (size_t i = 0; i < terms.size(); ++i) {
      const double q = terms[i].Share * TFanComposite::kWhole / total;
      const int whole = int(q);
      out[i] = {terms[i].Colour, uint8_t(whole)};
      parts_[i] = {q - whole, i};
      given += whole;
    }
    // Fewer units are missing than there are terms.
    const size_t missing = std::min(size_t(std::max(TFanComposite::kWhole - given, 0)), parts_.size());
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

// Per pixel of the fan bitmap, the colours blended into it and each one's
// part in the final pixel; the background keeps what none of them takes.
struct TPixelSums {
  // Pixel p's colours are Colour[Start[p]] .. Colour[Start[p + 1] - 1].
  TLargeVector<uint32_t> Start, Colour;
  TLargeVector<float> Part, Background;
};

// Calls blend(pixel, colour, share) for every blend of the ping into the
// bitmap, in the picture's order (so a pixel's colours come in rising
// order); share in 1/256, never 0.
template <typename Blend>
void ForEachFanBlend(const TFanPlanInputs &in, const std::atomic<bool> *cancel, Blend &&blend) {
  const int W = in.Width, H = in.Height;
  ForEachFanPoint(
      in,
      [&](int, size_t colour, int32_t x, int32_t y) {
        const int32_t ix = x >> 8, iy = y >> 8;
        if (ix < 0 || iy < 0 || ix >= W || iy >= H) return;
        const uint32_t fx = uint32_t(x) & 255, fy = uint32_t(y) & 255;
        const uint32_t w[4] = {((256 - fx) * (256 - fy)) >> 8, (fx * (256 - fy)) >> 8, ((256 - fx) * fy) >> 8,
                               (fx * fy) >> 8};
        for (int c = 0; c < 4; ++c) {
          const int px = ix + (c & 1), py = iy + (c >> 1);
          // A share of 0 leaves the pixel as it is; the spare column and row
          // past the edges are never shown.
          if (w[c] == 0 || px >= W || py >= H) continue;
          blend(size_t(py) * size_t(W) + size_t(px), uint32_t(colour), w[c]);
        }
      },
      cancel);
}

// The first pass over the blends: how many colours each pixel takes (blends
// of one colour in a row are one blend), and its first and last colour.
struct TPixelCounts {
  TLargeVector<uint32_t> Start; // the counts, made into the starts later
  TLargeVector<uint32_t> First, Last;
};
TPixelCounts CountPixelColours(const TFanPlanInputs &in, const std::atomic<bool> *cancel) {
  const size_t pixels = size_t(in.Width) * size_t(in.Height);
  TPixelCounts counts;
  counts.Start.assign(pixels + 1, 0);
  counts.First.assign(pixels, UINT32_MAX);
  counts.Last.assign(pixels, UINT32_MAX);
  ForEachFanBlend(in, cancel, [&](size_t p, uint32_t colour, uint32_t) {
    uint32_t &last = counts.Last[p];
    if (last == colour) return;
    if (last == UINT32_MAX) counts.First[p] = colour;
    last = colour;
    ++counts.Start[p + 1];
  });
  return counts;
}

using TTap = TFanTap;

// Whether the colours of every group of the rectangle lie close enough
// together for 16-bit offsets, from the first and last colour of each
// bitmap pixel its taps read: known after the first pass over the blends,
// before any share is worked out.
bool OffsetsFit(const TPixelCounts &counts, int bitmapWidth, const std::vector<TTap> &across,
                const std::vector<TTap> &down) {
  const int fw = int(across.size());
  for (const TTap &ty : down)
    for (int x0 = 0; x0 < fw; x0 += int(kLanes)) {
      uint32_t low = UINT32_MAX, high = 0;
      auto read = [&](int sx, int sy) {
        const size_t p = size_t(sy) * size_t(bitmapWidth) + size_t(sx);
        if (counts.First[p] == UINT32_MAX) return; // the background alone
        low = std::min(low, counts.First[p]);
        high = std::max(high, counts.Last[p]);
      };
      for (int x = x0; x < std::min(fw, x0 + int(kLanes)); ++x) {
        const TTap &tx = across[size_t(x)];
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
  return true;
}

// The second pass: each pixel's colours with their parts.
TPixelSums PixelSums(const TFanPlanInputs &in, TLargeVector<uint32_t> &&counts, const std::atomic<bool> *cancel) {
  const size_t pixels = size_t(in.Width) * size_t(in.Height);
  TPixelSums sums;
  TLargeVector<uint32_t> &start = sums.Start;
  start = std::move(counts);
  for (size_t p = 0; p < pixels; ++p) start[p + 1] += start[p];
  sums.Colour.resize(start[pixels]);
  sums.Part.resize(start[pixels]);
  {
    TLargeVector<uint32_t> end(start.begin(), start.end() - 1);
    ForEachFanBlend(in, cancel, [&](size_t p, uint32_t colour, uint32_t w) {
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

// The groups of a band of the rectangle's rows, laid out as TFanComposite
// keeps them.
class TRowAssembler {
public:
  struct TContext {
    const TPixelSums &Sums;
    std::vector<TTap> Across, Down;
    int BitmapWidth, Width;
    uint32_t Background; // stands for the background among the colours
    const std::atomic<bool> *Cancel;
  };
  explicit TRowAssembler(const TContext &context) : c_(context), slotOf_(size_t(context.Background) + 1, -1) {}

  std::vector<uint32_t> Base;
  std::vector<uint16_t> Count;
  std::vector<uint64_t> Backdrop;
  TLargeVector<uint16_t> Offset;
  TLargeVector<uint64_t> Weight;
  std::vector<TFanComposite::TExactPixel> Exact;
  std::vector<TFanComposite::TExactTerm> ExactTerms;

  // False when a group's colours lay too far apart for their offsets,
  // memory ran out or the plan was cancelled.
  bool Done() const { return done_; }

  void Rows(int y0, int y1) {
    try {
      for (int y = y0; y < y1 && done_; ++y) {
        if (c_.Cancel && c_.Cancel->load(std::memory_order_relaxed))
          done_ = false;
        else
          Row(y, c_.Down[size_t(y)]);
      }
    } catch (...) {
      done_ = false;
    }
  }

private:
  void Row(int y, const TTap &ty) {
    const size_t groupsPerRow = (size_t(c_.Width) + kLanes - 1) / kLanes;
    for (size_t g = 0; g < groupsPerRow; ++g) {
      uint64_t backdrop = 0; // the background's weight in each pixel
      uint32_t low = UINT32_MAX, high = 0;
      for (size_t lane = 0; lane < kLanes; ++lane) {
        group_[lane].clear();
        const size_t x = g * kLanes + lane;
        if (x >= size_t(c_.Width)) continue;
        if (!Pixel(c_.Across[x], ty, group_[lane])) {
          backdrop |= uint64_t(TFanComposite::kWhole) << (8 * lane); // background alone
          continue;
        }
        if (exact_) {
          // Worked out from its shares after the groups: its whole weights
          // are of no use.
          TFanComposite::TExactPixel pixel{int32_t(x), y, uint32_t(ExactTerms.size()), 0, 0.0f};
          for (const TTerm &t : scratch_)
            if (t.Colour == c_.Background)
              pixel.Background += float(t.Share);
            else
              ExactTerms.push_back({t.Colour, float(t.Share)});
          pixel.Count = uint32_t(ExactTerms.size()) - pixel.First;
          Exact.push_back(pixel);
          group_[lane].clear();
          continue;
        }
        std::erase_if(group_[lane], [&](const auto &t) {
          if (t.first != c_.Background) return false;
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
      const size_t first = Offset.size();
      for (size_t lane = 0; lane < kLanes; ++lane)
        for (const auto &[colour, weight] : group_[lane]) {
          int32_t &slot = slotOf_[colour];
          if (slot < 0) {
            slot = int32_t(Offset.size() - first);
            Offset.push_back(uint16_t(colour - low));
            Weight.push_back(0);
          }
          Weight[first + size_t(slot)] |= uint64_t(weight) << (8 * lane);
        }
      for (size_t i = first; i < Offset.size(); ++i) slotOf_[low + Offset[i]] = -1;
      Base.push_back(low <= high ? low : 0);
      Count.push_back(uint16_t(Offset.size() - first));
      Backdrop.push_back(backdrop);
    }
  }

  // The colours of the pixel the taps give, with their whole weights;
  // false when only the background reaches it.
  bool Pixel(const TTap &tx, const TTap &ty, std::vector<std::pair<uint32_t, uint8_t>> &out) {
    const TPixelSums &sums = c_.Sums;
    auto reached = [&](int sx, int sy) {
      const size_t p = size_t(sy) * size_t(c_.BitmapWidth) + size_t(sx);
      return sums.Start[p + 1] > sums.Start[p];
    };
    if (!reached(tx.A, ty.A) && !reached(tx.B, ty.A) && !reached(tx.A, ty.B) && !reached(tx.B, ty.B)) return false;
    terms_.clear();
    auto add = [&](uint32_t colour, double share) {
      if (share <= 0) return;
      int32_t &slot = slotOf_[colour];
      if (slot < 0) {
        slot = int32_t(terms_.size());
        terms_.push_back({colour, share});
      } else {
        terms_[size_t(slot)].Share += share;
      }
    };
    auto source = [&](int sx, int sy, double w) {
      if (w <= 0) return;
      const size_t p = size_t(sy) * size_t(c_.BitmapWidth) + size_t(sx);
      add(c_.Background, w * sums.Background[p]);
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
    for (size_t i = 0; i < scratch_.size(); ++i) slotOf_[scratch_[i].Colour] = int32_t(i);
    double total = 0;
    for (const TTerm &t : scratch_) total += t.Share;
    quantise_(terms_, out);
    double gained = 0;
    for (const auto &[colour, weight] : out)
      gained += std::max(0.0, weight - scratch_[size_t(slotOf_[colour])].Share * TFanComposite::kWhole / total);
    for (const TTerm &t : scratch_) slotOf_[t.Colour] = -1;
    exact_ = gained > 1.0;
    if (exact_)
      for (TTerm &t : scratch_) t.Share /= total;
    return true;
  }

  const TContext &c_;
  bool done_ = true;
  std::vector<int32_t> slotOf_; // a colour's place in the list being made
  std::vector<TTerm> terms_, scratch_;
  bool exact_ = false; // the last pixel is worked out exactly (its shares in scratch_)
  TQuantiser quantise_;
  std::array<std::vector<std::pair<uint32_t, uint8_t>>, kLanes> group_;
};

} // namespace

std::shared_ptr<const TFanComposite> TFanComposite::Build(const TFanPlanInputs &in, const std::atomic<bool> *cancel) {
  const int W = in.Width, H = in.Height;
  const int fw = in.Target.width(), fh = in.Target.height();
  if (in.Zoom || in.Filter || !in.Points || W <= 0 || H <= 0 || fw <= 0 || fh <= 0 ||
      int64_t(fw) * fh > kMaxTargetPixels)
    return nullptr;
  const size_t colourCount = size_t(in.Lines) * size_t(in.FrameStride);
  const auto background = uint32_t(colourCount); // stands for the background among the colours
  // The rectangle's pixels: the bitmap resampled bilinearly, pixel centres
  // onto pixel centres, clamped at its edges. A rectangle whose groups would
  // take colours too far apart is drawn through the bitmap: found from the
  // first count of the blends, before any share is worked out.
  std::vector<TTap> across = FanTaps(fw, W), down = FanTaps(fh, H);
  TPixelCounts counts = CountPixelColours(in, cancel);
  if ((cancel && cancel->load()) || !OffsetsFit(counts, W, across, down)) return nullptr;
  counts.First = {};
  counts.Last = {};
  const TPixelSums sums = PixelSums(in, std::move(counts.Start), cancel);
  if (cancel && cancel->load()) return nullptr;

  // Bands of rows worked out side by side, each on its own thread; the
  // drawing thread keeps a core and one more is left to the rest of the
  // machine. The threads take the plan's thread's lowered priority.
  TRowAssembler::TContext context{sums, std::move(across), std::move(down), W, fw, background, cancel};
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 8);
  const int band = (fh + threads - 1) / threads;
  std::vector<TRowAssembler> parts;
  parts.reserve(size_t(threads));
  for (int t = 0; t < threads; ++t) parts.emplace_back(context);
  {
    // A thread that cannot be started leaves its band undone: the threads
    // already running finish and are joined, and the fan is drawn through
    // its bitmap.
    std::vector<std::thread> workers;
    bool started = true;
    try {
      for (int t = 1; t < threads; ++t)
        workers.emplace_back([&, t] { parts[size_t(t)].Rows(t * band, std::min(fh, (t + 1) * band)); });
    } catch (...) {
      started = false;
    }
    if (started) parts[0].Rows(0, std::min(fh, band));
    for (std::thread &w : workers) w.join();
    if (!started) return nullptr;
  }
  auto out = std::make_shared<TFanComposite>();
  out->width_ = fw;
  out->height_ = fh;
  out->backgroundIndex_ = background;
  for (const TRowAssembler &part : parts) {
    if (!part.Done()) return nullptr; // out of memory or cancelled: drawn through the bitmap
    auto append = [](auto &to, const auto &from) { to.insert(to.end(), from.begin(), from.end()); };
    append(out->base_, part.Base);
    append(out->count_, part.Count);
    append(out->backdrop_, part.Backdrop);
    append(out->offset_, part.Offset);
    append(out->weight_, part.Weight);
    const auto termsBefore = uint32_t(out->exactTerms_.size());
    for (TExactPixel p : part.Exact) {
      p.First += termsBefore;
      out->exact_.push_back(p);
    }
    append(out->exactTerms_, part.ExactTerms);
  }
  return out;
}

namespace {

// A group of pixels that only the background reaches.
constexpr uint64_t kAllBackground = ~uint64_t(0);

// The level of a channel's sum of products: sum / 255, rounded.
inline uint32_t Level(uint32_t sum) {
  const uint32_t t = sum + 128;
  return (t + (t >> 8)) >> 8;
}

#if defined(DROSNA_FAN_AVX2)
// A colour's channels in 16-bit lanes, for all the group's pixels: blue and
// red in one register, green and alpha in the other.
__attribute__((target("avx2"))) inline void SplitColour(QRgb c, __m256i &blueRed, __m256i &greenAlpha) {
  const __m256i all = _mm256_set1_epi32(int(c));
  blueRed = _mm256_and_si256(all, _mm256_set1_epi32(0x00FF00FF));
  greenAlpha = _mm256_srli_epi16(all, 8);
}

// The group's eight weight bytes, each into both 16-bit lanes of its pixel
// (pixels 0-3 in the lower half, 4-7 in the upper).
__attribute__((target("avx2"))) inline __m256i Weights(uint64_t w) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4, -1, 5, -1,
                                          5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
  return _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(w)), spread);
}

// Level() of each 16-bit sum.
__attribute__((target("avx2"))) inline __m256i Levels(__m256i sum) {
  const __m256i t = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) void RunAvx2(int width, int height, const uint32_t *base, const uint16_t *count,
                                             const uint64_t *backdrop, const uint16_t *offset, const uint64_t *weight,
                                             const QRgb *colours, QRgb background, uint32_t *out,
                                             std::ptrdiff_t stride) {
  __m256i backBlueRed, backGreenAlpha;
  SplitColour(background, backBlueRed, backGreenAlpha);
  const __m256i plain = _mm256_set1_epi32(int(background));
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  for (int y = 0; y < height; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    for (int x = 0; x < width; x += int(kLanes)) {
      const int n = std::min(int(kLanes), width - x);
      const int s = *count++;
      const uint64_t b = *backdrop++;
      const QRgb *near = colours + *base++;
      __m256i pixels = plain;
      if (s > 0 || b != kAllBackground) {
        const __m256i bw = Weights(b);
        __m256i blueRed = _mm256_mullo_epi16(backBlueRed, bw);
        __m256i greenAlpha = _mm256_mullo_epi16(backGreenAlpha, bw);
        for (int t = 0; t < s; ++t) {
          __m256i cBlueRed, cGreenAlpha;
          SplitColour(near[*offset++], cBlueRed, cGreenAlpha);
          const __m256i w = Weights(*weight++);
          blueRed = _mm256_add_epi16(blueRed, _mm256_mullo_epi16(cBlueRed, w));
          greenAlpha = _mm256_add_epi16(greenAlpha, _mm256_mullo_epi16(cGreenAlpha, w));
        }
        // The fan is opaque.
        pixels = _mm256_or_si256(_mm256_or_si256(Levels(blueRed), _mm256_slli_epi16(Levels(greenAlpha), 8)), opaque);
      }
      if (n == int(kLanes))
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + x), pixels);
      else
        std::memcpy(row + x, &pixels, size_t(n) * sizeof(uint32_t));
    }
  }
}

#endif

void RunPlain(int width, int height, const uint32_t *base, const uint16_t *count, const uint64_t *backdrop,
              const uint16_t *offset, const uint64_t *weight, const QRgb *colours, QRgb background, uint32_t *out,
              std::ptrdiff_t stride) {
  auto add = [](uint32_t(&sum)[kLanes][4], QRgb c, uint64_t w) {
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch) sum[lane][ch] += ((c >> (8 * ch)) & 0xFF) * uint32_t((w >> (8 * lane)) & 0xFF);
  };
  for (int y = 0; y < height; ++y) {
    uint32_t *row = out + std::ptrdiff_t(y) * stride;
    for (int x = 0; x < width; x += int(kLanes)) {
      const int n = std::min(int(kLanes), width - x);
      const int s = *count++;
      const uint64_t b = *backdrop++;
      const QRgb *near = colours + *base++;
      uint32_t sum[kLanes][4] = {};
      add(sum, background, b);
      for (int t = 0; t < s; ++t) add(sum, near[*offset++], *weight++);
      for (int lane = 0; lane < n; ++lane) {
        if (s == 0 && b == kAllBackground) {
          row[x + lane] = background;
          continue;
        }
        uint32_t p = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) p |= Level(sum[lane][ch]) << (8 * ch);
        row[x + lane] = p;
      }
    }
  }
}

} // namespace

void TFanComposite::Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const {
#if defined(DROSNA_FAN_AVX2)
  if (FanUsesAvx2())
    RunAvx2(width_, height_, base_.data(), count_.data(), backdrop_.data(), offset_.data(), weight_.data(), colours,
            background, out, stride);
  else
#endif
    RunPlain(width_, height_, base_.data(), count_.data(), backdrop_.data(), offset_.data(), weight_.data(), colours,
             background, out, stride);
  RunExact(colours, background, out, stride);
}

void TFanComposite::RunExact(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const {
#if defined(__SSE2__)
  // The three channels side by side; the sums in the same order as the
  // plain code below, without contraction, so that every processor with
  // these lanes gives the same pixels.
  const __m128i zero = _mm_setzero_si128();
  auto channels = [&](QRgb c) {
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero), zero));
  };
  const __m128 back = channels(background);
  for (const TExactPixel &p : exact_) {
    __m128 sum = _mm_mul_ps(back, _mm_set1_ps(p.Background));
    const TExactTerm *t = exactTerms_.data() + p.First;
    for (uint32_t i = 0; i < p.Count; ++i)
      sum = _mm_add_ps(sum, _mm_mul_ps(channels(colours[t[i].Colour]), _mm_set1_ps(t[i].Share)));
    // Rounded to the nearest level (the shares add up to one: no channel
    // passes 255 by more than a rounding).
    const __m128i levels = _mm_cvtps_epi32(sum);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(levels, zero), zero);
    out[std::ptrdiff_t(p.Y) * stride + p.X] = uint32_t(_mm_cvtsi128_si32(packed)) | 0xFF000000u;
  }
#else
  for (const TExactPixel &p : exact_) {
    float sum[3];
    for (int ch = 0; ch < 3; ++ch) sum[ch] = float((background >> (8 * ch)) & 0xFF) * p.Background;
    for (uint32_t i = p.First; i < p.First + p.Count; ++i) {
      const TExactTerm &t = exactTerms_[i];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += float((colours[t.Colour] >> (8 * ch)) & 0xFF) * t.Share;
    }
    uint32_t pixel = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) pixel |= uint32_t(std::clamp(std::lrint(sum[ch]), 0L, 255L)) << (8 * ch);
    out[std::ptrdiff_t(p.Y) * stride + p.X] = pixel;
  }
#endif
}
