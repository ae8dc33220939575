#pragma once
// TChartDisplay: the navigation chart view. A georeferenced raster chart
// shown at the operator's zoom and pan, with grid and scale bar, range
// rings, sonar coverage, ship outline, unit and ship tracks, markers and a
// measuring band drawn over it in seven layers, each with its own picture
// and dirty flag. It owns the track point manager whose points it draws,
// loads chart definitions from the settings and keeps each chart's view.
//
// Layers: 0 the chart picture's place on the screen (no picture of its
// own), 1 unit tracks, 2 ship track, 3 range rings, sonar coverage and ship
// outline, 4 grid and scale bar, 5 markers, 6 measuring band. A track layer
// keeps the trail of every track (trail symbols and joining lines) and adds
// only the newest points as they come; the current-position symbol and label
// of each track are put over it when the control paints, so a track built
// point by point looks exactly as when it is drawn whole.

#include "core/base/Geometry.h"
#include "core/settings/RegistryCtrl.h"
#include "positioning/charts/ChartTransform.h"
#include "positioning/charts/ChartTypes.h"
#include "positioning/charts/TrackPointManager.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TConGlobals;
struct TRasterTarget;

class TChartDisplay : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool GridOn READ GridOn WRITE SetGridOn)
  Q_PROPERTY(bool PPIOn READ PPIOn WRITE SetPPIOn)
  Q_PROPERTY(bool SonarPPIOn READ SonarPPIOn WRITE SetSonarPPIOn)
  Q_PROPERTY(bool ShipOutlineOn READ ShipOutlineOn WRITE SetShipOutlineOn)
  Q_PROPERTY(bool ShowMarkerIDOnly READ ShowMarkerIDOnly WRITE SetShowMarkerIDOnly)
  Q_PROPERTY(uint PPIColour READ PPIColour WRITE SetPPIColour)
  Q_PROPERTY(uint PPIBackgroundColour READ PPIBackgroundColour WRITE SetPPIBackgroundColour)
  Q_PROPERTY(uint GridColour READ GridColour WRITE SetGridColour)
  Q_PROPERTY(int GridSize READ GridSize WRITE SetGridSize)
  Q_PROPERTY(uint ElasticBandColour READ ElasticBandColour WRITE SetElasticBandColour)
  Q_PROPERTY(bool ShowMap READ ShowMap WRITE SetShowMap)
  Q_PROPERTY(bool HaveSonar READ HaveSonar WRITE SetHaveSonar)
  Q_PROPERTY(bool ScaleDisplayVisible READ ScaleDisplayVisible WRITE SetScaleDisplayVisible)

