#pragma once
// TBasicSonPlot: the control that turns per-bearing scan lines into the
// polar sonar picture.
//
// It owns an 8-bit palette picture, a store of up to 6400 scan lines (one
// slot per bearing step) and the boundary pixels of every bearing step on
// the plot circle. A stored line is painted as straight rays from the plot
// centre to each boundary pixel of its bearing; each pixel of a ray takes
// the colour of the sample at the same fraction of the range. Rays never
// paint over palette indices 0..3 (the furniture: rings, cross, labels,
// outline) and keep bit 7 (the overlay plane) of every pixel.
//
// Coordinates: client pixels, x right and y down; offsets of the boundary
// pixels are added to the centre. Bearing step 0 points straight down and
// steps grow clockwise. The range is in plot units (tenths of the display
// unit); the scale is plot units per pixel.
//
// The furniture (rings, cross, grid, labels, sector edges, ship outline,
// distance line) and the heading history are drawn and kept here too
// (PlotFurniture.cpp).

#include "core/base/Component.h"
#include "core/base/NotifyList.h"
#include "core/globals/GlobalRecords.h"
#include "core/widgets/V4BitmapControl.h"
#include "sonar/plot/ScanUtils.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TNotifyList;

enum TDisplayModes : uint8_t { dmLeft, dmDown, dmRight, dmUp, dmCentre, dmFree };

// One stored scan line.
struct TBearingLineRec {
  static constexpr size_t kDetectSectionSize = 91;
  // Offsets inside the detection section.
  static constexpr size_t kDetectCount = 9;
  static constexpr size_t kDetectTimes = 11;

  uint16_t BufSize = 0;      // bytes of Samples; only grows
  uint16_t DataBytes = 0;    // the reply's data bytes (a zoom line's times its zoom factor)
  uint16_t SampleOffset = 0; // first sample shown at the centre
  uint8_t EightBit = 0;      // 0: two 4-bit samples a byte, high nibble first
  uint8_t Halved = 0;        // one byte a sample, shown as value / 2
  int32_t Steps = 0;         // adjacent bearing steps the line covers
  int32_t Slot = 0;          // the slot it was stored at
  double RangeMetres = 0;
  std::array<uint8_t, kDetectSectionSize> DetectSection{};
  std::unique_ptr<uint8_t[]> Samples;
  int32_t SampleCount = 0;
  int32_t ADInterval = 0;
  uint8_t ZoomLine = 0;
  uint8_t PosValid = 0;
  TLLRec LinePosition;
  double LineHeading = 0;
  uint8_t LineEllipsoid = 0;
  uint8_t LineGridIndex = 0;

  // The detection count, limited to the timing entries the section holds.
  int DetectionCount() const;
  uint16_t DetectionTime(int k) const;
};

using TLineStore = std::array<std::unique_ptr<TBearingLineRec>, kBearingSteps>;

class TBasicSonPlot : public TV4BitmapControl {
  Q_OBJECT
  Q_PROPERTY(bool BearMarkOn READ BearMarkOn WRITE SetBearMarkOn)
  Q_PROPERTY(bool RangeLabelsOn READ RangeLabelsOn WRITE SetRangeLabelsOn)
  Q_PROPERTY(bool RangeRingsOn READ RangeRingsOn WRITE SetRangeRingsOn)
  Q_PROPERTY(bool RangeCrossOn READ RangeCrossOn WRITE SetRangeCrossOn)
  Q_PROPERTY(bool RangeGridOn READ RangeGridOn WRITE SetRangeGridOn)
  Q_PROPERTY(uint NRangeRings READ NRangeRings WRITE SetNRangeRings)
  Q_PROPERTY(bool AcoRangeLabelsOn READ AcoRangeLabelsOn WRITE SetAcoRangeLabelsOn)
  Q_PROPERTY(bool AcoRangeRingsOn READ AcoRangeRingsOn WRITE SetAcoRangeRingsOn)
  Q_PROPERTY(bool AcoRangeCrossOn READ AcoRangeCrossOn WRITE SetAcoRangeCrossOn)
  Q_PROPERTY(bool AcoRangeGridOn READ AcoRangeGridOn WRITE SetAcoRangeGridOn)
  Q_PROPERTY(float AcoRangeRingInterval READ AcoRangeRingInterval WRITE SetAcoRangeRingInterval)
  Q_PROPERTY(bool AcoUseMainPlotSet READ AcoUseMainPlotSet WRITE SetAcoUseMainPlotSet)
  Q_PROPERTY(bool SectorOn READ SectorOn WRITE SetSectorOn)
  Q_PROPERTY(int SectorLL READ SectorLL WRITE SetSectorLL)
  Q_PROPERTY(int SectorRL READ SectorRL WRITE SetSectorRL)
  Q_PROPERTY(bool TargetSectoring READ TargetSectoring WRITE SetTargetSectoring)
  Q_PROPERTY(bool ShipOn READ ShipOn WRITE SetShipOn)
  Q_PROPERTY(TDisplayModes DisplayMode READ DisplayMode WRITE SetDisplayMode)
  Q_PROPERTY(bool DisplayMax READ DisplayMax WRITE SetDisplayMax)
  Q_PROPERTY(float Rotation READ Rotation WRITE SetRotation)
  Q_PROPERTY(float TotalRotation READ TotalRotation)

public:
  // Palette roles the plot paints with.
  static constexpr uint8_t kOutlineColour = 0;
  static constexpr uint8_t kRingColour = 1;
  static constexpr uint8_t kBearMarkColour = 4;
  static constexpr uint8_t kBackground = 5;
  static constexpr uint8_t kRampLow = 6;
  static constexpr uint8_t kDetectColour = 127;
  // Ray modes.
  enum TRayMode : int { rmData = 0, rmBearMark = 1, rmErase = 2 };

