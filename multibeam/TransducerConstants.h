// The transducer constants of a multibeam head type: clocks and sample rate,
// element spacing, aperture, the memory terms that size the beamforming
// coefficients, the flash layout of the modifier sets and the speed-of-sound
// range they cover.
#pragma once

#include <cstdint>

namespace talmira {

struct TransducerConstants {
  static constexpr double kClock = 125e6;
  static constexpr int kBeams = 256;
  static constexpr int kRxNumChans = 96;

  double Divisor = 2.4;
  double RxIES = 0.0011; // metres between receive elements
  double Aperture = 120; // degrees
  int Lanes = 2;
  int WidthExponent = 20;
  uint32_t SectionSize = 1u << 21; // 0: no flash sections
  uint32_t FirstFlashAddress = 1u << 23;
  // Yub-class types give their speed range directly.
  bool FixedSpeedRange = false;

  double SamplingClock() const { return kClock / Divisor; }
  double SecondClock() const { return SamplingClock() / 18.0; }
  double Frequency() const { return SecondClock() / 4.0; }
  // The sample rate.
  double ModFrequency() const { return Frequency() / 8.0; }
  double Wavelength1500() const { return 1500.0 / Frequency(); }
  // Coefficient memory in bytes: 32 x lanes / 8 x 2^width.
  double Memory() const { return 32.0 * Lanes / 8.0 * double(uint64_t(1) << WidthExponent); }
  // One zone's coefficients: beams x channels x 4 bytes.
  static constexpr uint32_t ZoneBytes() { return uint32_t(kBeams) * kRxNumChans * 4; }
  // Zones the memory holds (21 for width exponent 20).
  int ZoneCount() const { return int(Memory() / 4.0 / ZoneBytes()); }
  // Bytes of one speed of sound's flash image with this many zones.
  static uint32_t FlashImageLength(int zones) { return (uint32_t(zones) * kBeams + 1) * kRxNumChans * 4; }
  // Speed-of-sound steps of 3.2 m/s that the flash holds.
  int SpeedSteps() const;
  double MinimumSpeed() const;
  double MaximumSpeed() const;
  // Angle of the outermost beams either side, radians, from the aperture
  // rounded to whole degrees.
  double HalfAperture() const;

  // The constants of a head type; other types leave them as they are.
  static bool ForHeadType(int headType, TransducerConstants &inOut);
};

} // namespace talmira
