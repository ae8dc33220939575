#pragma once
// The points a multibeam ping plots, as the fan's geometry gives them: what
// a drawing plan is made from. The inputs are a copy of the fan's state at
// the time (the geometry table is shared, never changed once made), so a
// plan can be worked out on another thread while the fan goes on.

#include <QSize>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// An allocator for the fan's large buffers: blocks of 2 MB and more are
// asked to lie on huge pages, since a ping visits them all over and
// translating 4 KB pages costs about as much as the drawing itself.
void *AllocateLargeBuffer(size_t bytes);
template <class T> struct TLargeBufferAllocator {
  using value_type = T;
  TLargeBufferAllocator() = default;
  template <class U> TLargeBufferAllocator(const TLargeBufferAllocator<U> &) {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void *p = AllocateLargeBuffer(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { std::free(p); }
  template <class U> bool operator==(const TLargeBufferAllocator<U> &) const { return true; }
};
template <class T> using TLargeVector = std::vector<T, TLargeBufferAllocator<T>>;

// Pings are drawn with 256-bit lanes where the processor has them; off,
// with narrower ones or none (the same pixels; for tests).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DROSNA_FAN_AVX2 1
#endif
void SetFanWideLanes(bool on);
// The 256-bit lanes are on and the processor has them.
bool FanUsesAvx2();

struct TFanPlanInputs {
  // A point of the geometry table, in 1/256 pixel of the fan bitmap.
  struct TPoint {
    int32_t X = 0, Y = 0;
  };
  // The geometry table: line r, column k at r x Columns + k.
  std::shared_ptr<const std::vector<TPoint>> Points;
  int Columns = 0;
  // Zoom mode: per line and column, the points plotted towards the next beam.
  std::shared_ptr<const std::vector<std::vector<int>>> FillCounts;
  bool Zoom = false;
  int Lines = 0;       // of the ping
  int Beams = 0;       // samples a line
  int Shift = 0;       // zoom mode: columns before the ping's first beam
  int FrameStride = 0; // the ping's colours of a line, with padding
  bool Filter = false; // the movement filter's faded colours come first
  // The fan bitmap: width x height pixels, rows Stride pixels apart.
  int Width = 0, Height = 0;
  std::ptrdiff_t Stride = 0;
  // Composition straight into the layer: the fan rectangle's size.
  QSize Target;
  // The apex in bitmap pixels: the points of line r lie on the arc of
  // radius r around it (outside zoom mode).
  double ApexX = 0, ApexY = 0;

  // With the movement filter, each line's faded colours (the kept beams and
  // a little padding) follow its own colours, so that the colours of
  // neighbouring points lie close together.
  static constexpr int kHistoryLines = 2000;
  static constexpr int kHistoryBeams = 256;
  static constexpr int kColourPad = 16;
  static constexpr size_t kFadedStride = size_t(kHistoryBeams) + kColourPad;
  // Colours from one line to the next.
  size_t LineStride() const { return size_t(FrameStride) + (Filter ? kFadedStride : 0); }
  // The colours a ping draws with.
  size_t ColourCount() const { return size_t(Lines) * LineStride(); }
  // A colour index is one of the faded colours.
  bool IsFaded(size_t colour) const { return Filter && colour % LineStride() >= size_t(FrameStride); }
  // The same for a colour of line r, without the division.
  bool IsFadedOnLine(size_t colour, int r) const {
    return Filter && colour - size_t(r) * LineStride() >= size_t(FrameStride);
  }

  int FillCount(int r, int k) const {
    if (!FillCounts || size_t(r) >= FillCounts->size() || k < 0) return 0;
    const std::vector<int> &row = (*FillCounts)[size_t(r)];
    return size_t(k) < row.size() ? row[size_t(k)] : 0;
  }
};

// Calls plot(line, colour, x, y) for every point of the ping, in the order
// the picture is defined by (x, y in 1/256 pixel; colour the index of the
// point's colour: line x LineStride() + sample, and with the filter the
// faded colour that index + FrameStride). Sample k - 1 of line r sits at table
// point (r, k) and reaches towards (r, k + 1); the line's last sample is
// never plotted. With the filter, a kept sample is first plotted in its
// faded colour of the previous ping. A cancel flag that is set ends the
// walk at the next line. Only lines firstLine .. endLine - 1 are walked
// when a range is given.
template <typename Plot>
void ForEachFanPoint(const TFanPlanInputs &in, Plot &&plot, const std::atomic<bool> *cancel = nullptr,
                     int firstLine = 0, int endLine = INT_MAX) {
  const int n = in.Beams;
  const int shift = in.Shift;
  const size_t lineStride = in.LineStride();
  const int fadedBeams = n < TFanPlanInputs::kHistoryBeams ? n : TFanPlanInputs::kHistoryBeams;
  for (int r = firstLine < 0 ? 0 : firstLine; r < in.Lines && r < endLine; ++r) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return;
    const TFanPlanInputs::TPoint *row = in.Points->data() + size_t(r) * size_t(in.Columns);
    for (int k = 1; k < n; ++k) {
      const int index = k + shift;
      const bool end = index >= n - 1;
      if (index >= in.Columns) break;
      const TFanPlanInputs::TPoint p = row[index];
      const TFanPlanInputs::TPoint q = end ? p : row[index + 1];
      const int sample = k - 1;
      const int64_t dx = q.X - p.X, dy = q.Y - p.Y;
      auto points = [&](size_t colour) {
        if (in.Zoom) {
          const int count = in.FillCount(r, shift ? (end ? n - 1 : index - 1) : k - 1);
          if (count <= 0) return;
          plot(r, colour, p.X, p.Y);
          for (int j = 1; j <= count; ++j)
            plot(r, colour, int32_t(p.X + dx * j / count), int32_t(p.Y + dy * j / count));
          return;
        }
        plot(r, colour, p.X, p.Y);
        // Points at 1/n of the way to the next beam, by multiplication in
        // 1/65536 rather than a division per point.
        const int parts = r >= 300 ? 4 : r >= 200 ? 3 : r >= 101 ? 2 : 1;
        const int64_t step = parts == 4 ? 16384 : parts == 3 ? 21845 : 32768;
        for (int j = 1; j < parts; ++j)
          plot(r, colour, int32_t(p.X + ((dx * j * step) >> 16)), int32_t(p.Y + ((dy * j * step) >> 16)));
      };
      if (in.Filter && r < TFanPlanInputs::kHistoryLines && sample < fadedBeams)
        points(size_t(r) * lineStride + size_t(in.FrameStride) + size_t(sample));
      points(size_t(r) * lineStride + size_t(sample));
      if (shift && end) break;
    }
  }
}