  explicit TBasicSonPlot(QWidget *parent = nullptr);
  ~TBasicSonPlot() override;

  void Loaded() override;
  bool IsLoaded() const { return loaded_; }
  void InitPalette() override;
  void ColoursChanged(TPaletteColours *colours) override;

  // ---- Layout, range and scale ----
  virtual void SetPlotRadius(int radius);
  void SetRadiusPercent(int percent);
  void SetPlotCentrePixels(QPoint centre);
  void SetPlotCentre(QPoint percent);
  void UpdateScale();
  virtual void SetRange(int range);
  virtual void SetUnits(uint8_t units);
  virtual void Relayout();
  void ExitResize();
  void ResizePixStrip();

  QPoint Centre() const { return centre_; }
  int Radius() const { return radius_; }
  int Range() const { return range_; }
  uint8_t Units() const { return units_; }
  double Scale() const { return scale_; }
  int RadiusPercent() const { return radiusPercent_; }
  QPoint CentrePercent() const { return centrePercent_; }
  QPoint Origin() const { return origin_; }
  void SetOrigin(QPoint origin) { origin_ = origin; }
  // The owner's own values, for the marker table that follows them.
  const QPoint *CentrePtr() const { return &centre_; }
  const double *ScalePtr() const { return &scale_; }

  // ---- Colours ----
  void SetColourLevels(int adLow, int adSpan);
  int ADLow() const { return adLow_; }
  int ADSpan() const { return adSpan_; }
  const TColourMap &ColourMap() const { return colourMap_; }

  // ---- The line store ----
  virtual TLineStore &GetLines();
  const TBearingLineRec *Line(int slot) { return GetLines()[size_t(PositiveSlot(slot))].get(); }
  void FreeLine(int slot);
  void FreeAllLines();
  // Visits from..to (exclusive; from = to visits all 6400), each step taken
  // with the total rotation; erases (paints background over) and frees the
  // lines found.
  void ClearLines(int from, int to, bool free, bool erase);
  void ClearAllLines(bool erase, bool free) { ClearLines(0, 0, free, erase); }
  // Moves every stored line by the rotation in whole degrees. The picture
  // is not redrawn.
  void RotateLines(float degrees);

  // ---- Painting ----
  void DrawBearing(int step, int slot, bool bearMark);
  void DrawRay(int step, int slot, int mode, size_t endIndex);
  // One multibeam range row of n samples spread across the sector.
  void FillSectorLine(const uint8_t *row, int rowIndex, bool zoom, int sampleCount, int divisor);
  void RedrawAllLines();
  virtual void Rebuild(bool full);
  void InvalidateRectNow(QRect rect);
  // Draws the stored picture into a 24-bit image (RGB888); any other
  // format is left untouched.
  void RenderToBitmap(QImage &bitmap);

