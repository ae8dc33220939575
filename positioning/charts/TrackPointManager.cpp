/*
 * Holds the chart's points in owning lists and renders the small images drawn for units and ship.
 * Points enter through AddPoint, which labels them and may thin a full track first; the find and
 * delete methods turn a kind and slot into a list through List. Taking points out of a list raises
 * a count for that kind, which drawings can compare. For symbols, the setters store a value and
 * mark slots dirty; the const getters see the mark, render through RenderUnitSymbol and clear it.
 * The ship uses kShipSlot, the entry after the last unit, in the arrays it shares with the units.
 */
#include "positioning/charts/TrackPointManager.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <numbers>

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < kUnitSlotCount; }
// Also admits the ship's slot, for the arrays with one entry more than there are units (names,
// shapes, symbols). ValidSlot guards the arrays without that entry.
bool ValidShapeSlot(int slot) { return slot >= 0 && slot <= kShipSlot; }

// Whether the unit of a slot is in the global navigation-units set (units
// 0..255; higher slots never are).
bool InNavUnits(int slot) {
  if (slot < 0 || slot > 255 || !CurrentGlobals) return false;
  // One bit per unit, lowest bit first: slot 19 is bit 3 of byte 2.
  return (CurrentGlobals->NavUnits()[size_t(slot / 8)] >> (slot % 8)) & 1;
}

// Both ends count as usable, so -360 and 360 pass; NaN and infinities fail.
bool UsableHeading(double h) { return std::isfinite(h) && h >= -360 && h <= 360; }

} // namespace

TTrackPointManager::TTrackPointManager() {
  markers_.reserve(1000);
  // The other entries start at 0, which is msCircle.
  markerShapes_[kShipSlot] = msTriangle;
  // The images start out null, so everything is marked for rendering at the first request.
  symbolDirty_.fill(true);
  trailDirty_.fill(true);
}

TTrackPointManager::~TTrackPointManager() = default;

// ---------------------------------------------------------------------------
// Lists

TTrackPointManager::TPointList *TTrackPointManager::List(int kind, int slot) {
  // Shares the const lookup; as_const picks that overload, without which this would call itself.
  // Casting const away is sound because this object is not const here.
  return const_cast<TPointList *>(std::as_const(*this).List(kind, slot));
}

// The slot matters for units alone; ship and markers ignore it. Null means an unknown kind or a
// bad unit slot, and callers test for it.
const TTrackPointManager::TPointList *TTrackPointManager::List(int kind, int slot) const {
  switch (kind) {
  case pkUnit:
    return ValidSlot(slot) ? &unitTracks_[size_t(slot)] : nullptr;
  case pkShip:
    return &shipTrack_;
  case pkMarker:
    return &markers_;
  default:
    return nullptr;
  }
}

const TTrackPointManager::TPointList &TTrackPointManager::GetUnitTrack(int slot) const {
  // Static, so the reference returned for a bad slot stays valid after the call.
  static const TPointList empty;
  return ValidSlot(slot) ? unitTracks_[size_t(slot)] : empty;
}

// The meaning of number depends on the kind: the slot for a unit, the label text for a marker,
// unused for the ship. Labels are rendered before the point is moved into its list, as the pointer
// is empty afterwards.
bool TTrackPointManager::AddPoint(int kind, std::unique_ptr<TTrackPoint> point, int number) {
  if (!point) return false;
  switch (kind) {
  case pkUnit:
    if (!ValidSlot(number)) return false;
    point->RenderIDLabel(ShowUnitNames ? unitNames_[size_t(number)] : UnitCode(number));
    AddToList(pkUnit, unitTracks_[size_t(number)], std::move(point), MaxUnitPoints);
    break;
  case pkShip:
    point->RenderNameLabel(unitNames_[kShipSlot]);
    AddToList(pkShip, shipTrack_, std::move(point), MaxShipPoints);
    break;
  case pkMarker:
    point->RenderNameLabel(std::to_string(number));
    markers_.push_back(std::move(point));
    break;
  default:
    return false;
  }
  // Refused points have returned by now, so the event follows a point that is really stored.
  if (!holdPointAdded_) Fire(OnPointAdded, kind);
  return true;
}

