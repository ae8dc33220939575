#pragma once
// TTrackPointManager: every point the navigation chart shows: one track per
// positioning unit slot (0..304), the ship's track and the operator's
// markers. It adds points (thinning a track that has reached its limit),
// finds, updates and deletes them, renders the current-position and trail
// symbol of each unit and of the ship (the arrow and outline symbols turn
// with a heading), and saves and loads marker and trail files. The chart
// display owns one and is told of every change through its events.
//
// The manager owns its points. Code outside keeps a point's Id(), never its
// address, across anything that may delete points (thinning, delete, clear).
// Symbols are rendered on first use after the change that needs them.

#include "positioning/charts/ChartTypes.h"
#include "positioning/charts/MarkerPictures.h"
#include "positioning/charts/TrackPoint.h"

#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TTrackPointManager {
public:
  using TPointList = std::vector<std::unique_ptr<TTrackPoint>>;
  // (Sender, kind) of a point event; (Sender, which) of a show or link event.
  using TKindEvent = std::function<void(TTrackPointManager *sender, int kind)>;

  // Point kinds.
  enum : int { pkUnit = 0, pkShip = 1, pkMarker = 2 };
  // Symbol shapes of units and ship.
  enum : uint8_t {
    msCircle = 0,
    msSquare = 1,
    msTriangle = 2,
    msFan = 3,
    msNone = 4,
    msArrow = 5,
    msVehicleOutline = 6,
    msShipOutline = 7
  };

  TTrackPointManager();
  ~TTrackPointManager();
  TTrackPointManager(const TTrackPointManager &) = delete;
  TTrackPointManager &operator=(const TTrackPointManager &) = delete;

  // --- Points ---
  // Takes the point. Kind 0 needs a slot 0..304 as number; a point that
  // cannot be added (bad kind or slot) is freed and false answered.
  bool AddPoint(int kind, std::unique_ptr<TTrackPoint> point, int number);
  // Removes and frees the point; one not in the list is ignored.
  void DeletePoint(int kind, const TTrackPoint *point, int slot);
  // Index below 1: the first point with the same name, easting and
  // northing; that point takes the given one's values. OnPointChanged fires
  // also when nothing matched.
  void UpdatePoint(int kind, const TTrackPoint &point, int index);
  // The first point within the tolerances (metres) of a grid position; a
  // point of another zone is compared by its place in the position's zone.
  TTrackPoint *FindPointNear(int kind, const TENRec &pos, int slot, double tolEast, double tolNorth) const;
  TTrackPoint *FindPointByName(int kind, const std::string &name, int slot) const;
  TTrackPoint *FindPointById(int kind, uint64_t id, int slot) const;
  TTrackPoint *GetMarker(int i) const;
  int IndexOfMarker(const TTrackPoint *point) const;
  int CountTargets() const;
  int MarkerRowNumber(const TTrackPoint *point) const;
  void ClearPoints(int kind);
  void ClearUnitTrack(int slot);
  void SetMarkerScale(int kind, double scale);
  const TPointList &GetUnitTrack(int slot) const;
  const TPointList &ShipTrack() const { return shipTrack_; }
  const TPointList &Markers() const { return markers_; }
  // Grows whenever points of the kind leave a list (thinning, delete,
  // clear): a drawing that only added the newest points since is then out
  // of date.
  uint64_t RemovalCount(int kind) const { return kind >= 0 && kind < 3 ? removals_[size_t(kind)] : 0; }

  // --- Show and link settings; each setter fires its event ---
  bool ShowSubTrails() const { return showSubTrails_; }
  bool ShowShipTrail() const { return showShipTrail_; }
  bool ShowMarkers() const { return showMarkers_; }
  bool ShowTargetInfo = false;
  void SetShowSubTrails(bool value);
  void SetShowShipTrail(bool value);
  void SetShowMarkers(bool value);
  bool SubMarkerLinked() const { return subMarkerLinked_; }
  bool ShipMarkerLinked() const { return shipMarkerLinked_; }
  void SetSubMarkerLinked(bool value);
  void SetShipMarkerLinked(bool value);
  TColor32 SubLinkColour = 0xFF000000u;
  TColor32 ShipLinkColour = 0xFF000000u;

  int32_t MaxUnitPoints = 1000;
  int32_t MaxShipPoints = 1000;
  int32_t MaxMarkers = 200; // kept for the window; not enforced here
  int32_t VehicleSlot = -1;
  bool ShowUnitNames = false;

  // --- Names, colours, shapes, sizes ---
  void SetUnitName(const std::string &name, int slot);
  void SetShipName(const std::string &name) { SetUnitName(name, kShipSlot); }
  std::string GetUnitName(int slot) const; // 0..305
  void SetUnitMarkerColour(TColor32 colour, int slot);
  void SetShipMarkerColour(TColor32 colour);
  void SetUnitTrailColour(TColor32 colour, int slot);
  void SetShipTrailColour(TColor32 colour);
  TColor32 GetUnitMarkerColour(int slot) const;
  TColor32 GetShipMarkerColour() const { return shipMarkerColour_; }
  TColor32 GetUnitTrailColour(int slot) const;
  TColor32 GetShipTrailColour() const { return shipTrailColour_; }
  int32_t UnitSymbolSize() const { return unitSymbolSize_; }
  int32_t ShipSymbolSize() const { return shipSymbolSize_; }
  int32_t ShipOutlineSize() const { return shipOutlineSize_; }
  void SetUnitSymbolSize(int32_t value);
  void SetShipSymbolSize(int32_t value);
  void SetShipOutlineSize(int32_t value);
  uint8_t GetMarkerShape(int slot) const; // 0..305
  void SetUnitMarkerShape(uint8_t shape, int slot);
  void SetShipMarkerShape(uint8_t shape);
  const QImage &GetUnitSymbol(int slot) const;
  const QImage &GetUnitTrailSymbol(int slot) const;
  const QImage &GetShipSymbol() const;
  const QImage &GetShipTrailSymbol() const;
  // The outline pictures of shapes 6 and 7; the window fills them.
  void SetVehicleOutline(const QImage &picture);
  void SetShipOutline(const QImage &picture);

  // --- Headings that turn the rotating symbols ---
  double VehicleHeading() const { return vehicleHeading_; }
  double ShipHeading() const { return shipHeading_; }
  void SetVehicleHeading(double heading);
  void SetShipHeading(double heading);
  // After every INS fix: the INS symbol follows the INS heading.
  void RefreshINSMarker();
  bool INSMarkerFrozen() const { return insMarkerFrozen_; }
  void SetINSMarkerFrozen(bool value) { insMarkerFrozen_ = value; }

  // --- Files. Each answers an empty text, or why it failed ---
  std::string SaveToFile(int kind, const std::string &fileName, TCoordinateSystem cs) const;
  std::string SaveUnitTrack(const std::string &fileName, int slot) const;
  // Marker files: ".MRK" lines, or contact lines and the sidescan
  // program's contact exports. A bad field ends the reading: the points
  // before it stay and the error is answered. A missing file does nothing.
  // Values beyond what a chart can show (symbol sizes, safety zones, notes,
  // pictures) are limited and lines too short to be a marker skipped; the
  // rest of the file is read and the answer says what was limited. The
  // points of a file are announced once, by one OnPointAdded after the
  // last, so that a chart draws them once. The pictures the file names are
  // read against one budget for the whole file (TMarkerPictures); those
  // refused are said once ("N marker pictures refused: ..."), in the answer
  // and in LastPicturesRefused, and their markers load all the same.
  std::string LoadFromFile(int kind, const std::string &fileName, TUTMZoneRec zone, double scale, int ellipsoid,
                           TCoordinateSystem cs);
  // What the last LoadFromFile said of the pictures it refused (empty when
  // none), for the event log.
  const std::string &LastPicturesRefused() const { return lastPicturesRefused_; }

  // The picture files its markers name, read once each (marker files, the
  // targets grid and its thumbnails read them through here).
  TMarkerPictures &Pictures() { return pictures_; }

  // Turns a picture about its centre, clockwise by heading degrees, nearest
  // pixel; destination pixels with no source stay as they are.
  static void RotateBitmap(const QImage &source, QImage &dest, double heading);

  TKindEvent OnPointAdded, OnPointDeleted, OnPointChanged, OnShowChanged, OnLinkChanged;

