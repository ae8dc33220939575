#pragma once
// The steps between a device line and the global-state node that the
// data module takes for each sensor processor it owns.

#include <cstdint>
#include <string>

class TConGlobals;
class TAuxProcessor;
class TAuxCTDProcessor;
class TNavBeaconProcessor;
class TMarkerProcessor;

// Shown by the main window for a beacon line of a known form that gave no
// position (generic data only).
constexpr const char *kInvalidBeaconDataText = "Invalid Beacon Data - Check String Formatting!!";

// Auxiliary-device line: the record is published when it holds anything.
void PublishAuxLine(TAuxProcessor &p, const std::string &line, TConGlobals &g);
// Depth-gauge line: a depth above 0 becomes the external depth.
void PublishDepthGaugeLine(TAuxCTDProcessor &p, const std::string &line, TConGlobals &g);
// Beacon line from its node: all three records are published when the
// node's record was updated. True when the line was of a recognised form
// and still gave no position (the caller shows kInvalidBeaconDataText).
bool PublishBeaconLine(TNavBeaconProcessor &p, const std::string &line, uint8_t node, TConGlobals &g);
// Marker line: a valid target is published.
void PublishMarkerLine(TMarkerProcessor &p, const std::string &line, TConGlobals &g);
