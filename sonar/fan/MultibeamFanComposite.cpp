#include "sonar/fan/MultibeamFanComposite.h"
#include "sonar/fan/MultibeamFanSums.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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

// The sums of this many bitmap pixels are worked out at a time.
constexpr int64_t kBandPixels = int64_t(1) << 17;

constexpr size_t kLanes = TFanComposite::kLanes;

// Every list of a chunk handed to another, the first left empty (with its
// room kept).
void MoveLists(TFanComposite::TChunk &from, TFanComposite::TChunk &to) {
  auto move = [](auto &source, auto &target) {
    target.assign(source.begin(), source.end());
    source.clear();
  };
  move(from.RowGroups, to.RowGroups);
  move(from.RowTerms, to.RowTerms);
  move(from.RowFineGroups, to.RowFineGroups);
  move(from.RowFineTerms, to.RowFineTerms);
  move(from.RowLayerGroups, to.RowLayerGroups);
  move(from.RowLayerTerms, to.RowLayerTerms);
  move(from.RowStart, to.RowStart);
  move(from.Base, to.Base);
  move(from.Count, to.Count);
  move(from.Column, to.Column);
  move(from.Backdrop, to.Backdrop);
  move(from.BackdropLow, to.BackdropLow);
  move(from.Offset, to.Offset);
  move(from.Weight, to.Weight);
  move(from.WeightLow, to.WeightLow);
  move(from.LayerBase, to.LayerBase);
  move(from.LayerCount, to.LayerCount);
  move(from.LayerBackdrop, to.LayerBackdrop);
  move(from.LayerOffset, to.LayerOffset);
  move(from.LayerWeight, to.LayerWeight);
}

// The groups of a band of the bitmap's rows, laid out as TFanComposite keeps
// them.
class TRowAssembler {
public:
  struct TContext {
    const TFanPlanInputs &In;
    const TFanPixelSums &Sums;       // of the band's rows
    const std::vector<char> &Needed; // the rows the rectangle reads
    int Width;
    // Stand for the background and the faded layer among the colours.
    uint32_t Background, Layer;
    const std::atomic<bool> *Cancel;
  };
  TRowAssembler() : slotOf_(kSlots + 2, -1) {}
  // The band being worked out.
  void Use(const TContext &context) { c_ = &context; }

  // False when a group's colours lay too far apart for their offsets,
  // memory ran out or the plan was cancelled.
  bool Done() const { return done_; }

  // Rows y0 .. y1 - 1 of the bitmap into a chunk of the composition.
  void Rows(int y0, int y1, TFanComposite::TChunk &chunk) {
    chunk.FirstRow = y0;
    chunk.Rows = std::max(y1 - y0, 0);
    TFanComposite::TChunk &work = work_;
    try {
      for (int y = y0; y < y1 && done_; ++y) {
        if (c_->Cancel && c_->Cancel->load(std::memory_order_relaxed))
          done_ = false;
        else
          Row(y);
      }
      MarkRow();
      // The rows are made in the assembler's own lists, which keep their
      // room from one band to the next, and the chunk takes just what they
      // hold (the plan is kept for as long as its geometry).
      MoveLists(work, chunk);
    } catch (...) {
      done_ = false;
    }
  }

private:
  // A colour's place in the list being made (-1: not in it). The colours
  // of a group lie within 16 bits of each other (or the plan is given up),
  // so that their low 17 bits tell them apart; the background and the layer
  // have places of their own.
  static constexpr size_t kSlots = size_t(1) << 17;
  int32_t &Slot(uint32_t colour) {
    if (colour == c_->Background) return slotOf_[kSlots];
    if (colour == c_->Layer) return slotOf_[kSlots + 1];
    return slotOf_[size_t(colour) & (kSlots - 1)];
  }

  size_t PixelAt(int x, int y) const { return size_t(y - c_->Sums.Rows.FirstRow) * size_t(c_->Width) + size_t(x); }
  bool Reached(int x, int y) const {
    const size_t p = PixelAt(x, y);
    return c_->Sums.Start[p + 1] > c_->Sums.Start[p];
  }