public:
  // Dirty flags of the layers.
  enum : unsigned { dfGrid = 1, dfCursor = 2, dfTracks = 4, dfMarkers = 8, dfPPI = 16, dfSymbols = 32, dfAll = 63 };
  static constexpr int kLayerCount = 7;
  static constexpr const char *kRelativeChartFile = "RelativeChart.bmp";

  using TChartCursorEvent = std::function<void(TChartDisplay *sender, const TENRec &pos)>;

  // registry: where chart definitions are read (the program's when null).
  explicit TChartDisplay(QWidget *parent = nullptr, std::shared_ptr<platform::Registry> registry = nullptr);
  ~TChartDisplay() override;

  TTrackPointManager &Manager() { return *manager_; }
  const TTrackPointManager &Manager() const { return *manager_; }
  const TChartTransform &Transform() const { return tr_; }

  // --- Published settings ---
  bool GridOn() const { return gridOn_; }
  void SetGridOn(bool value);
  bool PPIOn() const { return ppiOn_; }
  void SetPPIOn(bool value);
  bool SonarPPIOn() const { return sonarPPIOn_; }
  void SetSonarPPIOn(bool value);
  bool ShipOutlineOn() const { return shipOutlineOn_; }
  void SetShipOutlineOn(bool value);
  bool ShowMarkerIDOnly() const { return showMarkerIDOnly_; }
  void SetShowMarkerIDOnly(bool value);
  TColor32 PPIColour() const { return ppiColour_; }
  void SetPPIColour(TColor32 value);
  TColor32 PPIBackgroundColour() const { return ppiBackgroundColour_; }
  void SetPPIBackgroundColour(TColor32 value);
  TCoordinateSystem CoordinateSystem() const { return coordinateSystem_; }
  void SetCoordinateSystem(TCoordinateSystem value);
  TRangeUnits MeasurementSystem() const { return measurementSystem_; }
  void SetMeasurementSystem(TRangeUnits value);
  TColor32 GridColour() const { return gridColour_; }
  void SetGridColour(TColor32 value);
  int GridSize() const { return gridSize_; }
  void SetGridSize(int value);
  TColor32 ElasticBandColour() const { return elasticBandColour_; }
  void SetElasticBandColour(TColor32 value) { elasticBandColour_ = value; }
  bool ShowMap() const { return showMap_; }
  void SetShowMap(bool value);
  bool HaveSonar() const { return haveSonar_; }
  void SetHaveSonar(bool value) { haveSonar_ = value; }
  bool ScaleDisplayVisible() const { return scaleDisplayVisible_; }
  void SetScaleDisplayVisible(bool value);
  TScaleDisplayPosition ScaleDisplayPosition() const { return scaleDisplayPosition_; }
  void SetScaleDisplayPosition(TScaleDisplayPosition value);
  // Icons of the built-in marker symbols by index ("Red Flag" 0 .. "MLO" 13);
  // the chart starts with the program's own (BuiltInMarkerIcons).
  QList<QImage> Bitmap32List;
  // Family for the chart's texts where the fonts the chart asks for are
  // not installed.
  QString FontFallback() const { return fontFallback_; }
  void SetFontFallback(const QString &family);

  TChartCursorEvent OnChartCursorEvent;
  bool WheelZoomEnabled = false;
  // Dragging with the mouse pans the view (true) or draws the measuring
  // band; the Shift key sets it too.
  bool PanMode() const { return shift_; }
  void SetPanMode(bool on) { shift_ = on; }
  // Whether the left button is down over the view in pan mode.
  bool Dragging() const { return leftButton_ && shift_; }
  // Centre of the range rings (the transducer); the window writes it.
  TENRec PPICentre;

  // --- The chart picture on the screen ---
  double ImageScale() const { return scale_; }
  void SetImageScale(double scale);
  double OffsetX() const { return offsetX_; }
  double OffsetY() const { return offsetY_; }
  void SetImageOffsets(double x, double y);
  // The picture the control shows (the chart, or the background colour).
  const QImage &Bitmap() const { return bitmap_; }
  const TRect &ChartRect() const { return tr_.Rect; }
  double XRes() const { return tr_.XRes; }
  double YRes() const { return tr_.YRes; }

  // --- Transforms ---
  bool MapToScreen(const TENRec &pos, TPoint &pt) const { return tr_.MapToScreen(pos, pt); }
  TENRec ScreenToMap(TPoint pt) const { return tr_.ScreenToMap(pt); }
  TENRec ScreenToMapRotated(TPoint pt, bool convergence) const { return tr_.ScreenToMapRotated(pt, convergence); }
  TENRec ScreenToMapInZone(TPoint pt, bool convergence, TUTMZoneRec zone) const {
    return tr_.ScreenToMapInZone(pt, convergence, zone);
  }
  void PixelsToMapDistance(int dx, int dy, float &east, float &north) const;

  // --- View ---
  void CentreOn(const TENRec &pos);
  void PanToPoint(TPoint pt);
  void CentreChartImage();
  TPoint GetViewCentre() const { return TPoint{width() / 2, height() / 2}; }
  const TENRec &ViewCentre() const { return viewCentre_; }
  void ZoomInStep(bool fast);
  void ZoomOutStep(bool fast);
  void ZoomInBy(bool fast, float amount);
  void ZoomOutBy(bool fast, float amount);
  void ScrollHorizontal(bool decrease);
  void ScrollVertical(bool decrease);
  void SetChartSize(double sizeX, double sizeY);
  TUTMZoneRec ChartZone() const { return tr_.Zone; }
  void SetChartZone(TUTMZoneRec zone);
  int ChartEllipsoid() const { return tr_.Ellipsoid; }
  // The ellipsoid of the job's datum; a chart that names its own keeps it
  // when loaded.
  void SetChartEllipsoid(int ellipsoid);
  void SetConvergence(bool on);
  void SetSkewAngle(double angle) { tr_.SkewAngle = angle; }
  const TENRec &PPIPosition() const { return ppiPosition_; }
  void SetPPIPosition(const TENRec &pos);
  int PPIRange() const { return ppiRange_; }
  void SetPPIRange(int range);
  int PPIRangeLines() const { return ppiRangeLines_; }
  void SetPPIRangeLines(int lines);
  void RefreshMarkerScale();
  // Where the ship is in the world: its grid position in its own zone and
  // its latitude and longitude. Markers, targets and the vehicle keep world
  // positions; the ship-relative chart shows them at their offset from the
  // ship.
  void SetRelativeOrigin(const TENRec &grid, const TLLRec &geo);
  const std::optional<TENRec> &RelativeOrigin() const { return relativeOrigin_; }
  // The one mapping between world positions and the chart's grid, both
  // ways. A world position lies on the ship-relative chart at its offset
  // east and north (true north) from the ship, while the ship's place is
  // known; on a world chart at its position in the chart's zone.
  TENRec OnChart(const TENRec &world) const;
  TENRec MarkerOnChart(const TTrackPoint &marker) const;
  // The world position a position of the chart's grid stands for: on the
  // ship-relative chart the ship's place plus the offset; on a world chart,
  // or before the ship's place is known, the position itself.
  TENRec InWorld(const TENRec &onChart) const;
  // A latitude and longitude as a world grid position: in the chart's zone
  // on a world chart; on the ship-relative chart, whose zone is no place in
  // the world, in its own.
  TENRec WorldGrid(const TLLRec &position) const;
  // The zone world grid figures that name none are taken in: the chart's,
  // on the ship-relative chart the ship's (the chart's while unknown).
  TUTMZoneRec WorldZone() const;

  // --- Redraw bookkeeping ---
  void UpdateLayers();
  void RedrawAll();
  void InvalidateTracks() { dirty_ |= dfTracks | dfSymbols; }
  void ClearPoints(int kind);
  unsigned DirtyFlags() const { return dirty_; }
  // How often each layer was drawn in full or had points added, for tests
  // and benchmarks that check what an update did.
  int FullRedraws(int layer) const { return fullRedraws_[size_t(layer)]; }

  // --- Chart definitions (roots are key paths under ChartRootKey) ---
  std::vector<std::string> ChartRoots;
  platform::RegRoot ChartRootKey = platform::RegRoot::None;
  // True when a picture file was loaded; false for a placeholder chart or
  // no definition (LastChartError says why when the definition is bad or its
  // picture is too large for this machine or cannot be read).
  bool LoadChart(const std::string &name);
  const std::string &LastChartError() const { return lastChartError_; }
  std::string FindChartFile(const std::string &bmpPath) const;
  void ReadChartView(TENRec &pos);
  void SaveChartView(const TENRec &pos);
  std::string GetCurrentChartName();
  bool ChartLoaded() const { return chartLoaded_; }
  const std::string &ChartPath() const { return chartPath_; }
  bool IsRelativeChart() const;

  // --- Appearance of units and ship (slot 305 the ship) ---
  uint8_t GetUnitMarkerShape(int slot) const;
  void SetUnitMarkerShape(uint8_t shape, int slot);
  void SetShipMarkerShape(uint8_t shape) { SetUnitMarkerShape(shape, kShipSlot); }
  std::string GetUnitName(int slot) const;
  void SetUnitName(const std::string &name, int slot);
  std::string GetShipName() const { return GetUnitName(kShipSlot); }
  void SetShipName(const std::string &name) { SetUnitName(name, kShipSlot); }
  void SetUnitMarkerColour(TColor32 colour, int slot) { manager_->SetUnitMarkerColour(colour, slot); }
  void SetShipMarkerColour(TColor32 colour) { manager_->SetShipMarkerColour(colour); }
  void SetUnitTrailColour(TColor32 colour, int slot);
  void SetShipTrailColour(TColor32 colour);
  TColor32 GetUnitMarkerColour(int slot) const { return manager_->GetUnitMarkerColour(slot); }
  TColor32 GetShipMarkerColour() const { return manager_->GetShipMarkerColour(); }
  TColor32 GetUnitTrailColour(int slot) const { return manager_->GetUnitTrailColour(slot); }
  TColor32 GetShipTrailColour() const { return manager_->GetShipTrailColour(); }
  void SetSubPointSize(uint8_t size);
  void SetShipPointSize(uint8_t size);
  const TShipParamRec &ShipParams() const { return shipParams_; }
  void SetShipParams(const TShipParamRec &params) { shipParams_ = params; }
  bool ShowSubID() const { return showSubID_; }
  bool ShowSubName() const { return showSubName_; }
  bool ShowShipName() const { return showShipName_; }
  void SetShowSubID(bool on);
  void SetShowSubName(bool on);
  void SetShowShipName(bool on);

  // --- Pictures for tests and snapshots ---
  // One layer as the control shows it (a track layer with its current
  // symbols and labels), the size of the control.
  QImage LayerPicture(int layer) const;
  // Everything the control paints.
  QImage ComposedPicture() const;

  // The sonar mounting offset of a sonar-plot slot added to a position.
  void AddSonarOffset(TENRec &pos, int slot) const;
  // The texts the grid layer draws: a grid line's label (vertical lines
  // at their top end, horizontal ones at their left end) and the scale bar's.
  QString GridLabel(TPoint at, bool vertical) const;
  QString ScaleBarText() const;
  // A text drawn over the picture and the box it takes.
  struct TChartText {
    QString Text;
    QRect Box;
  };
  // A grid line: its pixel (x of a vertical line, y of a horizontal one)
  // and its label. The lines stand on round values of what their labels
  // say, about GridSize of them each way.
  struct TGridLine {
    int At = 0;
    bool Vertical = false;
    QString Label;
  };
  std::vector<TGridLine> GridLines() const;
  // The scale bar's outline, when shown.
  QRect ScaleBarBox() const;
  // The texts the grid layer draws (the lines' labels that neither run
  // into each other nor into the scale bar, and the scale's text), and
  // those the PPI layer draws (the rings' labels, every other one dropped
  // while they would run together).
  std::vector<TChartText> GridTexts() const;
  std::vector<TChartText> RingTexts() const;
  // Where the texts lie, and the scale bar, for the layout checks.
  Q_INVOKABLE QList<QRect> TextBoxes() const;
  // The measuring band's range (display units) and bearing (degrees,
  // clockwise from the direction the chart shows as north) from its start
  // to its end on the screen, and the read-out it shows (empty while the
  // band is hidden).
  static void BandReadout(const TChartTransform &tr, TPoint start, TPoint end, TRangeUnits units, double &range,
                          double &bearing);
  QString BandReadoutText() const;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void keyReleaseEvent(QKeyEvent *event) override;

