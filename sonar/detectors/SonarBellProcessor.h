#pragma once
// TSonarBellProcessor: finds compact targets in the lines of a mechanically
// scanned sonar as they are plotted: objects of a set length in range and
// width in bearing that stand out from their surroundings with a sharp rise
// and fall of echo strength (a bell shape).
//
// The ring detector keeps the recent lines in rings of 800 rows (8 bearing
// steps a row) by 1621 columns (column c holds bin c - 20). Each line is
// levelled against the mean over one target length around each bin,
// smoothed, sharpened and differentiated; rising and falling edges are counted over a stripe of 20
// rows towards the side the head moves to; a rise and a fall one half
// target length apart make a hit; hits that run over enough rows become a
// target, reported to the target list and returned as a rectangle in plot
// units (left, top, right, bottom with Y up) for the plot's marker ring.
//
// Lines of 4-bit samples are unpacked first (high nibble first, each nibble
// times 16, as the plot reads them). Lines of more than 1600 samples do not
// fit the rings and lines whose target length is shorter than one bin give
// no level: neither is looked at.
//
// The edge-pair detector ("Filter2") works on copies of the lines of one
// target window (the current line and the lines beside it towards the side
// the head moves to), made per line and never written back: a leading edge
// that repeats on enough window lines, an echo level behind it (the bell
// check), and a trailing edge half to one target length further out make a
// hit. Its copies hold one byte a sample, 4-bit lines unpacked as above.

#include "sonar/detectors/SonarDetect.h"
#include "sonar/plot/BasicSonPlot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSonarProcessor;

// One settings set; also the layout of the stored 28-byte values
// ("SonarBellConfig1", "SonarBellConfig2"): seven 32-bit little-endian
// fields, SubtractMean one byte (0 or 1) and three bytes of no meaning.
struct TSonarBellSettings {
  static constexpr size_t kSize = 28;
  int32_t WindowSteps = 96;  // bearing steps
  int32_t TargetWidth = 80;  // bearing steps
  int32_t TargetLength = 15; // centimetres
  int32_t EdgeThreshold = 38; // sample units (0..255 for 0..80 dB)
  int32_t Lockout = 200;     // centimetres
  bool SubtractMean = true;
  int32_t NumTargets = 1;    // markers kept on the plot

  std::array<uint8_t, kSize> Bytes() const;
  // False (and nothing changed) unless data holds the 28 bytes.
  bool Load(const uint8_t *data, size_t size);
  bool operator==(const TSonarBellSettings &) const = default;
};

// A detection rectangle in plot units; all zero when nothing was reported.
struct TBellRect {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Reported() const { return X1 != 0 && Y1 != 0 && X2 != 0 && Y2 != 0; }
};

class TSonarBellProcessor {
public:
  static constexpr int kRows = 800;
  static constexpr int kColumns = 1621;
  static constexpr int kLeadColumns = 20; // columns before bin 0
  static constexpr int kMaxSamples = 1600;
  static constexpr int kStripeRows = 20;
  static constexpr int kMaxRun = 40;
  static constexpr int kSuppress = 20; // rows and columns each way

  TSonarBellProcessor();
  ~TSonarBellProcessor();
  TSonarBellProcessor(const TSonarBellProcessor &) = delete;
  TSonarBellProcessor &operator=(const TSonarBellProcessor &) = delete;

  // Both default sets ("Filter1": the ring detector, "Filter2": the
  // edge-pair detector), running mean 0, marker ring afresh.
  void InitPresets();
  // 0 "Filter1" or 1 "Filter2": the current set becomes a copy of it.
  void SelectSet(int set);
  int SelectedSet() const { return selectedSet_; }
  static const char *SetName(int set) { return set == 1 ? "Filter2" : "Filter1"; }

  TSonarBellSettings &Filter(int set) { return set == 1 ? filter2_ : filter1_; }
  // The set the detectors read; the settings pop-up writes it and copies it
  // back into the selected one.
  TSonarBellSettings &Current() { return current_; }