  // Where the next row's groups, colours and lists of each kind start.
  void MarkRow() {
    TFanComposite::TChunk &c = work_;
    c.RowGroups.push_back(uint32_t(c.Count.size()));
    c.RowTerms.push_back(uint32_t(c.Offset.size()));
    c.RowFineGroups.push_back(uint32_t(c.BackdropLow.size()));
    c.RowFineTerms.push_back(uint32_t(c.WeightLow.size()));
    c.RowLayerGroups.push_back(uint32_t(c.LayerCount.size()));
    c.RowLayerTerms.push_back(uint32_t(c.LayerOffset.size()));
  }

  void Row(int y) {
    TFanComposite::TChunk &chunk = work_;
    MarkRow();
    // The groups from the first the ping reaches to the last (none in a row
    // that the rectangle never reads).
    int first = c_->Width, last = -1;
    for (int x = 0; x < c_->Width && c_->Needed[size_t(y)]; ++x)
      if (Reached(x, y)) {
        first = std::min(first, x);
        last = x;
      }
    if (last < 0) {
      chunk.RowStart.push_back(0);
      return;
    }
    const size_t g0 = size_t(first) / kLanes, g1 = size_t(last) / kLanes + 1;
    chunk.RowStart.push_back(uint16_t(g0));
    for (size_t g = g0; g < g1 && done_; ++g) Group(g, y);
    if (done_) Reorder();
  }

  // A pixel's colours with their shares: the ping's colours and the faded
  // layer (or the background without one) in `main`, the faded colours and
  // the background in `faded` (the layer's own shares).
  void Terms(size_t p, std::vector<TFanTerm> &main, std::vector<TFanTerm> &faded) const {
    const TFanPixelSums &sums = c_->Sums;
    // A pixel's colours are told apart (merged blends of one colour each).
    for (size_t i = sums.Start[p]; i < sums.Start[p + 1]; ++i) {
      if (!(sums.Part[i] > 0)) continue;
      (c_->In.IsFaded(sums.Colour[i]) ? faded : main).push_back({sums.Colour[i], double(sums.Part[i])});
    }
    const bool layer = !faded.empty();
    if (layer && sums.FadedBackground[p] > 0) faded.push_back({c_->Background, double(sums.FadedBackground[p])});
    if (sums.Background[p] > 0) main.push_back({layer ? c_->Layer : c_->Background, double(sums.Background[p])});
  }
  // The group of kLanes pixels from pixel g x kLanes of row y. Its weights
  // are bytes: the ping's colours and the faded layer's share in the
  // pixel, and apart from them the faded colours and the background in the
  // layer. Where whole bytes could move one of its pixels by more than a
  // level (many colours meeting, about the apex), its weights are two bytes
  // and the faded colours are weighed straight into the pixel with the
  // others.
  void Group(size_t g, int y) {
    bool fine = false, layer = false;
    for (size_t lane = 0; lane < kLanes; ++lane) {
      main_[lane].clear();
      faded_[lane].clear();
      group_[lane].clear();
      layerGroup_[lane].clear();
      const size_t x = g * kLanes + lane;
      if (x >= size_t(c_->Width) || !Reached(int(x), y)) continue;
      Terms(PixelAt(int(x), y), main_[lane], faded_[lane]);
      scratch_.assign(main_[lane].begin(), main_[lane].end());
      double gained =
          scratch_.empty() ? 0 : quantise_(scratch_, TFanComposite::kWhole, TFanComposite::kMaxTerms, group_[lane]);
      if (!faded_[lane].empty()) {
        layer = true;
        // The layer's whole weights move the pixel by its share of theirs.
        double share = 0;
        for (const TFanTerm &t : main_[lane])
          if (t.Colour == c_->Layer) share = t.Share;
        scratch_.assign(faded_[lane].begin(), faded_[lane].end());
        gained += share * quantise_(scratch_, TFanComposite::kWhole, TFanComposite::kMaxTerms, layerGroup_[lane]);
      }
      if (gained > 1.0) fine = true;
    }
    if (fine) {
      // The faded colours straight into the pixel: their shares of the
      // layer times the layer's share.
      for (size_t lane = 0; lane < kLanes; ++lane) {
        double share = 0;
        for (const TFanTerm &t : main_[lane])
          if (t.Colour == c_->Layer) share = t.Share;
        std::erase_if(main_[lane], [&](const TFanTerm &t) { return t.Colour == c_->Layer; });
        for (const TFanTerm &t : faded_[lane]) {
          TFanTerm moved{t.Colour, t.Share * share};
          auto same = std::find_if(main_[lane].begin(), main_[lane].end(),
                                   [&](const TFanTerm &m) { return m.Colour == moved.Colour; });
          if (same != main_[lane].end())
            same->Share += moved.Share;
          else if (moved.Share > 0)
            main_[lane].push_back(moved);
        }
        faded_[lane].clear();
        layerGroup_[lane].clear();
        scratch_.assign(main_[lane].begin(), main_[lane].end());
        group_[lane].clear();
        if (!scratch_.empty()) quantise_(scratch_, TFanComposite::kFineWhole, TFanComposite::kMaxTerms, group_[lane]);
      }
      layer = false;
    }
    TFanComposite::TChunk &chunk = work_;
    uint64_t backdrop = 0, backdropLow = 0, layerBackdrop = 0;
    for (size_t lane = 0; lane < kLanes; ++lane) {
      // A pixel the ping does not reach is the background alone (255 also
      // in two bytes); a pixel without faded colours has a layer of the
      // background alone.
      if (main_[lane].empty()) backdrop |= uint64_t(TFanComposite::kWhole) << (8 * lane);
      if (layerGroup_[lane].empty()) layerBackdrop |= uint64_t(TFanComposite::kWhole) << (8 * lane);
      std::erase_if(group_[lane], [&](const auto &t) {
        if (t.first != c_->Background && t.first != c_->Layer) return false;
        backdrop |= uint64_t(fine ? t.second >> 8 : t.second) << (8 * lane);
        if (fine) backdropLow |= uint64_t(t.second & 0xFF) << (8 * lane);
        return true;
      });
      std::erase_if(layerGroup_[lane], [&](const auto &t) {
        if (t.first != c_->Background) return false;
        layerBackdrop |= uint64_t(t.second) << (8 * lane);
        return true;
      });
    }
    const uint32_t base = Emit(group_, fine, chunk.Offset, chunk.Weight, &chunk.WeightLow);
    if (!done_) return;
    chunk.Column.push_back(uint16_t(g));
    chunk.Base.push_back(base | (fine ? TFanComposite::kFineGroup : 0) | (layer ? TFanComposite::kLayerGroup : 0));
    chunk.Count.push_back(uint16_t(count_));
    chunk.Backdrop.push_back(backdrop);
    if (fine) chunk.BackdropLow.push_back(backdropLow);
    if (!layer) return;
    chunk.LayerBase.push_back(Emit(layerGroup_, false, chunk.LayerOffset, chunk.LayerWeight, nullptr));
    chunk.LayerCount.push_back(uint16_t(count_));
    chunk.LayerBackdrop.push_back(layerBackdrop);
  }