  const TBearingEndPoints &EndPoints() const { return *endPoints_; }
  bool Visible(int slot) const { return visible_[size_t(PositiveSlot(slot))] != 0; }
  QRect LineRect() const { return lineRect_; }
  QRect DirtyRect() const { return dirtyRect_; }
  bool BearMarkShown() const { return bearMarkShown_; }
  const std::vector<uint8_t> &PixStrip() const { return pixStrip_; }

  // ---- Published settings ----
  bool BearMarkOn() const { return bearMarkOn_; }
  void SetBearMarkOn(bool on) { bearMarkOn_ = on; }
  bool RangeLabelsOn() const { return rangeLabelsOn_; }
  virtual void SetRangeLabelsOn(bool on);
  bool RangeRingsOn() const { return rangeRingsOn_; }
  virtual void SetRangeRingsOn(bool on);
  bool RangeCrossOn() const { return rangeCrossOn_; }
  virtual void SetRangeCrossOn(bool on);
  bool RangeGridOn() const { return rangeGridOn_; }
  virtual void SetRangeGridOn(bool on);
  uint NRangeRings() const { return nRangeRings_; }
  virtual void SetNRangeRings(uint n);
  bool AcoRangeLabelsOn() const { return acoRangeLabelsOn_; }
  void SetAcoRangeLabelsOn(bool on);
  bool AcoRangeRingsOn() const { return acoRangeRingsOn_; }
  void SetAcoRangeRingsOn(bool on);
  bool AcoRangeCrossOn() const { return acoRangeCrossOn_; }
  void SetAcoRangeCrossOn(bool on);
  bool AcoRangeGridOn() const { return acoRangeGridOn_; }
  void SetAcoRangeGridOn(bool on);
  float AcoRangeRingInterval() const { return acoRangeRingInterval_; }
  void SetAcoRangeRingInterval(float value);
  bool AcoUseMainPlotSet() const { return acoUseMainPlotSet_; }
  void SetAcoUseMainPlotSet(bool on);
  TDisplayModes DisplayMode() const { return displayMode_; }
  void SetDisplayMode(TDisplayModes mode);
  bool DisplayMax() const { return displayMax_; }
  void SetDisplayMax(bool on);
  float Rotation() const { return rotation_; }
  void SetRotation(float degrees);
  float TotalRotation() const { return shipAngle_ + rotation_; }
  bool Multibeam() const { return multibeam_; }
  virtual void SetMultibeam(bool) {}
  virtual void ViewChanged() {}

  // ---- Sector and ship (PlotFurniture.cpp) ----
  bool SectorOn() const { return sectorOn_; }
  virtual void SetSectorOn(bool on);
  int SectorLL() const { return sectorLL_; }
  int SectorRL() const { return sectorRL_; }
  void SetSectorLL(int value);
  void SetSectorRL(int value);
  void SetSector(int left, int right);
  bool TargetSectoring() const { return targetSectoring_; }
  void SetTargetSectoring(bool on);
  bool SectorFixed() const { return sectorFixed_; }
  // A sector limit: 0..6400 as it is (both ends name the same bearing),
  // anything else the same bearing in 0..6399.
  static int WrapSectorLimit(int value);
  bool ShipOn() const { return shipOn_; }
  void SetShipOn(bool on);
  float ShipAngle() const { return shipAngle_; }
  void SetShipAngle(float degrees);
  QPoint ShipCentre() const { return shipCentre_; }
  void SetShipCentre(QPoint centre);
  int ShipLength() const { return shipLength_; }
  void SetShipLength(int value);
  int ShipWidth() const { return shipWidth_; }
  void SetShipWidth(int value);
  int ShipBow() const { return shipBow_; }
  void SetShipBow(int value);

  // ---- Heading ----
  double Heading() const { return heading_; }
  virtual void SetHeading(double heading);
  void PushHeading(double heading);
  double AverageHeading() const;
  const std::array<double, 50> &HeadingHistory() const { return headingHistory_; }

  // ---- Distance line of a profiler plot ----
  double DistanceValue() const { return distanceValue_; }
  void ProfilerDistanceChanged();

