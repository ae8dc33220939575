/*
 * Keeps a trail of past ship and unit positions, newest first, and draws it with markers in the
 * plot's shared marker table. Build reserves the markers and has to run before Push, which does
 * nothing on an empty history. Push moves the positions one step back in age, and Plot places the
 * markers around the newest ship position. A marker belongs to an age, not to a position, so its
 * size and colour are set once in Build.
 */
#include "navigation/window/PPIHistory.h"

#include "core/base/Arith.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns a vector clockwise (bearings from north) by degrees.
void Turn(double &x, double &y, double degrees) {
  // A vector due north, (0, 1), turned by 90 becomes (1, 0), due east. Both results are worked out
  // before x is overwritten, as each needs the old pair.
  const double a = degrees * std::numbers::pi / 180;
  const double c = std::cos(a), s = std::sin(a);
  const double nx = x * c + y * s, ny = y * c - x * s;
  x = nx;
  y = ny;
}

} // namespace

// The markers have to go before the entries do, since the entries hold the only handles here; a
// negative handle means no marker was made.
void TPPIHistory::Clear() {
  for (const TPPIHistoryRecord &e : entries_) {
    if (e.ShipMark >= 0) marks_.DeleteMarker(e.ShipMark);
    for (const TPPIHistoryUnit &u : e.Units)
      if (u.Mark >= 0) marks_.DeleteMarker(u.Mark);
  }
  entries_.clear();
}

// A length of 0 or less asks for 1000, and MaxLength caps either. The old markers are cleared
// first so that their places count as room again. Returns the length really used.
int TPPIHistory::Build(int length) {
  Clear();
  if (length <= 0) length = 1000;
  length = std::min(length, MaxLength());
  entries_.resize(size_t(length));
  marks_.CopyMode = true;
  marks_.EraseColour = 5;

  // Marks the table can still take; the rest stay without a handle.
  int room = 0;
  for (int i = 0; i < TMarkerManager::kMaxMarkers; ++i)
    if (!marks_.MarkerExists(i)) ++room;
  auto add = [&](uint8_t shape, uint8_t colour, int size) {
    if (room <= 0) return -1;
    --room;
    return marks_.AddColouredMarker(shape, colour, size, size, false, true);
  };

  // Ship marks are taken before any unit marks, and newest before oldest in both loops, so when
  // the table runs out it is the older units that go without first.
  const int L = length;
  for (int p = 0; p < L; ++p) {
    TPPIHistoryRecord &e = entries_[size_t(p)];
    e.ShipMark = add(2, 0, int(Round(double(L - p) / L * 4)));
    // The marks sit wherever the plot's table has room, so its slot names
    // would name them wrongly: the ship's marks carry none, a unit's its own.
    if (e.ShipMark >= 0) marks_.SetMarkerName(e.ShipMark, std::string());
    e.ShipValid = false;
  }
  for (int p = 0; p < L; ++p) {
    TPPIHistoryRecord &e = entries_[size_t(p)];
    int size = int(Round(double(L - p) / L * 5));
    // The colour index falls with age: of 100 entries, number 50 gets 126 - 60 = 66, and the lower
    // limit is 6. The newest entry stands out with 128, a fixed size and a shape for its slot.
    int colour = std::max(6, 126 - int(Round(double(p) * 120 / L)));
    if (p == 0) {
      colour = 128;
      size = 8;
    }
    for (int j = 0; j < TPPIHistoryRecord::kSlots; ++j) {
      const uint8_t shape = p == 0 ? uint8_t(2 + j % 6) : uint8_t(2);
      e.Units[size_t(j)].Mark = add(shape, uint8_t(colour), size);
      if (e.Units[size_t(j)].Mark >= 0)
        marks_.SetMarkerName(e.Units[size_t(j)].Mark, SlotName ? SlotName(j) : GetMarkerName(j));
      e.Units[size_t(j)].Valid = false;
    }
  }
  return L;
}