private:
  // What a track layer has drawn of one track.
  struct TrackState {
    size_t Drawn = 0;     // points of the list taken into the trail
    bool HasHead = false; // the newest drawn point
    TPoint Head;
    uint64_t HeadId = 0;
    bool Ended = false; // a refused point ended the track
  };

  void PointAdded(int kind);
  void PointChangedEvent(int kind);
  void GlobalsChanged();
  void UpdateChartRect();
  void ZoomTo(double scale);
  void AfterZoom(const TENRec &centre);
  void ResizeLayer(int layer);
  void ApplyShowMap();
  void ApplyPlaceholder(const std::string &picturePath);
  void ReadDefinition(TRegistryCtrl &reg, const std::string &key, bool &bsbFailed);
  std::string RootSection(const std::string &root) const;
  bool ChartKeyExists(TRegistryCtrl &reg, const std::string &root, const std::string &name);
  void ForEachCurrentChart(const std::function<void(TRegistryCtrl &, const std::string &)> &visit);
  TENRec CursorPosition(TPoint pt) const;
  TLLRec LatLongOnChart(const TENRec &onChart) const;
  // Where a point lies on the chart's grid (a marker at its offset from the
  // ship on the ship-relative chart), and its screen place from there.
  TENRec PointOnChart(const TTrackPoint &point) const;
  bool PointToScreen(const TTrackPoint &point, TPoint &pt) const;
  // A position of the ship's zone as its offset from the ship on the
  // ground, labelled with the chart's zone (the ship-relative chart, its
  // origin known).
  TENRec OffsetFromShip(const TENRec &inShipZone) const;
  void PaintAll(QPainter &p) const;
  void PaintHeads(QPainter &p, bool ship) const;

  // Drawing routines, one per layer.
  void DrawGridAndScale(QImage &layer);
  void DrawCursorReadout(QImage &layer);
  void DrawTracks(QImage &layer, bool symbolsChanged, bool ship);
  void DrawTrackPoints(const TRasterTarget &layer, const TTrackPointManager::TPointList &list, TrackState &state,
                       int slot, bool ship);
  void DrawMarkers(QImage &layer, bool symbolsChanged);
  void DrawMarker(QPainter &p, const TTrackPoint &marker, int pass);
  void DrawPPILayer(QImage &layer);
  void DrawShipOutline(QPainter &p, int layerHeight);
  void DrawCentreRing(QPainter &p);

  std::unique_ptr<TTrackPointManager> manager_;
  std::shared_ptr<platform::Registry> registry_;
  QPointer<TConGlobals> globals_;
  TChartTransform tr_;
  // The zone the current chart's definition stores (its letter as written;
  // tr_.Zone holds it as read against where the chart lies).
  TUTMZoneRec storedZone_{'O', 0};

  bool gridOn_ = false, ppiOn_ = false, sonarPPIOn_ = false, shipOutlineOn_ = false, showMarkerIDOnly_ = false;
  TColor32 ppiColour_ = 0xFF000000u, ppiBackgroundColour_ = 0, gridColour_ = 0xFF808080u;
  TColor32 elasticBandColour_ = 0xFFFF0000u;
  TCoordinateSystem coordinateSystem_ = csDecimalDegrees;
  TRangeUnits measurementSystem_ = ruMetres;
  int gridSize_ = 5;
  bool showMap_ = false, haveSonar_ = false, scaleDisplayVisible_ = false;
  TScaleDisplayPosition scaleDisplayPosition_ = dpTopLeft;
  QString fontFallback_;

  // The chart picture: the control's bitmap, its scale and offsets, and an
  // unscaled copy of the chart.
  QImage bitmap_, chartCopy_;
  double scale_ = 1.0, offsetX_ = 0, offsetY_ = 0;
  std::string chartPath_;
  bool chartLoaded_ = false;
  std::string lastChartError_;

  TENRec viewCentre_;
  TENRec ppiPosition_;
  int ppiRange_ = 0, ppiRangeLines_ = 0;

  // Measuring band and mouse state.
  TPoint bandStart_, bandEnd_;
  bool bandVisible_ = false;
  double downOffsetX_ = 0, downOffsetY_ = 0;
  bool shift_ = false, leftButton_ = false;

  // Appearance kept by the display.
  std::array<uint8_t, kUnitSlotCount + 1> markerShapes_{};
  std::array<std::string, kUnitSlotCount + 1> unitNames_;
  uint8_t subPointSize_ = 5, shipPointSize_ = 5;
  TShipParamRec shipParams_;
  bool showSubID_ = false, showSubName_ = false, showShipName_ = false;

  unsigned dirty_ = 0;
  // The ship's world place on the ship-relative chart (SetRelativeOrigin).
  std::optional<TENRec> relativeOrigin_;
  TLLRec relativeOriginGeo_;
  std::array<QImage, kLayerCount> layers_;
  std::array<int, kLayerCount> fullRedraws_{};
  std::array<TrackState, kUnitSlotCount> unitState_;
  TrackState shipState_;
  uint64_t unitRemovals_ = 0, shipRemovals_ = 0, markerRemovals_ = 0;
  size_t markersDrawn_ = 0;
};
