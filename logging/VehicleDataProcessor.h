#pragma once
// TVehicleDataProcessor: the telemetry sentences of a remotely operated
// vehicle ("$QJHDM", "$QJDBT", "$QJLIM", "$QJVTM", "$QJCAM", "$QJTRM",
// "$QJTFM", "$QJAIM" and the "H" attitude sentence). Each line is checked
// against its checksum, decoded, and `Updated` tells the owner which values
// it changed. The AIM record also goes to the global-state node.

#include "core/globals/GlobalRecords.h"

#include <array>
#include <cstdint>
#include <string>

class TVehicleDataProcessor {
public:
  // Bits of Updated.
  static constexpr uint16_t vuHeading = 0x001, vuRoll = 0x002, vuPitch = 0x004, vuDepth = 0x008, vuLevels = 0x010,
                            vuTemperatures = 0x020, vuCamera = 0x040, vuThrusters = 0x080, vuAIM = 0x100;

  TVehicleDataProcessor();

  // All values to their initial state (the heading offset and the primary
  // flag are the owner's and stay).
  void Clear();
  void ProcessSentence(const std::string &line);
  // The two upper-case hexadecimal digits of the line's checksum: the
  // characters from the second (the first when the line starts with "H") up
  // to the sixth-last.
  static std::string Checksum(const std::string &line);

  uint16_t Updated = 0;
  double Heading = 0;
  double Pitch = 0;
  double Roll = 0;
  double Depth = 0;
  std::array<int32_t, 8> Levels{};
  double Temperature1 = 0;
  double Temperature2 = 0;
  int32_t Camera = 0;
  std::array<double, 6> Thrust{};
  std::array<int32_t, 6> ThrusterStatus{};
  TAIMRec AIM;
  double HeadingOffset = 0;
  bool Primary = true;

private:
  void AttitudeSentence(const std::string &upper);
};