void TPPIHistory::Push(const TPPIHistoryRecord &entry, int slot) {
  if (entries_.empty()) return;
  slot = std::clamp(slot, 0, TPPIHistoryRecord::kSlots - 1);
  // Runs from the oldest entry down, so each one is read before it is overwritten. Marks are
  // deliberately not copied: they stay with their age while the positions move past them.
  for (size_t k = entries_.size() - 1; k > 0; --k) {
    TPPIHistoryRecord &to = entries_[k];
    const TPPIHistoryRecord &from = entries_[k - 1];
    to.ShipEasting = from.ShipEasting;
    to.ShipNorthing = from.ShipNorthing;
    to.ShipHeading = from.ShipHeading;
    to.ShipValid = from.ShipValid;
    for (size_t j = 0; j < to.Units.size(); ++j) {
      to.Units[j].Easting = from.Units[j].Easting;
      to.Units[j].Northing = from.Units[j].Northing;
      to.Units[j].Spare = from.Units[j].Spare;
      to.Units[j].Valid = from.Units[j].Valid;
    }
  }
  TPPIHistoryRecord &front = entries_[0];
  front.ShipEasting = entry.ShipEasting;
  front.ShipNorthing = entry.ShipNorthing;
  front.ShipHeading = entry.ShipHeading;
  front.ShipValid = entry.ShipValid;
  // Only the given slot is renewed; the other units at the front keep their last known positions.
  const TPPIHistoryUnit &u = entry.Units[size_t(slot)];
  TPPIHistoryUnit &f = front.Units[size_t(slot)];
  f.Easting = u.Easting;
  f.Northing = u.Northing;
  f.Spare = u.Spare;
  f.Valid = u.Valid;
}

void TPPIHistory::Plot(bool newEntry, bool showShip, int slot, bool showUnits) {
  slot = std::clamp(slot, 0, TPPIHistoryRecord::kSlots - 1);
  // Everything is placed relative to the newest ship position, so without a valid one the markers
  // stay as they were.
  if (entries_.empty() || !entries_[0].ShipValid) return;
  const double e0 = entries_[0].ShipEasting, n0 = entries_[0].ShipNorthing;
  // Turning by minus the heading brings the bow to the top: at heading 90, a point 10 m east ends
  // up 10 m straight up.
  const double theta = HeadUp ? -entries_[0].ShipHeading : 0;
  if (!newEntry && entries_.size() > 1)
    for (size_t j = 0; j < entries_[0].Units.size(); ++j) {
      TPPIHistoryUnit &to = entries_[0].Units[j];
      const TPPIHistoryUnit &from = entries_[1].Units[j];
      to.Easting = from.Easting;
      to.Northing = from.Northing;
      to.Spare = from.Spare;
      to.Valid = from.Valid;
    }
  // Plot units are tenths of a foot or of a metre: 2 m become about 65.6 or 20.
  const double scale = Imperial ? 32.808399 : 10.0;
  marks_.LabelText = ShowUnitIDs && SlotName ? SlotName(slot) : std::string();
  for (size_t s = 0; s < entries_.size(); ++s) {
    TPPIHistoryRecord &e = entries_[s];
    if (!e.ShipValid) continue;
    double ox = XdcrX, oy = XdcrY;
    // North-up, the transducer offset follows each entry's own heading: 5 m ahead at heading 90 is
    // 5 m east. Head-up, it is used unturned. Subtracting it below makes the transducer, not the
    // ship's reference point, the centre of the plot.
    if (!HeadUp) Turn(ox, oy, e.ShipHeading);
    double sx = e.ShipEasting - e0, sy = e.ShipNorthing - n0;
    Turn(sx, sy, theta);
    sx -= ox;
    sy -= oy;
    if (e.ShipMark >= 0) {
      marks_.SetMarkerCentre(e.ShipMark, TDoublePoint{sx * scale, sy * scale});
      if (ShipSnailOn || s == 0) {
        if (showShip || !marks_.GetMarkerVisible(e.ShipMark)) marks_.SetMarkerVisible(e.ShipMark, showShip);
      } else {
        marks_.SetMarkerVisible(e.ShipMark, false);
      }
    }
    TPPIHistoryUnit &u = e.Units[size_t(slot)];
    if (u.Mark < 0) continue;
    if (u.Valid) {
      double ux = u.Easting - e0, uy = u.Northing - n0;
      Turn(ux, uy, theta);
      ux -= ox;
      uy -= oy;
      marks_.SetMarkerCentre(u.Mark, TDoublePoint{ux * scale, uy * scale});
      // With the unit trail switched off, only the newest mark can show; older ones are still
      // moved but hidden.
      marks_.SetMarkerVisible(u.Mark, (SubSnailOn || s == 0) && showUnits);
    } else {
      marks_.SetMarkerVisible(u.Mark, false);
    }
  }
}