  // The colours of the lanes' lists, each with its weight in each pixel
  // (the high bytes in weights, the low ones in low when two), as offsets
  // from the first of them, which is answered; their number in count_.
  uint32_t Emit(const std::array<std::vector<std::pair<uint32_t, uint16_t>>, kLanes> &lanes, bool two,
                std::vector<uint16_t> &offsets, std::vector<uint64_t> &weights, std::vector<uint64_t> *low) {
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const auto &list : lanes)
      for (const auto &t : list) {
        lowest = std::min(lowest, t.first);
        highest = std::max(highest, t.first);
      }
    count_ = 0;
    if (lowest > highest) return 0;
    if (highest - lowest > UINT16_MAX) {
      done_ = false;
      return 0;
    }
    const size_t first = offsets.size(), firstLow = low ? low->size() : 0;
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (const auto &[colour, weight] : lanes[lane]) {
        int32_t &slot = Slot(colour);
        if (slot < 0) {
          slot = int32_t(offsets.size() - first);
          offsets.push_back(uint16_t(colour - lowest));
          weights.push_back(0);
          if (two) low->push_back(0);
        }
        weights[first + size_t(slot)] |= uint64_t(two ? weight >> 8 : weight) << (8 * lane);
        if (two) (*low)[firstLow + size_t(slot)] |= uint64_t(weight & 0xFF) << (8 * lane);
      }
    for (size_t i = first; i < offsets.size(); ++i) Slot(lowest + offsets[i]) = -1;
    count_ = offsets.size() - first;
    if (count_ > UINT16_MAX) done_ = false;
    return lowest;
  }

  // The row's groups put in order of their kind and number of colours: a
  // ping then passes from one group to the next with few turns the
  // processor did not foresee.
  void Reorder() {
    TFanComposite::TChunk &c = work_;
    const size_t gb = c.RowGroups.back(), tb = c.RowTerms.back(), lb = c.RowFineGroups.back(),
                 ltb = c.RowFineTerms.back(), yb = c.RowLayerGroups.back(), ytb = c.RowLayerTerms.back();
    const size_t n = c.Count.size() - gb;
    at_.resize(n);
    order_.resize(n);
    TAt next{tb, lb, ltb, yb, ytb};
    for (size_t i = 0; i < n; ++i) {
      order_[i] = i;
      at_[i] = next;
      const uint32_t base = c.Base[gb + i];
      next.Term += c.Count[gb + i];
      if (base & TFanComposite::kFineGroup) {
        ++next.Low;
        next.LowTerm += c.Count[gb + i];
      }
      if (base & TFanComposite::kLayerGroup) {
        next.LayerTerm += c.LayerCount[next.Layer];
        ++next.Layer;
      }
    }
    auto key = [&](size_t i) {
      const uint32_t base = c.Base[gb + i];
      return std::tuple{(base & TFanComposite::kFineGroup) != 0, (base & TFanComposite::kLayerGroup) != 0,
                        c.Count[gb + i]};
    };
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    TFanComposite::TChunk &to = sorted_;
    auto span = [](auto &to, const auto &from, size_t at, size_t count) {
      to.insert(to.end(), from.begin() + ptrdiff_t(at), from.begin() + ptrdiff_t(at + count));
    };
    for (size_t i : order_) {
      const size_t g = gb + i;
      const uint32_t base = c.Base[g];
      to.Base.push_back(base);
      to.Count.push_back(c.Count[g]);
      to.Column.push_back(c.Column[g]);
      to.Backdrop.push_back(c.Backdrop[g]);
      span(to.Offset, c.Offset, at_[i].Term, c.Count[g]);
      span(to.Weight, c.Weight, at_[i].Term, c.Count[g]);
      if (base & TFanComposite::kFineGroup) {
        to.BackdropLow.push_back(c.BackdropLow[at_[i].Low]);
        span(to.WeightLow, c.WeightLow, at_[i].LowTerm, c.Count[g]);
      }
      if (base & TFanComposite::kLayerGroup) {
        const size_t y = at_[i].Layer;
        to.LayerBase.push_back(c.LayerBase[y]);
        to.LayerCount.push_back(c.LayerCount[y]);
        to.LayerBackdrop.push_back(c.LayerBackdrop[y]);
        span(to.LayerOffset, c.LayerOffset, at_[i].LayerTerm, c.LayerCount[y]);
        span(to.LayerWeight, c.LayerWeight, at_[i].LayerTerm, c.LayerCount[y]);
      }
    }
    auto replace = [](auto &list, size_t from, auto &sorted) {
      std::copy(sorted.begin(), sorted.end(), list.begin() + ptrdiff_t(from));
      sorted.clear();
    };
    replace(c.Base, gb, to.Base);
    replace(c.Count, gb, to.Count);
    replace(c.Column, gb, to.Column);
    replace(c.Backdrop, gb, to.Backdrop);
    replace(c.Offset, tb, to.Offset);
    replace(c.Weight, tb, to.Weight);
    replace(c.BackdropLow, lb, to.BackdropLow);
    replace(c.WeightLow, ltb, to.WeightLow);
    replace(c.LayerBase, yb, to.LayerBase);
    replace(c.LayerCount, yb, to.LayerCount);
    replace(c.LayerBackdrop, yb, to.LayerBackdrop);
    replace(c.LayerOffset, ytb, to.LayerOffset);
    replace(c.LayerWeight, ytb, to.LayerWeight);
  }

  const TContext *c_ = nullptr;
  TFanComposite::TChunk work_, sorted_;
  bool done_ = true;
  std::vector<int32_t> slotOf_; // see Slot
  std::vector<TFanTerm> scratch_;
  TFanQuantiser quantise_;
  std::array<std::vector<TFanTerm>, kLanes> main_, faded_;
  std::array<std::vector<std::pair<uint32_t, uint16_t>>, kLanes> group_, layerGroup_;
  size_t count_ = 0;
  // Where each of a row's groups starts in each list, and their order.
  struct TAt {
    size_t Term, Low, LowTerm, Layer, LayerTerm;
  };
  std::vector<TAt> at_;
  std::vector<size_t> order_;
};

} // namespace

