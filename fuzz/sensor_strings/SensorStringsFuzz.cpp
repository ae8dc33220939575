// Fuzz target: the sensor-string processors. The input is one line; every
// processor must take it or drop it without reading out of bounds, and the
// values it publishes must be finite where a reader would draw them.

#include "core/globals/ConGlobals.h"
#include "logging/AuxProcessor.h"
#include "logging/GPSProcessor.h"
#include "logging/MarkerProcessor.h"
#include "logging/NavBeaconProcessor.h"
#include "logging/SensorPublish.h"
#include "logging/VehicleDataProcessor.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireFinite(const TAuxDataRec &rec) {
  for (const TAuxValue *v :
       {&rec.Depth, &rec.Altitude, &rec.Heading, &rec.Pressure, &rec.Pitch, &rec.Roll, &rec.Turns, &rec.CamTilt})
    if (v->Present) Require(std::isfinite(v->Value));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TConGlobals *globals = [] {
    auto *g = new TConGlobals;
    g->SetUTMParallel('U');
    g->SetUTMeridian(30);
    return g;
  }();
  // A first byte with bit 7 set chooses the beacon settings and is not part
  // of the line.
  uint8_t option = 0;
  if (size && data[0] >= 0x80) {
    option = data[0];
    ++data;
    --size;
  }
  const std::string line(reinterpret_cast<const char *>(data), size);

  {
    TAuxProcessor aux("/nonexistent/SeaSun.txt");
    aux.ProcessString(line);
    RequireFinite(aux.Data);
    std::vector<uint8_t> body(2 + size);
    body[0] = uint8_t(size);
    body[1] = uint8_t(size >> 8);
    std::copy(data, data + size, body.begin() + 2);
    aux.ProcessAuxMessage(ByteSpan(body.data(), body.size()), 0);
    aux.ProcessAuxMessage(ByteSpan(data, size), 0);
    PublishDepthGaugeLine(aux.CTD(), line, *globals);
  }
  {
    TGPSProcessor gps;
    TGPSFixRec fix;
    if (gps.ProcessSentence(line, fix)) Require(fix.Present != 0);
  }
  {
    TNavBeaconProcessor beacons;
    globals->SetBeaconStringType(option % 7);
    globals->SetBeaconsCksumOn(option & 0x80);
    std::array<uint8_t, 28> ref{};
    if (option & 0x40) {
      const double position[2] = {51.5, -3.0};
      std::memcpy(ref.data(), position, sizeof position);
    }
    globals->SetBeaconRefPosition(ref);
    for (uint8_t node = 215; node <= 219; ++node) PublishBeaconLine(beacons, line, node, *globals);
    globals->SetChartUTMZone('O', 0);
  }
  {
    TMarkerProcessor marker;
    marker.ProcessSentence(line);
    if (marker.Valid) Require(!marker.Marker.TargetName.empty());
  }
  {
    TVehicleDataProcessor vehicle;
    vehicle.HeadingOffset = 1;
    vehicle.ProcessSentence(line);
    Require(std::isfinite(vehicle.Heading) && std::isfinite(vehicle.Depth));
  }
  return 0;
}
