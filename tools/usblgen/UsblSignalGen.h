#pragma once
// Fixture generator for acoustic positioning: four-channel hydrophone
// records of one chirp ping arriving from a given direction, and channel-0
// records of acoustic modem messages. Written from the signal formulas
// alone (chirp phase, plane-wave delays across the array, chirp-per-bit
// modem), apart from the processing code it feeds, so that tests compare
// that code with an independent truth.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace usblgen {

struct TChirp {
  double F1 = 20000;    // Hz, start
  double F2 = 24000;    // Hz, end
  double Length = 0.05; // s
};

// One ping on the four hydrophones (0 at the origin, 1..3 at the ends of
// the three baselines).
struct TPingSpec {
  double SampleRate = 100000;
  int SampleCount = 10000;
  TChirp Chirp;
  // Direction of the source as cosines of its angles to baselines 1, 2, 3.
  std::array<double, 3> Cosines{0, 0, 1};
  std::array<double, 3> BaselineLength{0.03, 0.03, 0.03}; // m
  double ArraySoundVelocity = 1605;                       // m/s, across the array
  // Sample (fractional) at which the pulse starts on hydrophone 0.
  double Arrival = 3000;
  double Amplitude = 0.5; // of full scale
  double NoiseRms = 0;    // of full scale, white Gaussian
  uint32_t Seed = 1;
};

// Raw 16-bit samples, four channels per sample, channel 0 first.
using TRawRecord = std::vector<std::array<int16_t, 4>>;

TRawRecord MakePing(const TPingSpec &spec);
// The samples as the head node hands them on: value / 32768.
std::vector<std::array<double, 4>> ToReals(const TRawRecord &raw);

// Direction cosines of a source seen along the unit vector (x, y, z) of the
// baseline frame (x along baseline 2, y along 3, z along 1).
std::array<double, 3> CosinesOfDirection(double x, double y, double z);

// Start sample of a pulse that travelled `range` metres in water at c, for
// a record whose travel times count back from refIndex: one way, or two
// way through a transponder with the given turn-around (s).
double ArrivalForRange(double range, double c, double rate, int refIndex, bool twoWay, double turnAround = 0.00267);

// The first-arrival sample that a clipped-replica matched filter with the
// threshold factor finds on the noise-free ping: the first lag at which the
// hard-limited chirp, delayed as the band-pass filter of bandPassLength
// taps delays it, correlates with the clipped replica above factor * N on
// any channel.
int ExpectedFirstArrival(const TPingSpec &spec, int bandPassLength, double thresholdFactor);

// The oscilloscope receiver's array: its chirp (20-24 kHz, 50 ms), three
// 0.033 m baselines, water of 1485 m/s, a pulse that starts 1.5 ms after
// the travel time; recorded with noise 26 dB below the chirp (the
// receiver's threshold then stands above the replica's sidelobes). The
// spec of a ping of n samples at rate Hz, its direction and start still to
// be set.
TPingSpec ScopePing(int n, double rate);
// Direction cosines of a unit at (x starboard, y forward, z up) in the
// receiver's own frame, the frame of its fixes: the array's baselines stand
// at equal angles about its downward axis, turned from that frame by
// Ry(-b) * Rx(pi / 4) with b = atan(sin(pi / 4)).
std::array<double, 3> ScopeCosines(const std::array<double, 3> &unit);
// The four channels as the oscilloscope gives them: unsigned, 32768 the zero.
std::array<std::vector<uint16_t>, 4> ScopeChannels(const TRawRecord &raw);
// One ping of a unit at that place in the receiver's frame, as the
// oscilloscope records it: n samples at rate Hz.
std::array<std::vector<uint16_t>, 4> ScopeRecord(const std::array<double, 3> &unit, int n, double rate,
                                                 uint32_t seed = 1);

// Acoustic modem message: two synchronisation chirps, then one chirp per
// bit (up-chirp F1 -> F2 for 1, down-chirp F2 -> F1 for 0), least
// significant bit of each byte first.
struct TModemSpec {
  double SampleRate = 100000;
  int SampleCount = 92500;
  TChirp Chirp{20000, 24000, 0.025};
  int Start = 5000; // first sample of the first synchronisation chirp
  double Amplitude = 0.5;
  double NoiseRms = 0;
  uint32_t Seed = 1;
};

std::vector<int> BitsOfText(const std::string &text);
std::vector<double> MakeModemRecord(const TModemSpec &spec, const std::vector<int> &bits);

} // namespace usblgen