// Thins before adding, so the new point is never among those dropped. A limit of -1 means none.
// With a limit of 1000, the point arriving at a full track cuts it to 501 and makes it 502.
void TTrackPointManager::AddToList(int kind, TPointList &list, std::unique_ptr<TTrackPoint> point, int32_t limit) {
  if (limit != -1 && int64_t(list.size()) >= limit && ThinList(list)) ++removals_[size_t(kind)];
  list.push_back(std::move(point));
}

// Every second point from position 1 goes, N div 2 - 1 of them: the first
// point and at least the last two stay. The freed memory goes back to the
// system (the working set is trimmed), as a long survey thins often.
bool TTrackPointManager::ThinList(TPointList &list) {
  const int64_t n = int64_t(list.size());
  const int64_t remove = n / 2 - 1;
  // Fewer than four points leave nothing to drop, so a very small limit takes effect from four
  // points on.
  if (remove < 1) return false;
  TPointList kept;
  kept.reserve(size_t(n - remove));
  for (int64_t i = 0; i < n; ++i) {
    // With 10 points, remove is 4 and the last position to go is 7: 1, 3, 5 and 7 are dropped; 0,
    // 2, 4, 6, 8 and 9 stay.
    const bool drop = i % 2 == 1 && i <= 2 * remove - 1;
    if (!drop) kept.push_back(std::move(list[size_t(i)]));
  }
  list.swap(kept);
  // After the swap, kept holds the old list, where the dropped points still sit. They must be
  // freed here, before the trim, or their memory could not be given back.
  kept.clear();
  malloc_trim(0);
  return true;
}

// Compares addresses without reading through point. Once erased, the point is gone, so handlers of
// the event get just the kind.
void TTrackPointManager::DeletePoint(int kind, const TTrackPoint *point, int slot) {
  TPointList *list = List(kind, slot);
  if (!list) return;
  const auto it = std::find_if(list->begin(), list->end(), [point](const auto &p) { return p.get() == point; });
  if (it == list->end()) return;
  list->erase(it);
  // Raised before the event, so a handler that asks for the count sees the new value.
  ++removals_[size_t(kind)];
  Fire(OnPointDeleted, kind);
}

void TTrackPointManager::UpdatePoint(int kind, const TTrackPoint &point, int index) {
  TPointList *list = nullptr;
  if (kind == pkUnit)
    list = &unitTracks_[0];
  else if (kind == pkShip)
    list = &shipTrack_;
  else if (kind == pkMarker)
    list = &markers_;
  if (list) {
    int at = index;
    // Positions count from 0, so the first point of a list can be reached by matching but not by
    // index.
    if (index < 1) {
      at = -1;
      for (size_t i = 0; i < list->size(); ++i) {
        const TTrackPoint &p = *(*list)[i];
        // Exact comparison without a tolerance; zone and band are not looked at.
        if (p.Name() == point.Name() && p.GridPos().East == point.GridPos().East &&
            p.GridPos().North == point.GridPos().North) {
          at = int(i);
          break;
        }
      }
    }
    // An index past the end is ignored, and a point passed in from the list itself is not assigned
    // to itself.
    if (at >= 0 && size_t(at) < list->size() && (*list)[size_t(at)].get() != &point) (*list)[size_t(at)]->Assign(point);
  }
  Fire(OnPointChanged, kind);
}