private:
  TPointList *List(int kind, int slot);
  const TPointList *List(int kind, int slot) const;
  void AddToList(int kind, TPointList &list, std::unique_ptr<TTrackPoint> point, int32_t limit);
  bool ThinList(TPointList &list);
  void RenderUnitSymbol(int slot, QImage &target, bool unit, TColor32 colour, int size, uint8_t shape) const;
  void Fire(const TKindEvent &event, int value) {
    if (event) event(this, value);
  }
  double SlotHeading(int slot) const;
  void InvalidateSlot(int slot);
  void InvalidateAllUnits();

  std::array<TPointList, kUnitSlotCount> unitTracks_;
  TPointList shipTrack_, markers_;
  std::array<uint64_t, 3> removals_{};
  bool showSubTrails_ = false, showShipTrail_ = false, showMarkers_ = false;
  bool subMarkerLinked_ = false, shipMarkerLinked_ = false;
  std::array<uint8_t, kUnitSlotCount + 1> markerShapes_{};
  std::array<std::string, kUnitSlotCount + 1> unitNames_;
  std::array<TColor32, kUnitSlotCount> unitMarkerColours_{};
  std::array<TColor32, kUnitSlotCount> unitTrailColours_{};
  TColor32 shipMarkerColour_ = 0, shipTrailColour_ = 0;
  int32_t unitSymbolSize_ = 5, shipSymbolSize_ = 5, shipOutlineSize_ = 5;
  double vehicleHeading_ = 0, shipHeading_ = 0;
  bool insMarkerFrozen_ = false;
  QImage vehicleOutline_, shipOutline_;
  TMarkerPictures pictures_;
  std::string lastPicturesRefused_;
  // While a file is read: AddPoint keeps OnPointAdded for the end.
  bool holdPointAdded_ = false;
  // Rendered symbols with their dirty marks: [0..304] units, [305] ship.
  mutable std::array<QImage, kUnitSlotCount + 1> symbols_, trailSymbols_;
  mutable std::array<bool, kUnitSlotCount + 1> symbolDirty_{}, trailDirty_{};
};
