#include "sonar/fan/MultibeamFanComposite.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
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

// The sums of this many bitmap pixels are worked out at a time.
constexpr int64_t kBandPixels = int64_t(1) << 17;

constexpr size_t kLanes = TFanComposite::kLanes;

// Colours so faint that all of them together could not move a pixel by an
// eighth of a level cost as much a ping as the others: they go, and the
// rest take their part.
constexpr double kNegligible = 1.0 / 2048;

struct TTerm {
  uint32_t Colour;
  double Share;
};

// Whole weights adding up to `whole` in proportion to the shares, largest
// remainders first; shares that come to nothing are dropped. Answers how
// many levels the whole weights could move the pixel by at most: the
// weight they add up over the shares (the colours that gain at full level,
// the others at none). Keeps its buffers from one pixel to the next.
class TQuantiser {
public:
  double operator()(std::vector<TTerm> &terms, int whole, std::vector<std::pair<uint32_t, uint16_t>> &out) {
    out.clear();
    if (terms.size() > size_t(TFanComposite::kMaxTerms)) {
      std::nth_element(terms.begin(), terms.begin() + TFanComposite::kMaxTerms, terms.end(),
                       [](const TTerm &a, const TTerm &b) { return a.Share > b.Share; });
      terms.resize(size_t(TFanComposite::kMaxTerms));
    }
    double given = 0, largest = 0;
    for (const TTerm &t : terms) {
      given += t.Share;
      largest = std::max(largest, t.Share);
    }
    if (given <= 0) return 0;
    // However many colours share a pixel, the largest stays. The faintest
    // go only while their shares together stay within kNegligible: where
    // a thousand blends meet (about the apex), faint colours that each
    // could be left out add up to levels.
    const double cut = std::min(given * kNegligible, largest);
    faint_.clear();
    for (const TTerm &t : terms)
      if (t.Share < cut) faint_.push_back(t.Share);
    double below = cut;
    if (!faint_.empty()) {
      std::sort(faint_.begin(), faint_.end());
      double dropped = 0;
      for (const double share : faint_) {
        if (dropped + share > given * kNegligible) {
          below = share;
          break;
        }
        dropped += share;
      }
    }
    kept_.clear();
    for (const TTerm &t : terms)
      if (t.Share >= below) kept_.push_back(t);
    double total = 0;
    for (const TTerm &t : kept_) total += t.Share;
    parts_.resize(kept_.size());
    int sum = 0;
    out.resize(kept_.size());
    for (size_t i = 0; i < kept_.size(); ++i) {
      const double q = kept_[i].Share * whole / total;
      const int w = int(q);
      out[i] = {kept_[i].Colour, uint16_t(w)};
      parts_[i] = {q - w, i};
      sum += w;
    }
    // Fewer units are missing than there are terms.
    const size_t missing = std::min(size_t(std::max(whole - sum, 0)), parts_.size());
    if (missing > 0) {
      auto larger = [](const TPart &a, const TPart &b) { return a.Remainder > b.Remainder; };
      if (missing < parts_.size())
        std::nth_element(parts_.begin(), parts_.begin() + ptrdiff_t(missing - 1), parts_.end(), larger);
      for (size_t i = 0; i < missing; ++i) ++out[parts_[i].At].second;
    }
    double gained = 0;
    for (size_t i = 0; i < kept_.size(); ++i) gained += std::max(0.0, out[i].second - kept_[i].Share * whole / given);
    std::erase_if(out, [](const auto &t) { return t.second == 0; });
    return gained * TFanComposite::kWhole / whole;
  }

private:
  struct TPart {
    double Remainder;
    size_t At;
  };
  std::vector<TTerm> kept_;
  std::vector<double> faint_;
  std::vector<TPart> parts_;
};

// Rows FirstRow .. EndRow - 1 of the fan bitmap, and the lines whose blends
// can reach them: the composition works its sums out a band of rows at a
// time, so that the sums of the whole bitmap are never held at once.
struct TBitmapRows {
  int FirstRow = 0, EndRow = 0;
  int FirstLine = 0, EndLine = 0;
  size_t Pixels(int width) const { return size_t(EndRow - FirstRow) * size_t(width); }
};