// The tolerances span a rectangle, not a circle, with its edges included. The first hit in list
// order wins, even if a later point is nearer.
TTrackPoint *TTrackPointManager::FindPointNear(int kind, const TENRec &pos, int slot, double tolEast,
                                               double tolNorth) const {
  const TPointList *list = List(kind, slot);
  if (!list) return nullptr;
  for (const auto &p : *list) {
    // Range targets shown by a picture file, with no symbol name, cannot be hit by position.
    const bool pictureTarget =
        p->SymbolKind() == TTrackPoint::skRange && !p->PictureFile().empty() && p->SymbolName().empty();
    if (pictureTarget) continue;
    TENRec at = p->GridPos();
    // Eastings are measured from each zone's own central meridian, so they can be compared only
    // within one zone. The conversion goes into the copy; the stored point keeps its own position.
    if (at.Zone != pos.Zone || at.Band != pos.Band)
      UTMToUTMInZone(at, p->GridPos(), p->Ellipsoid(), TUTMZoneRec{pos.Band, pos.Zone});
    if (std::fabs(at.East - pos.East) <= tolEast && std::fabs(at.North - pos.North) <= tolNorth) return p.get();
  }
  return nullptr;
}

TTrackPoint *TTrackPointManager::FindPointByName(int kind, const std::string &name, int slot) const {
  const TPointList *list = List(kind, slot);
  if (!list) return nullptr;
  for (const auto &p : *list)
    if (p->Name() == name) return p.get();
  return nullptr;
}

TTrackPoint *TTrackPointManager::FindPointById(int kind, uint64_t id, int slot) const {
  const TPointList *list = List(kind, slot);
  if (!list) return nullptr;
  for (const auto &p : *list)
    if (p->Id() == id) return p.get();
  return nullptr;
}

TTrackPoint *TTrackPointManager::GetMarker(int i) const {
  return i >= 0 && size_t(i) < markers_.size() ? markers_[size_t(i)].get() : nullptr;
}

int TTrackPointManager::IndexOfMarker(const TTrackPoint *point) const {
  for (size_t i = 0; i < markers_.size(); ++i)
    if (markers_[i].get() == point) return int(i);
  return -1;
}

// Counts picture targets too, unlike MarkerRowNumber, which gives them no row of their own.
int TTrackPointManager::CountTargets() const {
  return int(std::count_if(markers_.begin(), markers_.end(),
                           [](const auto &p) { return p->SymbolKind() == TTrackPoint::skRange; }));
}

// Rows count from 1 and 0 means not found. With markers A, picture target P and B, A is row 1 and
// B row 2; P answers 1, the row before it.
int TTrackPointManager::MarkerRowNumber(const TTrackPoint *point) const {
  int row = 0;
  for (const auto &p : markers_) {
    const bool pictureTarget =
        p->SymbolKind() == TTrackPoint::skRange && !p->PictureFile().empty() && p->SymbolName().empty();
    if (!pictureTarget) ++row;
    if (p.get() == point) return row;
  }
  return 0;
}

void TTrackPointManager::ClearPoints(int kind) {
  if (kind == pkUnit) {
    for (TPointList &l : unitTracks_) l.clear();
  } else if (kind == pkShip) {
    shipTrack_.clear();
  } else if (kind == pkMarker) {
    markers_.clear();
  } else {
    return;
  }
  // Other kinds have returned above, so the index is in range. The count rises by one per clear,
  // however many points went, and no event fires.
  ++removals_[size_t(kind)];
}

void TTrackPointManager::ClearUnitTrack(int slot) {
  if (!ValidSlot(slot)) return;
  unitTracks_[size_t(slot)].clear();
  // The count belongs to the kind, not the slot, so clearing one track makes drawings of the other
  // units count as outdated too.
  ++removals_[pkUnit];
}

void TTrackPointManager::SetMarkerScale(int kind, double scale) {
  if (kind != pkMarker) return;
  for (const auto &p : markers_) {
    p->SetScale(scale);
    p->SetSymbolKind(p->SymbolKind());
  }
}

// ---------------------------------------------------------------------------
// Settings

void TTrackPointManager::SetShowSubTrails(bool value) {
  // The event fires even if the value is unchanged. Its number tells the settings apart: 0 for sub
  // trails, 1 for the ship's trail, 2 for markers.
  showSubTrails_ = value;
  Fire(OnShowChanged, 0);
}

void TTrackPointManager::SetShowShipTrail(bool value) {
  showShipTrail_ = value;
  Fire(OnShowChanged, 1);
}

