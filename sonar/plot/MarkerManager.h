#pragma once
// Small geometric marks drawn straight into a plot's palette picture: the
// operator's markers A to H, the lines between marker pairs, rectangles
// around detected targets and, on the navigation plot, one mark per
// positioning unit with its name.
//
// TMarkerManager keeps a fixed table of marks in plot units and draws each
// one incrementally when it is shown, moved or hidden. In plane mode (the
// default) a mark is drawn by OR-ing the default colour's bits into the
// pixels and erased by clearing them again, so the picture under a mark
// comes back exactly and nothing has to be redrawn. In copy mode marks are
// painted in their own colour and erased in the erase colour. The owner
// calls RedrawMarkers after repainting the picture under them.
//
// TMarkerManagerV2 is the overlay's smaller list of marker pairs, kept in
// overlay pixels and plot units; the overlay draws them itself.

#include "core/globals/GlobalRecords.h"
#include "sonar/plot/ScanUtils.h"

#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TRaster8;
class TV4BitmapControl;

enum TMarkerShape : uint8_t {
  msCross,
  msCrossDiamond,
  msCircle,
  msDoubleCircle,
  msSquare,
  msDoubleSquare,
  msTriangle,
  msDoubleTriangle,
  msDot,
  msLine
};

struct TPlotMarker {
  TDoublePoint Centre;   // plot units, Y up before the flip
  TLLRec GeoPosition;    // shown beside markers 0..7; zero when unknown
  TDoublePoint HalfSize; // half width and height; a line's far end
  uint8_t Shape = 0;
  double PenWidth = 0;
  uint8_t Colour = 0;      // palette index used in copy mode
  bool PixelSized = false; // HalfSize and PenWidth are pixels
  bool CentreMark = false;
  bool Shown = false;
  // A name of the mark's own, for an owner that places its marks wherever
  // the table has room, so that the slot says nothing of the unit: written
  // while LabelText is set (nothing when empty), and the slot's name never.
  bool OwnName = false;
  std::string Name;
};

// "R0" for 0, "T1".."T300", "INS" for 304, "B<n>" for any other number.
std::string GetMarkerName(int number);

class TMarkerManager {
public:
  static constexpr int kMaxMarkers = 18000;
  // Slots that carry a unit name: slot - 38 is the unit number.
  static constexpr int kFirstNamedSlot = 38;
  static constexpr int kLastNamedSlot = 342;

  using TCanvasGetter = std::function<TRaster8 *()>;

  // The origin and scale are the owner's own values, read at every drawing,
  // so the manager follows zoom and pan without being told.
  TMarkerManager(TV4BitmapControl *control, TCanvasGetter getCanvas, const QPoint *origin, const double *scale,
                 uint8_t defaultColour, bool flipY);
  ~TMarkerManager();
  TMarkerManager(const TMarkerManager &) = delete;
  TMarkerManager &operator=(const TMarkerManager &) = delete;

  bool MarkerExists(int index) const;
  // Lowest free slot with a hidden mark; -1 when the table is full.
  int AddMarker(uint8_t shape, bool centreMark, double halfWidth, double halfHeight, bool pixelSized);
  // As AddMarker with its own colour; 0 when the table is full.
  int AddColouredMarker(uint8_t shape, uint8_t colour, double halfWidth, double halfHeight, bool centreMark,
                        bool pixelSized);
  // A shown square around the rectangle (plot units); -1 when full.
  int AddRectMarker(double x1, double y1, double x2, double y2);
  void DeleteMarker(int index);
  void DeleteMarkersFrom(int first);
  void DeleteAllMarkers() { DeleteMarkersFrom(0); }
  int FindFreeSlot() const;
  const TPlotMarker *Marker(int index) const { return MarkerExists(index) ? slots_[size_t(index)].get() : nullptr; }

  // Per mark: absent marks do nothing and getters return the defaults. A
  // setter of a shown mark erases it, changes the field and draws it again.
  bool GetMarkerVisible(int index) const;
  void SetMarkerVisible(int index, bool visible);
  TDoublePoint GetMarkerCentre(int index) const;
  void SetMarkerCentre(int index, TDoublePoint centre);
  // Range and bearing in degrees 0..360 of the centre.
  TDoublePoint GetMarkerPolar(int index) const;
  void SetMarkerGeoPosition(int index, const TLLRec &position);
  TDoublePoint GetMarkerSize(int index) const;
  void SetMarkerSize(int index, TDoublePoint halfSize);
  void SetMarkerPenWidth(int index, double width);
  uint8_t GetMarkerType(int index) const;
  void SetMarkerType(int index, uint8_t shape);
  bool GetMarkerPixelSized(int index) const;
  bool GetMarkerCentreMark(int index) const;
  void SetMarkerCentreMark(int index, bool on);
  // Gives the mark a name of its own (see TPlotMarker::Name).
  void SetMarkerName(int index, const std::string &name);
  // Moves the mark onto the rectangle (plot units) and shows it.
  bool SetMarkerRect(int index, double x1, double y1, double x2, double y2);