  // The label of ring k of n: its range in display units with the
  // decimals the rings' step needs.
  static QString RingLabelText(int range, int k, int n);
  // Parts of the plot that panels of its window cover (client pixels): no
  // range label is put under them.
  void SetLabelKeepOut(const QList<QRect> &areas);
  const QList<QRect> &LabelKeepOut() const { return labelKeepOut_; }
  // The range labels the furniture draws, each with its box (client
  // pixels). Rings are labelled from the outermost inwards; a label that
  // would run into one already placed or past the plot's edge is left out,
  // so that a small plot or a long number never shows the labels run
  // together.
  struct TRangeLabel {
    QString Text;
    QRect Box;
  };
  std::vector<TRangeLabel> RangeLabels() const;
  // Where the plot draws texts of its own: the range labels.
  Q_INVOKABLE QList<QRect> TextBoxes() const;
  void DrawFurniture();
  void DrawShipOutline();
  void DrawDistanceLine(bool shown, double value);

  TNotifyEvent OnRebuild, OnDirection, OnExitResize, OnUSBLUnitChange, OnTargetSector, OnExtCompassChange,
      OnTalmiraFlipped, OnTalmiraInverted;
  // Told after OnRebuild of every rebuild: the popups that show the plot's
  // layout while they are open.
  TNotifyList RebuildNotifyList;

protected:
  void resizeEvent(QResizeEvent *event) override;

  static int PositiveSlot(int v) { return ((v % kBearingSteps) + kBearingSteps) % kBearingSteps; }
  TLineStore &Lines() { return GetLines(); }
  // Paints one pixel of a ray or row under the reserved-colour rule.
  static void PaintPixel(uint8_t &pixel, uint8_t colour) {
    if ((pixel & 127) >= 4) pixel = uint8_t((pixel & 128) | colour);
  }
  void StartLine() { lineRect_ = QRect(centre_, QSize(1, 1)); }
  // The sector without a rebuild (extended multibeam rows use their own).
  void SetSectorLimits(int left, int right) {
    sectorLL_ = left;
    sectorRL_ = right;
  }
  void AddLineToDirty() { dirtyRect_ = dirtyRect_.isNull() ? lineRect_ : (dirtyRect_ | lineRect_); }
  // A new heading source starts from no heading.
  void ResetHeading() { heading_ = previousHeading_ = 0; }

  bool loaded_ = false;
  bool multibeam_ = false;
  QPoint lastRayEnd_;
  int adLow_ = -1, adSpan_ = -1;
  int peak_ = 0, average_ = 0;
  QRect dirtyRect_, lineRect_;
  uint8_t units_ = 0;

private:
  void MarkDetections(const TBearingLineRec &rec, QPoint end);
  void StoreAndRebuild(bool &field, bool value);

  bool bearMarkOn_ = true;
  int bearMarkSlot_ = 0, bearMarkBearing_ = 0;
  int lastSlot_ = 0;
  bool bearMarkShown_ = false;
  TColourMap colourMap_{};
  bool displayMax_ = false;
  TDisplayModes displayMode_ = dmCentre;
  std::unique_ptr<TBearingEndPoints> endPoints_;
  int endPointRadius_ = 0;
  std::array<uint8_t, kBearingSteps> visible_{};
  int radiusPercent_ = 50;
  bool keepPercent_ = true;
  QPoint centrePercent_;
  bool keepCentrePercent_ = true;
  QPoint origin_{50, 50};
  QPoint centre_;
  int radius_ = 1;
  int range_ = 100;
  float rotation_ = 0;
  double scale_ = 0;
  std::vector<uint8_t> pixStrip_;
  bool pixStripMarked_ = false;
  TLineStore lines_;

  // Furniture settings.
  bool rangeLabelsOn_ = true, rangeRingsOn_ = true, rangeCrossOn_ = true, rangeGridOn_ = false;
  QList<QRect> labelKeepOut_;
  uint nRangeRings_ = 4;
  bool acoRangeLabelsOn_ = false, acoRangeRingsOn_ = false, acoRangeCrossOn_ = false, acoRangeGridOn_ = false;
  float acoRangeRingInterval_ = 0;
  bool acoUseMainPlotSet_ = false;
  bool sectorOn_ = false;
  int sectorLL_ = 2400, sectorRL_ = 4000;
  bool targetSectoring_ = false;
  bool sectorFixed_ = false;
  bool shipOn_ = false;
  float shipAngle_ = 0;
  QPoint shipCentre_;
  int shipLength_ = 200, shipWidth_ = 50, shipBow_ = 20;
  double heading_ = 0, previousHeading_ = 0;
  std::array<double, 50> headingHistory_{};
  double distanceValue_ = 0;
  QPointer<TNotifyList> profilerList_;
};