void TTrackPointManager::SetShowMarkers(bool value) {
  showMarkers_ = value;
  Fire(OnShowChanged, 2);
}

void TTrackPointManager::SetSubMarkerLinked(bool value) {
  // For link events, 0 is the sub and 1 the ship.
  subMarkerLinked_ = value;
  Fire(OnLinkChanged, 0);
}

void TTrackPointManager::SetShipMarkerLinked(bool value) {
  shipMarkerLinked_ = value;
  Fire(OnLinkChanged, 1);
}

void TTrackPointManager::SetUnitName(const std::string &name, int slot) {
  // AddPoint reads the name when it labels a point, so a new name shows on points added later;
  // labels already rendered are not redone here.
  if (ValidShapeSlot(slot)) unitNames_[size_t(slot)] = name;
}

std::string TTrackPointManager::GetUnitName(int slot) const {
  return ValidShapeSlot(slot) ? unitNames_[size_t(slot)] : std::string();
}

void TTrackPointManager::SetUnitMarkerColour(TColor32 colour, int slot) {
  // An unchanged colour returns early and spares a new rendering. The trail image has its own
  // colour and mark.
  if (!ValidSlot(slot) || unitMarkerColours_[size_t(slot)] == colour) return;
  unitMarkerColours_[size_t(slot)] = colour;
  symbolDirty_[size_t(slot)] = true;
}

void TTrackPointManager::SetShipMarkerColour(TColor32 colour) {
  if (shipMarkerColour_ == colour) return;
  shipMarkerColour_ = colour;
  symbolDirty_[kShipSlot] = true;
}

void TTrackPointManager::SetUnitTrailColour(TColor32 colour, int slot) {
  if (!ValidSlot(slot) || unitTrailColours_[size_t(slot)] == colour) return;
  unitTrailColours_[size_t(slot)] = colour;
  trailDirty_[size_t(slot)] = true;
}

void TTrackPointManager::SetShipTrailColour(TColor32 colour) {
  if (shipTrailColour_ == colour) return;
  shipTrailColour_ = colour;
  trailDirty_[kShipSlot] = true;
}

TColor32 TTrackPointManager::GetUnitMarkerColour(int slot) const {
  // 0 is fully transparent black, so a bad slot yields an invisible colour.
  return ValidSlot(slot) ? unitMarkerColours_[size_t(slot)] : 0;
}

TColor32 TTrackPointManager::GetUnitTrailColour(int slot) const {
  return ValidSlot(slot) ? unitTrailColours_[size_t(slot)] : 0;
}

// Does no range check: callers pass a slot they have already validated, or kShipSlot.
void TTrackPointManager::InvalidateSlot(int slot) {
  symbolDirty_[size_t(slot)] = true;
  trailDirty_[size_t(slot)] = true;
}

void TTrackPointManager::InvalidateAllUnits() {
  for (int s = 0; s < kUnitSlotCount; ++s) InvalidateSlot(s);
}

void TTrackPointManager::SetUnitSymbolSize(int32_t value) {
  if (value == unitSymbolSize_) return;
  unitSymbolSize_ = value;
  InvalidateAllUnits();
}

void TTrackPointManager::SetShipSymbolSize(int32_t value) {
  if (value == shipSymbolSize_) return;
  shipSymbolSize_ = value;
  InvalidateSlot(kShipSlot);
}

void TTrackPointManager::SetShipOutlineSize(int32_t value) {
  if (value == shipOutlineSize_) return;
  shipOutlineSize_ = value;
  // Other shapes do not use this size, and the ship's trail shows a circle of the normal symbol
  // size instead of the outline.
  if (markerShapes_[kShipSlot] == msShipOutline) symbolDirty_[kShipSlot] = true;
}

uint8_t TTrackPointManager::GetMarkerShape(int slot) const {
  return ValidShapeSlot(slot) ? markerShapes_[size_t(slot)] : 0;
}