std::shared_ptr<const TFanComposite> TFanComposite::Build(const TFanPlanInputs &in, const std::atomic<bool> *cancel) {
  const int W = in.Width, H = in.Height;
  const int fw = in.Target.width(), fh = in.Target.height();
  if (in.Zoom || !in.Points || W <= 0 || H <= 0 || fw <= 0 || fh <= 0 || int64_t(fw) * fh > kMaxTargetPixels ||
      fw > kMaxSide || fh > kMaxSide || W > kMaxSide || H > kMaxSide ||
      in.Points->size() < size_t(in.Lines) * size_t(in.Columns))
    return nullptr;
  // Stand for the background and the faded layer among the colours.
  const auto background = uint32_t(in.ColourCount()), layer = background + 1;

  // The sums are worked out a band of the bitmap's rows at a time, from the
  // lines that reach them, so that only a band's sums are held at once:
  // bands of some kBandPixels pixels.
  const std::vector<std::pair<int, int>> lineRows = FanLineRows(in);
  const int bandRows = std::max(1, int(std::min<int64_t>(H, kBandPixels / std::max<int64_t>(1, W))));
  // The rows the rectangle reads: a rectangle smaller than the bitmap
  // passes some by.
  std::vector<char> needed(size_t(H), 0);
  for (const TFanTap &t : FanTaps(fh, H)) needed[size_t(t.A)] = needed[size_t(t.B)] = 1;

  auto out = std::make_shared<TFanComposite>();
  out->width_ = W;
  out->height_ = H;
  out->stretch_ = TFineFanStretch(QSize(W, H), in.Target);
  // Each band's rows worked out side by side, each part on its own thread.
  std::vector<TRowAssembler> assemblers(static_cast<size_t>(FanPlanThreads()));
  for (int y0 = 0; y0 < H; y0 += bandRows) {
    TFanBitmapRows rows = FanBandRows(lineRows, y0, std::min(H, y0 + bandRows));
    if (std::find(needed.begin() + rows.FirstRow, needed.begin() + rows.EndRow, 1) == needed.begin() + rows.EndRow)
      rows.FirstLine = rows.EndLine = 0; // no sums needed
    const TFanPixelSums sums = FanPixelSums(in, rows, CountFanPixelColours(in, rows, false, cancel).Start, cancel);
    if (cancel && cancel->load()) return nullptr;
    const TRowAssembler::TContext context{in, sums, needed, W, background, layer, cancel};
    for (TRowAssembler &assembler : assemblers) assembler.Use(context);
    // Otherwise the fan is drawn through its bitmap.
    if (!AssembleFanRows(assemblers, rows.FirstRow, rows.EndRow, out->chunks_)) return nullptr;
  }
  out->chunkOfRow_.resize(size_t(H));
  for (size_t c = 0; c < out->chunks_.size(); ++c) {
    const TChunk &chunk = out->chunks_[c];
    for (int r = 0; r < chunk.Rows; ++r) out->chunkOfRow_[size_t(chunk.FirstRow + r)] = uint32_t(c);
  }
  for (std::vector<uint16_t> &row : out->rows_) row.assign(4 * (size_t(W) + kLanes + 1), 0);
  return out;
}