  // Per line, before the detector runs: the line's bearing steps (the
  // current set's window follows them) and the scan direction (reply flags
  // bit 2: set while the head moves towards lower steps). False for a line
  // of no steps, which is not looked at.
  bool PrepareLine(int steps, bool scanLeft);

  // The ring detector over the line stored at slot. range: the plot's
  // range in plot units (tenths of the display unit); decoder: the plot's
  // decoder holding the line's reply. True when a rectangle was reported
  // (the last one of the call wins).
  bool DetectRing(const TLineStore &lines, TBellRect &out, int range, const TSonarProcessor &decoder, int slot);

  // The edge-pair detector over the line stored at slot, with the plot's
  // colour map (8-bit lines without mean subtraction are compared as the
  // plot shows them). As DetectRing otherwise.
  bool DetectEdgePairs(const TLineStore &lines, TBellRect &out, int range, const TSonarProcessor &decoder, int slot,
                       const TColourMap &colourMap);

  // One edge found: a window line's slot, the bin and its value (the bell
  // check puts the mean level behind a leading edge there).
  struct TEdge {
    int32_t Slot = 0;
    int32_t Bin = 0;
    int32_t Value = 0;
  };
  const std::vector<TEdge> &LeadEdges() const { return leadEdges_; }
  const std::vector<TEdge> &TrailEdges() const { return trailEdges_; }
  double RunningMean() const { return runningMean_; }
  int MeanLevel() const { return meanLevel_; }
  double WindowMean() const { return windowMean_; }
  int MinLengthBins() const { return minLengthBins_; }

  // The targets found so far (created on first use).
  TTargetList *Targets() const { return targets_.get(); }
  TTargetList &EnsureTargets();

  int Steps() const { return steps_; }
  int WindowLines() const { return windowLines_; }
  int MinRun() const { return minRun_; }
  int TargetBins() const { return targetBins_; }
  bool ScanLeft() const { return scanLeft_; }
  // Lines passed over: more samples than the rings hold, or a target
  // shorter than one bin.
  uint64_t SkippedLines() const { return skippedLines_; }

  // The plot's marker ring: the newest NumTargets detections stay shown.
  int FirstMarker = -1;
  int CurrentMarker = -1;

  // Ring cells, for tests.
  uint8_t Cell(const char *ring, int row, int column) const;

private:
  struct TRings;
  struct TWindow;
  void PrepareWindow(const TColourMap &colourMap, const TLineStore &lines, int slot);
  bool EdgeAt(std::vector<TEdge> &edges, int c, int pos);
  void BellCheck(int n);
  bool MayReport(int centreSlot, int centreBin, int amplitude, int a, int b) const;
  void RectFromDetectArrays(int range, int n, TBellRect &rect) const;
  double ArcFactor(int range, int nBins) const;
  bool ReportHit(int row, int bin, int amplitude, int range, int n, int dataBytes, TBellRect &out);
  int WrapRow(int row) const { return ((row % kRows) + kRows) % kRows; }

  TSonarBellSettings filter1_, filter2_, current_;
  std::unique_ptr<TTargetList> targets_;
  std::unique_ptr<TRings> rings_; // allocated at the first line
  std::unique_ptr<TWindow> window_; // the edge-pair detector's line copies
  std::vector<TEdge> leadEdges_, trailEdges_;
  double runningMean_ = 0;
  int meanLevel_ = 0;
  double windowMean_ = 0;
  int minLengthBins_ = 0;
  int targetBins_ = 0;
  int steps_ = 0;
  int minRun_ = 0;
  int windowLines_ = 0;
  bool scanLeft_ = false;
  int selectedSet_ = 0;
  uint64_t skippedLines_ = 0;
};

// Merges the corner pair (p, q) into the rectangle (x1, y1, x2, y2): left,
// top, right, bottom with Y up. A coordinate of exactly 0 counts as unset
// and is always replaced.
void MergeRect(double px, double py, double qx, double qy, TBellRect &rect);