void TTrackPointManager::SetUnitMarkerShape(uint8_t shape, int slot) {
  if (!ValidSlot(slot) || markerShapes_[size_t(slot)] == shape) return;
  markerShapes_[size_t(slot)] = shape;
  // The trail image is drawn from the shape as well, so both images are marked.
  InvalidateSlot(slot);
}

void TTrackPointManager::SetShipMarkerShape(uint8_t shape) {
  if (markerShapes_[kShipSlot] == shape) return;
  markerShapes_[kShipSlot] = shape;
  InvalidateSlot(kShipSlot);
}

void TTrackPointManager::SetVehicleOutline(const QImage &picture) {
  vehicleOutline_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A unit's trail draws a circle in place of this shape, so its trail image needs no mark.
  for (int s = 0; s < kUnitSlotCount; ++s)
    if (markerShapes_[size_t(s)] == msVehicleOutline) symbolDirty_[size_t(s)] = true;
}

void TTrackPointManager::SetShipOutline(const QImage &picture) {
  shipOutline_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int s = 0; s <= kShipSlot; ++s)
    if (markerShapes_[size_t(s)] == msShipOutline) symbolDirty_[size_t(s)] = true;
}

// ---------------------------------------------------------------------------
// Headings

void TTrackPointManager::SetVehicleHeading(double heading) {
  vehicleHeading_ = heading;
  for (int s = 0; s < kUnitSlotCount; ++s) {
    const uint8_t shape = markerShapes_[size_t(s)];
    // Circles, squares and the like look the same at any heading and keep their image, as do slots
    // outside the navigation set.
    if ((shape == msArrow || shape == msVehicleOutline) && InNavUnits(s)) symbolDirty_[size_t(s)] = true;
  }
}

void TTrackPointManager::SetShipHeading(double heading) {
  shipHeading_ = heading;
  const uint8_t shape = markerShapes_[kShipSlot];
  if (shape == msArrow || shape == msShipOutline) symbolDirty_[kShipSlot] = true;
}

void TTrackPointManager::RefreshINSMarker() {
  // While frozen, a fix leaves the image as last rendered, until something else marks the slot.
  if (insMarkerFrozen_) return;
  const uint8_t shape = markerShapes_[kINSSlot];
  if (shape == msArrow || shape == msVehicleOutline) symbolDirty_[kINSSlot] = true;
}

