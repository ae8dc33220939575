/*
 * Carries device input into the global state: a function feeds its processor, tests what came out
 * and calls the setters only when there is something to publish. PublishCTDSet feeds nothing and
 * takes a set the processor already holds.
 */
#include "logging/SensorPublish.h"

#include "core/globals/ConGlobals.h"
#include "logging/AuxCTDProcessor.h"
#include "logging/AuxProcessor.h"
#include "logging/MarkerProcessor.h"
#include "logging/NavBeaconProcessor.h"
#include "logging/SBGProcessor.h"

void PublishAuxLine(TAuxProcessor &p, const std::string &line, TConGlobals &g) {
  p.ProcessString(line);
  if (p.HasData()) g.SetAuxData(p.Data);
}

void PublishDepthGaugeLine(TAuxCTDProcessor &p, const std::string &line, TConGlobals &g) {
  p.ProcessString(line);
  if (p.Depth > 0) g.SetExtDepth(p.Depth);
}

void PublishCTDSet(TAuxCTDProcessor &p, TConGlobals &g) {
  if (!p.DataSeen) return;
  // Clearing the flag makes a repeated call return early until the processor raises it again.
  p.DataSeen = false;
  g.SetDQDepth(p.Depth);
  g.SetSalinity(p.Salinity);
  g.SetTemperature(p.Temperature);
  // Only a set that gave a speed of sound has one to publish.
  if (p.SoundSpeed > 0) g.SetLocalVOS(p.SoundSpeed);
  g.SetLocalDensity(p.Density);
  g.SetMeanDensity(p.MeanDensity);
  g.SetConductivity(p.Conductivity);
}

bool PublishBeaconLine(TNavBeaconProcessor &p, const std::string &line, uint8_t node, TConGlobals &g) {
  const int index = p.FindBeacon(node);
  if (index < 0) return false;
  p.ProcessSentence(line, node);
  TNavBeacons beacons;
  p.GetBeacons(beacons);
  // The node's own record decides, although all records are published together. A line of unknown
  // form falls through and returns false.
  if (beacons[size_t(index)].Updated) {
    g.SetBeacons(beacons);
    return false;
  }
  return p.IsKnownFormat(line);
}

void PublishMarkerLine(TMarkerProcessor &p, const std::string &line, TConGlobals &g) {
  p.ProcessSentence(line);
  if (p.Valid) g.SetMarker(p.Marker);
}

void PublishAHRSData(TSBGProcessor &p, const std::string &bytes, TDateTime time, bool ship, TConGlobals &g) {
  p.ProcessData(bytes, time);
  // ProcessData clears the flag on entry, so true here stems from this delivery. Several decoded
  // frames in one delivery publish once.
  if (!p.HasFrame()) return;
  if (ship)
    g.SetShipAHRSCompass(p.Rec);
  else
    g.SetSubAHRSCompass(p.Rec);
}