  void DrawMarker(int index);
  void RedrawMarkers();
  // Pixel rectangle of a mark of shape 0..7; empty for dots, lines and
  // absent marks.
  QRect GetMarkerScreenRect(int index) const;
  // Lowest shown mark whose screen rectangle holds the point's pixel (right
  // and bottom edges outside); -1 when none.
  int MarkerAtPoint(TDoublePoint point) const;
  bool PointInMarker(TDoublePoint point, int index) const;

  uint8_t DefaultColour;
  uint8_t EraseColour = 0;
  bool CopyMode = false;
  bool FlipY;
  // While not empty, named slots carry their names and every drawing beeps.
  std::string LabelText;
  bool ShowPositions = false;
  std::array<bool, 8> PositionTextShown{};

private:
  TPlotMarker *Find(int index) const { return MarkerExists(index) ? slots_[size_t(index)].get() : nullptr; }
  // Erases a shown mark, applies change, draws it again.
  template <class F> void Change(int index, F change);
  QPoint CentrePixel(const TPlotMarker &m) const;
  void DrawShape(TRaster8 &canvas, const TPlotMarker &m, QPoint c, int w, int h, QPoint lineEnd) const;

  TV4BitmapControl *plotControl_;
  TCanvasGetter getCanvas_;
  const QPoint *plotOrigin_;
  const double *plotScale_;
  std::array<std::unique_ptr<TPlotMarker>, kMaxMarkers> slots_;
  int usedEnd_ = 0; // every used slot lies below it
  // Every slot below it is used: the navigation window's history adds
  // thousands of marks at a time, and a search from the start each time
  // made that quadratic.
  int firstFree_ = 0;
};

// ---- The overlay's marker pairs ----

struct TMarkerInfo {
  TSinglePoint PixelPos;  // overlay pixels
  TDoublePoint PlotPos;   // plot units
  TSinglePoint PixelSize; // full width and height in pixels
  TSinglePoint PlotSize;
  uint8_t MarkId = 0;
  uint32_t Colour = 0; // ARGB
  std::string PosText1, PosText2;
  TLLRec GeoPosition;
  bool Shown = false;
  int32_t LineWidth = 1;
  TMarkerInfo *PairNext = nullptr; // the pair's second record (owned by the list)
};

class TMarkerManagerV2 {
public:
  static constexpr int kMaxPairs = 4;
  static constexpr uint32_t kOpaqueRed = 0xFFFF0000u;

  explicit TMarkerManagerV2(int pairCount);
  ~TMarkerManagerV2();
  TMarkerManagerV2(const TMarkerManagerV2 &) = delete;
  TMarkerManagerV2 &operator=(const TMarkerManagerV2 &) = delete;

  int PairCount() const { return pairCount_; }
  // First record of pair i (its PairNext is the second); nullptr outside.
  TMarkerInfo *Pair(int i) const { return i >= 0 && i < pairCount_ ? pairs_[size_t(i)].get() : nullptr; }
  // The first record, pair 0 first and the first before the second, whose
  // box holds the point strictly inside; shown or not.
  TMarkerInfo *MarkerAtPixel(TSinglePoint point) const;
  void SetPixelPos(TMarkerInfo &rec, TSinglePoint pixel);
  void SetPosition(TMarkerInfo &rec, TDoublePoint plotPos);
  void SetSize(TMarkerInfo &rec, TSinglePoint size);
  void Rescale();
  void SetColour(uint32_t argb);
  uint32_t Colour() const { return colour_; }

  QPoint PlotOrigin;
  double PlotScale = 0;
  bool ScaleSizes = false;
  bool FlipY = true;

private:
  std::unique_ptr<TMarkerInfo> NewMarkerInfo(uint8_t id);
  template <class F> void ForEachRecord(F f);

  std::array<std::unique_ptr<TMarkerInfo>, kMaxPairs> pairs_;
  std::array<std::unique_ptr<TMarkerInfo>, kMaxPairs> seconds_;
  int pairCount_ = 0;
  uint32_t colour_ = kOpaqueRed;
};