// Per pixel of a band of the fan bitmap, the colours blended into it and
// each one's part in the final pixel; the background keeps what none of
// them takes.
struct TPixelSums {
  TBitmapRows Rows;
  // Pixel p's colours are Colour[Start[p]] .. Colour[Start[p + 1] - 1]. A
  // colour of the ping has its part in the pixel, a faded colour its part in
  // the faded layer, which takes the pixel's Background part (the
  // background alone without faded colours); the background keeps
  // FadedBackground of the layer.
  TLargeVector<uint32_t> Start, Colour;
  TLargeVector<float> Part, Background, FadedBackground;
};

// Calls blend(pixel, colour, share) for every blend of the ping into the
// band's rows of the bitmap (pixel counted from the band's first row), in
// the picture's order; share in 1/256, never 0.
template <typename Blend>
void ForEachFanBlend(const TFanPlanInputs &in, const TBitmapRows &rows, const std::atomic<bool> *cancel,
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
// (blends of one colour in a row are one blend), as the starts to be.
TLargeVector<uint32_t> CountPixelColours(const TFanPlanInputs &in, const TBitmapRows &rows,
                                         const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TLargeVector<uint32_t> counts(pixels + 1, 0);
  // The last colour is needed to merge a pixel's blends of one colour.
  TLargeVector<uint32_t> last(pixels, UINT32_MAX);
  ForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t) {
    if (last[p] == colour) return;
    last[p] = colour;
    ++counts[p + 1];
  });
  return counts;
}

