/*
 * Reduces the many blends that land on each bitmap pixel to a list of colours with their parts,
 * and turns such parts into whole weights. FanLineRows and FanBandRows first narrow a band of rows
 * to the lines that can touch it. CountFanPixelColours then sizes each pixel's list and
 * FanPixelSums fills it, so both passes must get the same inputs and rows. TFanQuantiser works on
 * one pixel's terms at a time and reuses its buffers, so each thread needs its own.
 */
#include "sonar/fan/MultibeamFanSums.h"

#include <algorithm>
#include <climits>

// Reorders and may shorten the caller's terms. whole must fit 16 bits, as a lone colour receives
// all of it. Without any positive share, out stays empty and the answer is 0.
double TFanQuantiser::operator()(std::vector<TFanTerm> &terms, int whole, size_t maxTerms,
                                 std::vector<std::pair<uint32_t, uint16_t>> &out) {
  out.clear();
  if (terms.size() > maxTerms) {
    std::nth_element(terms.begin(), terms.begin() + ptrdiff_t(maxTerms), terms.end(),
                     [](const TFanTerm &a, const TFanTerm &b) { return a.Share > b.Share; });
    terms.resize(maxTerms);
  }
  double given = 0, largest = 0;
  for (const TFanTerm &t : terms) {
    given += t.Share;
    largest = std::max(largest, t.Share);
  }
  if (given <= 0) return 0;
  // However many colours share a pixel, the largest stays. The faintest go
  // only while their shares together stay within kNegligible: where a
  // thousand blends meet (about the apex), faint colours that each could be
  // left out add up to levels.
  const double cut = std::min(given * kNegligible, largest);
  faint_.clear();
  for (const TFanTerm &t : terms)
    if (t.Share < cut) faint_.push_back(t.Share);
  double below = cut;
  if (!faint_.empty()) {
    std::sort(faint_.begin(), faint_.end());
    double dropped = 0;
    // Drops from the faintest up until the next share would pass the limit. With given 1 the limit
    // is about 0.00049: of 0.0002, 0.0002 and 0.0003 the first two go and 0.0003 becomes the
    // threshold. Shares equal to the threshold are kept, so equal shares go or stay together.
    for (const double share : faint_) {
      if (dropped + share > given * kNegligible) {
        below = share;
        break;
      }
      dropped += share;
    }
  }
  kept_.clear();
  for (const TFanTerm &t : terms)
    if (t.Share >= below) kept_.push_back(t);
  double total = 0;
  for (const TFanTerm &t : kept_) total += t.Share;
  parts_.resize(kept_.size());
  int sum = 0;
  out.resize(kept_.size());
  for (size_t i = 0; i < kept_.size(); ++i) {
    const double q = kept_[i].Share * whole / total;
    // Rounds down first; the units lost go to the largest remainders below. With whole 256, shares
    // 0.5, 0.3 and 0.2 give 128, 76 and 51, and the missing unit raises 76 to 77, whose remainder
    // was 0.8.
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
  // Measured against given, not total, so the weight inherited from dropped faint colours counts
  // too. Zero weights are erased only afterwards, because out and kept_ are matched by index here.
  for (size_t i = 0; i < kept_.size(); ++i) gained += std::max(0.0, out[i].second - kept_[i].Share * whole / given);
  std::erase_if(out, [](const auto &t) { return t.second == 0; });
  return gained * 255 / whole;
}

// hardware_concurrency may answer 0 when the count is unknown; the clamp then gives one thread.
// Eight cores give 6.
int FanPlanThreads() { return std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 8); }

std::vector<std::pair<int, int>> FanLineRows(const TFanPlanInputs &in) {
  std::vector<std::pair<int, int>> lineRows(size_t(std::max(in.Lines, 0)));
  for (int r = 0; r < in.Lines; ++r) {
    const TFanPlanInputs::TPoint *row = in.Points->data() + size_t(r) * size_t(in.Columns);
    int low = INT_MAX, high = INT_MIN;
    for (int k = 0; k < in.Columns; ++k) {
      low = std::min(low, row[k].Y >> 8);
      // A point also blends into the row below its own, hence the + 1: Y 2600 is row 10 and a
      // fraction of 40, reaching rows 10 and 11. Both bounds are inclusive.
      high = std::max(high, (row[k].Y >> 8) + 1);
    }
    lineRows[size_t(r)] = {low, high};
  }
  return lineRows;
}