namespace {

// A channel's sum of products (the level x 255) as a fine value (the level
// x 128): exact for whole levels, at most 1/128 of a level low otherwise.
constexpr uint32_t kFineScale = 32897;
inline uint16_t FineOfSum(uint32_t sum) { return uint16_t((sum * kFineScale) >> 16); }

// A colour's channel times a low weight byte, over 256 and rounded: the
// second byte of a two-byte weight.
inline uint32_t LowProduct(uint32_t c, uint32_t w) { return (c * 128 * w + 16384) >> 15; }

// The groups of a row as fine pixels, kLanes a group: their bytes of weight
// from one set of lists, the low bytes of two-byte weights and the faded
// layers from others.
struct TRowGroups {
  size_t Groups;
  const uint32_t *Base;
  const uint16_t *Count, *Column;
  const uint64_t *Backdrop, *BackdropLow;
  const uint16_t *Offset;
  const uint64_t *Weight, *WeightLow;
  const uint32_t *LayerBase;
  const uint16_t *LayerCount;
  const uint64_t *LayerBackdrop;
  const uint16_t *LayerOffset;
  const uint64_t *LayerWeight;
};

constexpr uint32_t kGroupKinds = TFanComposite::kFineGroup | TFanComposite::kLayerGroup;

#if defined(DROSNA_FAN_AVX2)
// The group's eight weight bytes, each into both 16-bit lanes of its pixel
// (pixels 0-3 in the lower half, 4-7 in the upper).
__attribute__((target("avx2"))) inline __m256i Weights(uint64_t w) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4, -1, 5, -1,
                                          5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
  return _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(w)), spread);
}
// The same, each byte times 257 (in both bytes of its lanes).
__attribute__((target("avx2"))) inline __m256i Weights257(uint64_t w) {
  const __m256i spread =
      _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
  return _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(w)), spread);
}

