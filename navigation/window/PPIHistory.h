#pragma once
// The fading position history ("snail") of the navigation window's PPI
// plot: where the ship and each positioning unit were at the last fixes,
// drawn relative to the newest ship position. One entry per fix, newest
// first; each entry owns a ship mark and one mark per unit slot in the
// plot's marker table, created once per rebuild (large and in the overlay
// colour for the newest, smaller and down the grey ramp for older ones).
// A fix moves only the data of the entries, never the marks.
//
// The marker table holds a fixed number of marks: a history longer than it
// can mark is cut to what it holds (MaxLength), and the window says so.

#include "sonar/plot/MarkerManager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TPPIHistoryUnit {
  int Mark = -1;
  double Easting = 0, Northing = 0;
  double Spare = 0;
  bool Valid = false;
};

struct TPPIHistoryRecord {
  static constexpr int kSlots = 305; // unit slots 0..304
  int ShipMark = -1;
  double ShipEasting = 0, ShipNorthing = 0, ShipHeading = 0;
  bool ShipValid = false;
  std::array<TPPIHistoryUnit, kSlots> Units;
};

class TPPIHistory {
public:
  // Marks per entry: the ship's and one per unit slot.
  static constexpr int kMarksPerEntry = TPPIHistoryRecord::kSlots + 1;
  // The longest history the marker table can mark.
  static constexpr int MaxLength() { return TMarkerManager::kMaxMarkers / kMarksPerEntry; }

  explicit TPPIHistory(TMarkerManager &marks) : marks_(marks) {}
  ~TPPIHistory() { Clear(); }
  TPPIHistory(const TPPIHistory &) = delete;
  TPPIHistory &operator=(const TPPIHistory &) = delete;

  // Deletes every mark and builds length entries (0 means 1000), at most
  // MaxLength. Answers the length built.
  int Build(int length);
  void Clear();
  int Length() const { return int(entries_.size()); }
  const TPPIHistoryRecord &Entry(int i) const { return entries_[size_t(i)]; }

  // Moves every entry one older and puts the new entry's ship data and its
  // data for the slot at the front.
  void Push(const TPPIHistoryRecord &entry, int slot);

  // Places and shows the marks. newEntry false: the newest entry repeats
  // the previous positions of every slot (no reply to the ping).
  void Plot(bool newEntry, bool showShip, int slot, bool showUnits);

  // What placing needs of the plot and the window.
  bool HeadUp = false;
  bool Imperial = false;
  bool ShipSnailOn = false;
  bool SubSnailOn = false;
  bool ShowUnitIDs = false;
  double XdcrX = 0, XdcrY = 0; // transducer offsets (m)
  std::function<std::string(int slot)> SlotName;

private:
  TMarkerManager &marks_;
  std::vector<TPPIHistoryRecord> entries_;
};