// The second pass: each pixel's colours of the band with their parts. The
// ping's points blend in turn: a point's part is its share times what the
// later points leave of it, and the background keeps what none takes. With
// the movement filter, the faded colours make the layer under them: what
// the ping's points leave of the background goes to the faded colours in
// proportion to their shares (the shares taken together, their sum counted
// as at least a whole point), the background keeping the rest.
TPixelSums PixelSums(const TFanPlanInputs &in, const TBitmapRows &rows, TLargeVector<uint32_t> &&counts,
                     const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TPixelSums sums;
  sums.Rows = rows;
  TLargeVector<uint32_t> &start = sums.Start;
  start = std::move(counts);
  for (size_t p = 0; p < pixels; ++p) start[p + 1] += start[p];
  sums.Colour.resize(start[pixels]);
  sums.Part.resize(start[pixels]);
  {
    TLargeVector<uint32_t> end(start.begin(), start.end() - 1);
    ForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t w) {
      const float a = float(w) / 256.0f;
      uint32_t &e = end[p];
      if (e > start[p] && sums.Colour[e - 1] == colour) {
        float &share = sums.Part[e - 1];
        share = in.IsFaded(colour) ? share + a : share + a - share * a;
        return;
      }
      sums.Colour[e] = colour;
      sums.Part[e] = a;
      ++e;
    });
  }
  if (cancel && cancel->load()) return sums;
  sums.Background.resize(pixels);
  sums.FadedBackground.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    float left = 1, faded = 0;
    for (size_t i = start[p + 1]; i-- > start[p];) {
      const float a = sums.Part[i];
      if (in.IsFaded(sums.Colour[i])) {
        faded += a;
        continue;
      }
      sums.Part[i] = a * left;
      left *= 1 - a;
    }
    if (faded > 0) {
      const float scale = 1 / std::max(faded, 1.0f);
      for (size_t i = start[p]; i < start[p + 1]; ++i)
        if (in.IsFaded(sums.Colour[i])) sums.Part[i] *= scale;
    }
    sums.Background[p] = left;
    sums.FadedBackground[p] = 1 - std::min(faded, 1.0f);
  }
  return sums;
}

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
    const TPixelSums &Sums;          // of the band's rows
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
  void Terms(size_t p, std::vector<TTerm> &main, std::vector<TTerm> &faded) const {
    const TPixelSums &sums = c_->Sums;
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
      double gained = scratch_.empty() ? 0 : quantise_(scratch_, TFanComposite::kWhole, group_[lane]);
      if (!faded_[lane].empty()) {
        layer = true;
        // The layer's whole weights move the pixel by its share of theirs.
        double share = 0;
        for (const TTerm &t : main_[lane])
          if (t.Colour == c_->Layer) share = t.Share;
        scratch_.assign(faded_[lane].begin(), faded_[lane].end());
        gained += share * quantise_(scratch_, TFanComposite::kWhole, layerGroup_[lane]);
      }
      if (gained > 1.0) fine = true;
    }
    if (fine) {
      // The faded colours straight into the pixel: their shares of the
      // layer times the layer's share.
      for (size_t lane = 0; lane < kLanes; ++lane) {
        double share = 0;
        for (const TTerm &t : main_[lane])
          if (t.Colour == c_->Layer) share = t.Share;
        std::erase_if(main_[lane], [&](const TTerm &t) { return t.Colour == c_->Layer; });
        for (const TTerm &t : faded_[lane]) {
          TTerm moved{t.Colour, t.Share * share};
          auto same = std::find_if(main_[lane].begin(), main_[lane].end(),
                                   [&](const TTerm &m) { return m.Colour == moved.Colour; });
          if (same != main_[lane].end())
            same->Share += moved.Share;
          else if (moved.Share > 0)
            main_[lane].push_back(moved);
        }
        faded_[lane].clear();
        layerGroup_[lane].clear();
        scratch_.assign(main_[lane].begin(), main_[lane].end());
        group_[lane].clear();
        if (!scratch_.empty()) quantise_(scratch_, TFanComposite::kFineWhole, group_[lane]);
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
  std::vector<TTerm> scratch_;
  TQuantiser quantise_;
  std::array<std::vector<TTerm>, kLanes> main_, faded_;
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
  // bands of some kBandPixels pixels. A line's points lie between the table
  // points of its columns.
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
  const int bandRows = std::max(1, int(std::min<int64_t>(H, kBandPixels / std::max<int64_t>(1, W))));
  // The rows the rectangle reads: a rectangle smaller than the bitmap
  // passes some by.
  std::vector<char> needed(size_t(H), 0);
  for (const TFanTap &t : FanTaps(fh, H)) needed[size_t(t.A)] = needed[size_t(t.B)] = 1;

  auto out = std::make_shared<TFanComposite>();
  out->width_ = W;
  out->height_ = H;
  out->stretch_ = TFineFanStretch(QSize(W, H), in.Target);
  // Each band's rows worked out side by side, each part on its own thread;
  // the drawing thread keeps a core and one more is left to the rest of the
  // machine. The threads take the plan's thread's lowered priority.
  const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 8);
  std::vector<TRowAssembler> assemblers(static_cast<size_t>(threads));
  for (int y0 = 0; y0 < H; y0 += bandRows) {
    TBitmapRows rows;
    rows.FirstRow = y0;
    rows.EndRow = std::min(H, y0 + bandRows);
    rows.FirstLine = in.Lines;
    for (int r = 0; r < in.Lines; ++r) {
      const auto [low, high] = lineRows[size_t(r)];
      if (high < rows.FirstRow || low >= rows.EndRow) continue;
      rows.FirstLine = std::min(rows.FirstLine, r);
      rows.EndLine = r + 1;
    }
    if (rows.EndLine <= rows.FirstLine) rows.FirstLine = rows.EndLine = 0;
    if (std::find(needed.begin() + rows.FirstRow, needed.begin() + rows.EndRow, 1) == needed.begin() + rows.EndRow)
      rows.FirstLine = rows.EndLine = 0; // no sums needed
    TLargeVector<uint32_t> counts = CountPixelColours(in, rows, cancel);
    const TPixelSums sums = PixelSums(in, rows, std::move(counts), cancel);
    if (cancel && cancel->load()) return nullptr;
    const TRowAssembler::TContext context{in, sums, needed, W, background, layer, cancel};
    const int count = rows.EndRow - rows.FirstRow;
    const int parts = std::min(threads, count);
    const int share = (count + parts - 1) / parts;
    const size_t firstChunk = out->chunks_.size();
    out->chunks_.resize(firstChunk + size_t(parts));
    for (TRowAssembler &assembler : assemblers) assembler.Use(context);
    // A thread that cannot be started leaves its part undone: the threads
    // already running finish and are joined, and the fan is drawn through
    // its bitmap.
    std::vector<std::thread> workers;
    bool started = true;
    auto run = [&, first = rows.FirstRow, end = rows.EndRow](int t) {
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
    for (const TRowAssembler &assembler : assemblers)
      if (!assembler.Done()) return nullptr; // out of memory, colours too far apart or cancelled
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

__attribute__((target("avx2"))) void ComposeGroupsAvx2(TRowGroups r, const QRgb *colours, QRgb background, uint16_t *row) {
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