// A colour's channels in 16-bit lanes, for all the group's pixels: blue
// and red in one register, green and alpha in the other (the colour loaded
// once into every 32 bits and split there).
struct TLaneColour {
  __m256i BlueRed, GreenAlpha;
};
__attribute__((target("avx2"))) inline TLaneColour LaneColour(QRgb c) {
  const __m256i v = _mm256_set1_epi32(int(c));
  return {_mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)), _mm256_srli_epi16(v, 8)};
}

__attribute__((target("avx2"))) void ComposeGroupsAvx2(TRowGroups r, const QRgb *colours, QRgb background,
                                                       uint16_t *row) {
  const TLaneColour back = LaneColour(background);
  const __m256i backBlueRed = back.BlueRed, backGreenAlpha = back.GreenAlpha;
  const __m256i scale = _mm256_set1_epi16(int16_t(kFineScale));
  for (size_t g = 0; g < r.Groups; ++g) {
    const int s = *r.Count++;
    uint16_t *fine = row + 4 * kLanes * size_t(*r.Column++);
    const uint64_t backdrop = *r.Backdrop++;
    const uint32_t base = *r.Base++;
    const QRgb *near = colours + (base & ~kGroupKinds);
    __m256i blueRed, greenAlpha;
    if (!(base & TFanComposite::kLayerGroup)) {
      const __m256i bw = Weights(backdrop);
      blueRed = _mm256_mullo_epi16(backBlueRed, bw);
      greenAlpha = _mm256_mullo_epi16(backGreenAlpha, bw);
    } else {
      // The faded layer, then its share of the pixel: its sums (the level x
      // 255) times the share's byte x 257 / 65536.
      const QRgb *faded = colours + *r.LayerBase++;
      const int n = *r.LayerCount++;
      const __m256i lw = Weights(*r.LayerBackdrop++);
      __m256i layerBlueRed = _mm256_mullo_epi16(backBlueRed, lw);
      __m256i layerGreenAlpha = _mm256_mullo_epi16(backGreenAlpha, lw);
      for (int t = 0; t < n; ++t) {
        const TLaneColour c = LaneColour(faded[*r.LayerOffset++]);
        const __m256i w = Weights(*r.LayerWeight++);
        layerBlueRed = _mm256_add_epi16(layerBlueRed, _mm256_mullo_epi16(c.BlueRed, w));
        layerGreenAlpha = _mm256_add_epi16(layerGreenAlpha, _mm256_mullo_epi16(c.GreenAlpha, w));
      }
      const __m256i share = Weights257(backdrop);
      blueRed = _mm256_mulhi_epu16(layerBlueRed, share);
      greenAlpha = _mm256_mulhi_epu16(layerGreenAlpha, share);
    }
    if (!(base & TFanComposite::kFineGroup)) {
      for (int t = 0; t < s; ++t) {
        const TLaneColour c = LaneColour(near[*r.Offset++]);
        const __m256i w = Weights(*r.Weight++);
        blueRed = _mm256_add_epi16(blueRed, _mm256_mullo_epi16(c.BlueRed, w));
        greenAlpha = _mm256_add_epi16(greenAlpha, _mm256_mullo_epi16(c.GreenAlpha, w));
      }
    } else {
      // Two-byte weights: the low bytes' products over 256, rounded, kept
      // apart; rounding every one of them up could pass the whole by a
      // little, so their sums are held at the top.
      const __m256i bl = _mm256_slli_epi16(Weights(*r.BackdropLow++), 7);
      __m256i lowBlueRed = _mm256_mulhrs_epi16(backBlueRed, bl);
      __m256i lowGreenAlpha = _mm256_mulhrs_epi16(backGreenAlpha, bl);
      for (int t = 0; t < s; ++t) {
        const TLaneColour c = LaneColour(near[*r.Offset++]);
        const __m256i cBlueRed = c.BlueRed, cGreenAlpha = c.GreenAlpha;
        const __m256i w = Weights(*r.Weight++), wl = _mm256_slli_epi16(Weights(*r.WeightLow++), 7);
        blueRed = _mm256_add_epi16(blueRed, _mm256_mullo_epi16(cBlueRed, w));
        greenAlpha = _mm256_add_epi16(greenAlpha, _mm256_mullo_epi16(cGreenAlpha, w));
        lowBlueRed = _mm256_adds_epu16(lowBlueRed, _mm256_mulhrs_epi16(cBlueRed, wl));
        lowGreenAlpha = _mm256_adds_epu16(lowGreenAlpha, _mm256_mulhrs_epi16(cGreenAlpha, wl));
      }
      blueRed = _mm256_adds_epu16(blueRed, lowBlueRed);
      greenAlpha = _mm256_adds_epu16(greenAlpha, lowGreenAlpha);
    }
    // Pixel k's blue and red are lanes 2k and 2k + 1 of one register, its
    // green and alpha those of the other: interleaved into four lanes a
    // pixel, pixels 0-1 and 4-5 in the low halves, 2-3 and 6-7 in the high.
    blueRed = _mm256_mulhi_epu16(blueRed, scale);
    greenAlpha = _mm256_mulhi_epu16(greenAlpha, scale);
    const __m256i low = _mm256_unpacklo_epi16(blueRed, greenAlpha);
    const __m256i high = _mm256_unpackhi_epi16(blueRed, greenAlpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(fine), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(fine + 16), _mm256_permute2x128_si256(low, high, 0x31));
  }
}
#endif

