#pragma once
// The steps between a device line and the global-state node that the
// data module takes for each sensor processor it owns.

#include "core/base/DateTime.h"

#include <cstdint>
#include <string>

class TConGlobals;
class TAuxProcessor;
class TAuxCTDProcessor;
class TNavBeaconProcessor;
class TMarkerProcessor;
class TSBGProcessor;

// Shown by the main window for a beacon line of a known form that gave no
// position (generic data only).
constexpr const char *kInvalidBeaconDataText = "Invalid Beacon Data - Check String Formatting!!";

// Auxiliary-device line: the record is published when it holds anything.
void PublishAuxLine(TAuxProcessor &p, const std::string &line, TConGlobals &g);
// Depth-gauge line: a depth above 0 becomes the external depth.
void PublishDepthGaugeLine(TAuxCTDProcessor &p, const std::string &line, TConGlobals &g);
// A CTD set that a head's aux reader took since the last call (each set
// once): its depth, salinity, temperature, local speed of sound (when the
// set gave one), local and mean densities and conductivity become the
// global values. The windows that relay their head's CTD share this.
void PublishCTDSet(TAuxCTDProcessor &p, TConGlobals &g);
// Beacon line from its node: all three records are published when the
// node's record was updated. True when the line was of a recognised form
// and still gave no position (the caller shows kInvalidBeaconDataText).
bool PublishBeaconLine(TNavBeaconProcessor &p, const std::string &line, uint8_t node, TConGlobals &g);
// Marker line: a valid target is published.
void PublishMarkerLine(TMarkerProcessor &p, const std::string &line, TConGlobals &g);
// AHRS bytes of the ship's (ship true) or the vehicle's unit: cut into
// frames; when a frame was decoded (HasFrame), its record becomes the
// global state's ship or sub AHRS compass. The frames' contents are not
// decoded yet, so nothing is published until a decoder fills the record.
void PublishAHRSData(TSBGProcessor &p, const std::string &bytes, TDateTime time, bool ship, TConGlobals &g);