// The heading that turns a slot's arrow: the vehicle's for the vehicle's
// slot, the INS heading of the global state for the INS slot, none else. A
// heading that is not a number or lies beyond a turn is set to 0 where it
// is kept.
double TTrackPointManager::SlotHeading(int slot) const {
  // Runs under the const symbol getters yet stores the repaired heading, hence the cast.
  auto *self = const_cast<TTrackPointManager *>(this);
  if (slot == kShipSlot) {
    if (!UsableHeading(shipHeading_)) self->shipHeading_ = 0;
    return shipHeading_;
  }
  // Tested before VehicleSlot, so the INS heading wins if both name the same slot.
  if (slot == kINSSlot) {
    if (!CurrentGlobals) return 0;
    // A copy of the whole record, so that writing it back changes the heading and keeps the other
    // fields.
    TCompassRec rec = CurrentGlobals->INSCompass();
    if (!UsableHeading(rec.Heading)) {
      rec.Heading = 0;
      CurrentGlobals->SetINSCompass(rec);
    }
    return rec.Heading;
  }
  // The default VehicleSlot of -1 matches no slot; unit arrows then stay at 0, pointing up.
  if (slot == VehicleSlot) {
    if (!UsableHeading(vehicleHeading_)) self->vehicleHeading_ = 0;
    return vehicleHeading_;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Symbols

const QImage &TTrackPointManager::GetUnitSymbol(int slot) const {
  static const QImage none;
  if (!ValidSlot(slot)) return none;
  const size_t s = size_t(slot);
  if (symbolDirty_[s]) {
    const uint8_t shape = markerShapes_[s];
    // An arrow gets three times the side: the default 5 gives 15 pixels.
    const int size = shape == msArrow ? 3 * unitSymbolSize_ : unitSymbolSize_;
    RenderUnitSymbol(slot, symbols_[s], true, unitMarkerColours_[s], size, shape);
    symbolDirty_[s] = false;
  }
  return symbols_[s];
}

const QImage &TTrackPointManager::GetUnitTrailSymbol(int slot) const {
  static const QImage none;
  if (!ValidSlot(slot)) return none;
  const size_t s = size_t(slot);
  if (trailDirty_[s]) {
    uint8_t shape = markerShapes_[s];
    // One image serves the whole trail, so these two turning shapes become a circle, and heading
    // changes need not mark the trail.
    if (shape == msArrow || shape == msVehicleOutline) shape = msCircle;
    RenderUnitSymbol(slot, trailSymbols_[s], true, unitTrailColours_[s], unitSymbolSize_, shape);
    trailDirty_[s] = false;
  }
  return trailSymbols_[s];
}

const QImage &TTrackPointManager::GetShipSymbol() const {
  if (symbolDirty_[kShipSlot]) {
    const uint8_t shape = markerShapes_[kShipSlot];
    const int size = shape == msArrow         ? 3 * shipSymbolSize_
                     : shape == msShipOutline ? shipOutlineSize_
                                              : shipSymbolSize_;
    RenderUnitSymbol(kShipSlot, symbols_[kShipSlot], false, shipMarkerColour_, size, shape);
    symbolDirty_[kShipSlot] = false;
  }
  return symbols_[kShipSlot];
}

const QImage &TTrackPointManager::GetShipTrailSymbol() const {
  if (trailDirty_[kShipSlot]) {
    uint8_t shape = markerShapes_[kShipSlot];
    if (shape == msArrow || shape == msShipOutline) shape = msCircle;
    RenderUnitSymbol(kShipSlot, trailSymbols_[kShipSlot], false, shipTrailColour_, shipSymbolSize_, shape);
    trailDirty_[kShipSlot] = false;
  }
  return trailSymbols_[kShipSlot];
}

void TTrackPointManager::RotateBitmap(const QImage &source, QImage &dest, double heading) {
  // Holds the source pixels apart from dest: if both are the same image, writing to dest detaches
  // it and the turn still reads unturned pixels.
  const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (dest.size() != src.size() || dest.format() != QImage::Format_ARGB32_Premultiplied) {
    dest = QImage(src.size(), QImage::Format_ARGB32_Premultiplied);
    dest.fill(Qt::transparent);
  }
  const int w = src.width(), h = src.height();
  const int w2 = w / 2, h2 = h / 2;
  // The loop visits destination pixels and looks up the source of each, which leaves no holes.
  // That needs the inverse turn, hence the minus sign.
  const double a = -heading * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  for (int y = 0; y < h; ++y) {
    auto *out = reinterpret_cast<QRgb *>(dest.scanLine(y));
    // Works in half pixels, so pixel centres are odd whole numbers. With a height of 4, rows 0 to
    // 3 give -3, -1, 1 and 3, even about the centre.
    const double dy = 2.0 * (y - h2) + 1;
    for (int x = 0; x < w; ++x) {
      const double dx = 2.0 * (x - w2) + 1;
      // For a 4 by 4 picture and heading 90, destination x 3, y 0 has dx 3 and dy -3; both sums
      // give -3, so sx and sy are 0. The top left pixel lands top right, a clockwise turn.
      const int64_t sx = w2 + (Round(dx * c - dy * s) - 1) / 2;
      const int64_t sy = h2 + (Round(dx * s + dy * c) - 1) / 2;
      if (sx >= 0 && sx < w && sy >= 0 && sy < h)
        out[x] = reinterpret_cast<const QRgb *>(src.constScanLine(int(sy)))[sx];
    }
  }
}

void TTrackPointManager::RenderUnitSymbol(int slot, QImage &target, bool unit, TColor32 colour, int size,
                                          uint8_t shape) const {
  // Comes after the getters' tripling for arrows, so it bounds the final side; negative sizes
  // become 0.
  size = std::clamp(size, 0, TTrackPoint::kMaxSymbolSide);
  if (shape == msVehicleOutline || shape == msShipOutline) {
    const QImage &outline = shape == msVehicleOutline ? vehicleOutline_ : shipOutline_;
    // A vehicle outline follows the vehicle's heading in whatever slot it is used, except the INS
    // slot, which follows the INS heading unless frozen.
    double heading = 0;
    if (shape == msShipOutline)
      heading = SlotHeading(kShipSlot);
    else if (slot == kINSSlot && !insMarkerFrozen_)
      heading = SlotHeading(kINSSlot);
    else
      heading = UsableHeading(vehicleHeading_) ? vehicleHeading_ : 0;
    QImage turned(outline.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels and RotateBitmap skips those without a source, so they
    // must be cleared first.
    turned.fill(Qt::transparent);
    if (!outline.isNull()) RotateBitmap(outline, turned, heading);
    if (shape == msVehicleOutline) {
      // Keeps the picture's own pixel size and ignores size; without a picture the result is a
      // null image. The ship outline below is stretched to a square of the given side instead.
      target = turned;
      return;
    }
    target = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    if (!turned.isNull() && size > 0) {
      QPainter p(&target);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(0, 0, size, size), turned);
    }
    return;
  }
  target = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  // A side of 0 makes a null image, on which a painter cannot start.
  if (size == 0) return;
  QPainter p(&target);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = QColor::fromRgba(colour);
  // A dark edge round the colour: pale unit colours (yellow, cyan) are
  // hard to find on a white chart without one.
  // As opaque as the colour: a clear symbol stays clear.
  const QPen edge(QColor(0, 0, 0, c.alpha()), 1);
  // At one or two pixels the edge would cover the whole colour.
  p.setPen(size > 2 ? edge : QPen(Qt::NoPen));
  p.setBrush(c);
  const double sz = size;
  // The one-pixel pen runs along the middle of the outline. For size 5 the box spans 0.5 to 4.5,
  // so the stroke fills 0 to 5 and is not cut off.
  const QRectF inner(0.5, 0.5, sz - 1, sz - 1);
  switch (shape) {
  case msCircle:
    p.drawEllipse(inner);
    break;
  case msSquare:
    // On whole pixels, every pixel opaque: a square pasted twice at one
    // place looks as pasted once.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, 0, size, size), c);
    if (size > 2) {
      // Without this the rectangle would fill again and a half-transparent colour would be laid on
      // twice. The side is size - 1 because the pen adds one pixel.
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(0, 0, size - 1, size - 1));
    }
    break;
  case msTriangle: {
    const QPointF tri[3] = {{sz / 2, 0.5}, {sz - 0.5, sz - 0.5}, {0.5, sz - 0.5}};
    p.drawPolygon(tri, 3, Qt::WindingFill);
    break;
  }
  case msFan: {
    QPainterPath pie;
    pie.moveTo(inner.center());
    // Qt measures angles counter-clockwise from three o'clock, so 30 plus 120 degrees spans 30 to
    // 150: a fan opening upwards.
    pie.arcTo(inner, 30, 120);
    pie.closeSubpath();
    p.drawPath(pie);
    break;
  }
  case msArrow: {
    const double heading = unit ? SlotHeading(slot) : SlotHeading(kShipSlot);
    // Turns about the centre of the image instead of its top left corner. The arrow is drawn tip
    // up, so heading 0 points up and positive headings turn it clockwise.
    p.translate(sz / 2, sz / 2);
    p.rotate(heading);
    p.translate(-sz / 2, -sz / 2);
    const QPointF arrow[4] = {{sz / 2, 0}, {7 * sz / 8, sz}, {sz / 2, 3 * sz / 4}, {sz / 8, sz}};
    p.setPen(QPen(Qt::black, 1));
    p.drawPolygon(arrow, 4, Qt::WindingFill);
    break;
  }
  // msNone and unknown shapes leave the image transparent.
  default:
    break;
  }
}