void ComposeGroupsPlain(TRowGroups r, const QRgb *colours, QRgb background, uint16_t *row) {
  using TSums = uint32_t[kLanes][4];
  auto byte = [](uint64_t w, size_t lane) { return uint32_t((w >> (8 * lane)) & 0xFF); };
  auto channel = [](QRgb c, int ch) { return (c >> (8 * ch)) & 0xFF; };
  // A colour's channels times its weight bytes, as the 16-bit lanes add
  // them: the products of the high bytes to `high`, those of the low bytes
  // over 256 to `low`, held at the top.
  auto add = [&](TSums &high, QRgb c, uint64_t w) {
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch) high[lane][ch] += channel(c, ch) * byte(w, lane);
  };
  auto addLow = [&](TSums &low, QRgb c, uint64_t wl) {
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch)
        low[lane][ch] = std::min<uint32_t>(low[lane][ch] + LowProduct(channel(c, ch), byte(wl, lane)), 0xFFFF);
  };
  for (size_t g = 0; g < r.Groups; ++g) {
    const int s = *r.Count++;
    uint16_t *fine = row + 4 * kLanes * size_t(*r.Column++);
    const uint64_t b = *r.Backdrop++;
    const uint32_t base = *r.Base++;
    const bool two = base & TFanComposite::kFineGroup;
    const QRgb *near = colours + (base & ~kGroupKinds);
    TSums high = {}, low = {};
    if (!(base & TFanComposite::kLayerGroup)) {
      add(high, background, b);
    } else {
      const QRgb *faded = colours + *r.LayerBase++;
      const int n = *r.LayerCount++;
      TSums layer = {};
      add(layer, background, *r.LayerBackdrop++);
      for (int t = 0; t < n; ++t) add(layer, faded[*r.LayerOffset++], *r.LayerWeight++);
      for (size_t lane = 0; lane < kLanes; ++lane)
        for (int ch = 0; ch < 4; ++ch) high[lane][ch] = ((layer[lane][ch] & 0xFFFF) * (byte(b, lane) * 257)) >> 16;
    }
    if (two) addLow(low, background, *r.BackdropLow++);
    for (int t = 0; t < s; ++t) {
      const QRgb c = near[*r.Offset++];
      add(high, c, *r.Weight++);
      if (two) addLow(low, c, *r.WeightLow++);
    }
    // The low sums join the high ones held at the top (two-byte weights);
    // the high ones alone stay within 16 bits.
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (int ch = 0; ch < 4; ++ch)
        fine[4 * lane + size_t(ch)] = FineOfSum(std::min<uint32_t>((high[lane][ch] & 0xFFFF) + low[lane][ch], 0xFFFF));
  }
}

} // namespace