TFanBitmapRows FanBandRows(const std::vector<std::pair<int, int>> &lineRows, int first, int end) {
  TFanBitmapRows rows;
  rows.FirstRow = first;
  rows.EndRow = end;
  rows.FirstLine = int(lineRows.size());
  for (size_t r = 0; r < lineRows.size(); ++r) {
    const auto [low, high] = lineRows[r];
    // Lines between the first and last match stay in the range even if they miss the band;
    // ForEachFanBlend tests each point's row again.
    if (high < first || low >= end) continue;
    rows.FirstLine = std::min(rows.FirstLine, int(r));
    rows.EndLine = int(r) + 1;
  }
  if (rows.EndLine <= rows.FirstLine) rows.FirstLine = rows.EndLine = 0;
  return rows;
}

TFanPixelCounts CountFanPixelColours(const TFanPlanInputs &in, const TFanBitmapRows &rows, bool ends,
                                     const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TFanPixelCounts counts;
  counts.Start.assign(pixels + 1, 0);
  if (ends) {
    counts.Low.assign(pixels, UINT32_MAX);
    counts.High.assign(pixels, 0);
  }
  // The last colour is needed to merge a pixel's blends of one colour.
  TLargeVector<uint32_t> last(pixels, UINT32_MAX);
  ForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t) {
    if (last[p] == colour) return;
    last[p] = colour;
    // Counted one place ahead, so that a running sum turns the counts into starts. Colours 5, 5,
    // 7, 5 count as 3, since only neighbours in the blend order merge. UINT32_MAX marks no colour
    // yet and cannot serve as an index.
    ++counts.Start[p + 1];
    if (ends) {
      counts.Low[p] = std::min(counts.Low[p], colour);
      counts.High[p] = std::max(counts.High[p], colour);
    }
  });
  return counts;
}

TFanPixelSums FanPixelSums(const TFanPlanInputs &in, const TFanBitmapRows &rows, TLargeVector<uint32_t> &&counts,
                           const std::atomic<bool> *cancel) {
  const size_t pixels = rows.Pixels(in.Width);
  TFanPixelSums sums;
  sums.Rows = rows;
  TLargeVector<uint32_t> &start = sums.Start;
  start = std::move(counts);
  // Counts 0, 2, 0, 3 become starts 0, 2, 2, 5: the middle pixel has an empty list.
  for (size_t p = 0; p < pixels; ++p) start[p + 1] += start[p];
  sums.Colour.resize(start[pixels]);
  sums.Part.resize(start[pixels]);
  {
    // A write position per pixel, starting at its list's start; the block frees them before the
    // background arrays are sized.
    TLargeVector<uint32_t> end(start.begin(), start.end() - 1);
    ForEachFanBlend(in, rows, cancel, [&](size_t p, uint32_t colour, uint32_t w) {
      const float a = float(w) / 256.0f;
      uint32_t &e = end[p];
      // The first test keeps an empty list from merging with the previous pixel's last colour. Two
      // shares of 0.5 merge to 0.75 for a ping colour, as one covers the other, but add up to 1
      // for a faded one.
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
  // When cancelled, both background arrays are still empty and the parts unfinished, so the caller
  // has to check the flag before using the result.
  if (cancel && cancel->load()) return sums;
  sums.Background.resize(pixels);
  sums.FadedBackground.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    float left = 1, faded = 0;
    // Runs from the last blend to the first, with left being what later points let through. Shares
    // 0.5 then 0.25 become 0.375 and 0.25, leaving 0.375. Faded colours do not reduce left.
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
      // Scales only when the faded shares exceed a whole point: 0.9 and 0.6 become 0.6 and 0.4
      // with no background, while a lone 0.3 stays and leaves 0.7.
      const float scale = 1 / std::max(faded, 1.0f);
      for (size_t i = start[p]; i < start[p + 1]; ++i)
        if (in.IsFaded(sums.Colour[i])) sums.Part[i] *= scale;
    }
    sums.Background[p] = left;
    sums.FadedBackground[p] = 1 - std::min(faded, 1.0f);
  }
  return sums;
}
