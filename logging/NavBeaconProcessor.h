#pragma once
// TNavBeaconProcessor: the last known positions of the three navigation
// beacons B301, B302 and B303 (nodes 216, 217 and 218), each reported on its
// own line by an outside positioning system as GLL, RMC or GGA sentences,
// "$PSIMSSB" sentences, or the HPR300P and TP2EC grid lines. The beacon
// string type selected on the global-state node decides which forms count.

#include "core/globals/GlobalRecords.h"

#include <string>
#include <vector>

// Which beacon sentence forms are taken.
enum TBeaconStringType : uint8_t {
  btAuto = 0,
  btGGA = 1,
  btGLL = 2,
  btRMC = 3,
  btPSIMSSB = 4,
  btHPR300P = 5,
  btTP2EC = 6,
};

class TNavBeaconProcessor {
public:
  TNavBeaconProcessor();

  // Parses one line for the beacon of that node.
  void ProcessSentence(const std::string &line, uint8_t node);
  // 0..2, or -1 for a node that is not a beacon.
  int FindBeacon(uint8_t node) const;
  void GetBeacons(TNavBeacons &out) const { out = beacons_; }
  const TNavBeacons &Beacons() const { return beacons_; }
  // The line is of a form that the selected beacon string type takes.
  bool IsKnownFormat(const std::string &line) const;

private:
  enum class Form { None, GLL, RMC, GGA, SSB, HPR300P, TP2EC };
  // The form of a line that passed the character test, upper-cased and split;
  // None when the selected type does not take it.
  static Form Classify(const std::vector<std::string> &fields);
  static bool Checked(const std::string &line, const std::string &upper);
  bool LatLong(TNavBeaconRec &b, int index, const std::vector<std::string> &f, size_t first);
  bool Grid(TNavBeaconRec &b, int index, const std::string &eastText, const std::string &northText);
  bool GridFromValues(TNavBeaconRec &b, int index, double east, double north);
  static void FixTime(TNavBeaconRec &b, const std::string &text);

  TNavBeacons beacons_;
};