void TFanComposite::ComposeRow(int row, const QRgb *colours, QRgb background, uint16_t *fine) const {
  if (row < 0 || row >= height_) return;
  const TChunk &chunk = chunks_[chunkOfRow_[size_t(row)]];
  const size_t r = size_t(row - chunk.FirstRow);
  const uint32_t g0 = chunk.RowGroups[r], g1 = chunk.RowGroups[r + 1];
  const size_t x0 = size_t(chunk.RowStart[r]) * kLanes, x1 = x0 + size_t(g1 - g0) * kLanes;
  const TFineFanPixel plain = FineFanColour(background);
  // The background before and after the groups, and in the spare pixel.
  const size_t n = size_t(width_) + 1;
  for (size_t x = 0; x < std::min(x0, n); ++x) std::memcpy(fine + 4 * x, &plain, sizeof plain);
  for (size_t x = x1; x < n; ++x) std::memcpy(fine + 4 * x, &plain, sizeof plain);
  const size_t terms = chunk.RowTerms[r], fineGroups = chunk.RowFineGroups[r], fineTerms = chunk.RowFineTerms[r],
               layers = chunk.RowLayerGroups[r], layerTerms = chunk.RowLayerTerms[r];
  const TRowGroups groups{g1 - g0,
                          chunk.Base.data() + g0,
                          chunk.Count.data() + g0,
                          chunk.Column.data() + g0,
                          chunk.Backdrop.data() + g0,
                          chunk.BackdropLow.data() + fineGroups,
                          chunk.Offset.data() + terms,
                          chunk.Weight.data() + terms,
                          chunk.WeightLow.data() + fineTerms,
                          chunk.LayerBase.data() + layers,
                          chunk.LayerCount.data() + layers,
                          chunk.LayerBackdrop.data() + layers,
                          chunk.LayerOffset.data() + layerTerms,
                          chunk.LayerWeight.data() + layerTerms};
#if defined(DROSNA_FAN_AVX2)
  if (FanUsesAvx2()) {
    ComposeGroupsAvx2(groups, colours, background, fine);
    return;
  }
#endif
  ComposeGroupsPlain(groups, colours, background, fine);
}

void TFanComposite::Run(const QRgb *colours, QRgb background, uint32_t *out, std::ptrdiff_t stride) const {
  // Each bitmap row is made once, when the rectangle first needs it, and
  // kept while the next rectangle rows may still need it.
  rowIndex_[0] = rowIndex_[1] = -1;
  stretch_.Run(
      [&](int row) -> const uint16_t * {
        for (int s = 0; s < 2; ++s)
          if (rowIndex_[s] == row) {
            rowOlder_ = 1 - s;
            return rows_[s].data();
          }
        const int s = rowOlder_;
        ComposeRow(row, colours, background, rows_[s].data());
        rowIndex_[s] = row;
        rowOlder_ = 1 - s;
        return rows_[s].data();
      },
      out, stride);
}

size_t TFanComposite::Bytes() const {
  size_t bytes = sizeof(*this) + chunks_.capacity() * sizeof(TChunk) + chunkOfRow_.capacity() * sizeof(uint32_t) +
                 (rows_[0].capacity() + rows_[1].capacity()) * sizeof(uint16_t);
  auto add = [&bytes](const auto &list) { bytes += list.capacity() * sizeof(list[0]); };
  for (const TChunk &c : chunks_) {
    for (const auto *list : {&c.RowGroups, &c.RowTerms, &c.RowFineGroups, &c.RowFineTerms, &c.RowLayerGroups,
                             &c.RowLayerTerms, &c.Base, &c.LayerBase})
      add(*list);
    for (const auto *list : {&c.RowStart, &c.Count, &c.Column, &c.Offset, &c.LayerCount, &c.LayerOffset}) add(*list);
    for (const auto *list : {&c.Backdrop, &c.BackdropLow, &c.Weight, &c.WeightLow, &c.LayerBackdrop, &c.LayerWeight})
      add(*list);
  }
  return bytes;
}
