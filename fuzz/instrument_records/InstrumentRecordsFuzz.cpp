// Fuzz target: the readers of the small instruments' outside input. The
// first byte chooses the reader, the rest is its input:
//   0: altimeter text lines (split at line feeds) through the altimeter
//      parser, with the sound-velocity correction and the units;
//   1: a spectrum reply body;
//   2: Doppler ping records (136 bytes each, the last one padded) through
//      the tracker, the beam figures, the velocity solution and the
//      altitude, with the parameter block taken from the input's first 85
//      bytes when the second byte's bit 0 is set.
// None may read outside its input, and every figure must stay finite.

#include "core/globals/ConGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/altimeter/AltimeterProcessor.h"
#include "instruments/doppler/DopplerProcessor.h"
#include "instruments/spectrum/ConSpectrum.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static TConGlobals globals;
  static TScopedCurrentGlobals current{&globals};
  const uint8_t which = data[0] % 3;
  const uint8_t *in = data + 1;
  const size_t n = size - 1;
  if (which == 0) {
    TAltimeterProcessor p;
    p.AltimeterVOSMode = 1;
    std::string text(reinterpret_cast<const char *>(in), n);
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
      p.ProcessText(line);
      if (p.HasAltitude) {
        const double c = p.CorrectForVOS(p.Altitude * 1000);
        fuzz_support::Require(std::isnan(p.Altitude) == std::isnan(c));
        p.SetUnits(TRangeUnits(line.size() % 4));
        (void)p.MetresToUnits(c);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (const std::string &f : TAltimeterProcessor::SplitFields(text))
      fuzz_support::Require(f.find(',') == std::string::npos);
  } else if (which == 1) {
    TSpectReplyRec rec;
    const bool whole = rec.Read(ByteSpan(in, n));
    fuzz_support::Require(rec.Points.size() <= rec.Count);
    fuzz_support::Require(!whole || rec.Points.size() == rec.Count);
  } else {
    TDopplerProcessor p;
    size_t at = 0;
    if (n >= 1 && (in[0] & 1) && n >= 1 + dopparam::kSize) {
      TDopplerParamBlock b;
      std::memcpy(b.Bytes.data(), in + 1, dopparam::kSize);
      p.SetParameters(b);
      at = 1 + dopparam::kSize;
    }
    for (int ping = 0; ping < 16 && at < n; ++ping) {
      TDopplerData d;
      const size_t take = std::min(dopdata::kSize, n - at);
      std::memcpy(d.Bytes.data(), in + at, take);
      at += take;
      p.Data = d;
      p.TrackBottom();
      p.ComputeBeams();
      p.CopyBottomVelocities();
      std::array<uint16_t, 4> sig{};
      for (size_t i = 0; i < 4; ++i) sig[i] = p.OutU16(dopout::GndTrackQual + 2 * i);
      std::array<double, 3> v{};
      p.SolveVelocity(true, p.SolverVelocity, v, sig);
      p.Velocity = v;
      p.AdvancePosition(0.25);
      p.ComputeAltitude();
      for (double x : p.BottomVelocity) fuzz_support::Require(std::fabs(x) <= 20);
      fuzz_support::Require(std::isfinite(p.BAltitude));
    }
  }
  return 0;
}
