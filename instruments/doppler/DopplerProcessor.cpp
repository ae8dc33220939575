/*
 * Turns the clock counts of a four-beam ping into beam velocities, a bottom track, a solved
 * velocity, an altitude and a position. The ping is placed in Data, and TrackBottom has to run
 * before ComputeBeams: it may replace a beam's bottom counts with smoothed or earlier ones, and it
 * sets the Weight from which the bottom quality is derived. AdvancePosition integrates Velocity,
 * which no method here fills, so the caller stores the solver's result there. Previous,
 * PrevOffset, Filtered and Hold carry the tracker from one ping to the next.
 */
#include "instruments/doppler/DopplerProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "navbase/AxisRotation.h"
#include "navbase/MatrixInverse.h"

#include <cmath>
#include <limits>

template <class T> T TDopplerParamBlock::Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
template <class T> void TDopplerParamBlock::Set(size_t offset, T value) {
  StoreLE(MutableByteSpan(Bytes), offset, value);
}
template <class T> T TDopplerData::Get(size_t offset) const { return GetLE<T>(ByteSpan(Bytes), offset); }
template <class T> void TDopplerData::Set(size_t offset, T value) { StoreLE(MutableByteSpan(Bytes), offset, value); }

// The templates are defined here and not in the header, so other sources can use just the types
// instantiated below; a new one, such as an int16_t Get on TDopplerData, needs its own line or the
// link fails.
template uint8_t TDopplerParamBlock::Get<uint8_t>(size_t) const;
template uint16_t TDopplerParamBlock::Get<uint16_t>(size_t) const;
template int16_t TDopplerParamBlock::Get<int16_t>(size_t) const;
template uint32_t TDopplerParamBlock::Get<uint32_t>(size_t) const;
template void TDopplerParamBlock::Set<uint8_t>(size_t, uint8_t);
template void TDopplerParamBlock::Set<uint16_t>(size_t, uint16_t);
template void TDopplerParamBlock::Set<int16_t>(size_t, int16_t);
template void TDopplerParamBlock::Set<uint32_t>(size_t, uint32_t);
template uint8_t TDopplerData::Get<uint8_t>(size_t) const;
template uint16_t TDopplerData::Get<uint16_t>(size_t) const;
template uint32_t TDopplerData::Get<uint32_t>(size_t) const;
template void TDopplerData::Set<uint8_t>(size_t, uint8_t);
template void TDopplerData::Set<uint16_t>(size_t, uint16_t);
template void TDopplerData::Set<uint32_t>(size_t, uint32_t);

namespace {

// Angles are held in hundredths of a degree: 4500 is 45 degrees, or 0.785 radians.
constexpr double kDopplerDegToRad = 0.01 * M_PI / 180.0;
constexpr std::array<int16_t, 4> kBuiltInAzimuths = {13500, 4500, -4500, -13500};
constexpr std::array<int16_t, 4> kBuiltInDeclinations = {-4500, -4500, -4500, -4500};

} // namespace

TDopplerParamBlock TDopplerParamBlock::Defaults() {
  using namespace dopparam;
  TDopplerParamBlock b;
  b.Set<uint8_t>(HeadType, 8);
  b.Set<uint32_t>(TxFreq, 1000000);
  b.Set<uint32_t>(TxFreq2, 1000000);
  b.Set<uint32_t>(RxFilterLen, 400);
  b.Set<uint16_t>(AlphaShading, 10000);
  b.Set<uint16_t>(TvgSlope, 120);
  b.Set<uint8_t>(21, 1);
  b.Set<uint8_t>(RssiZero, 120);
  b.Set<uint8_t>(DetThreshold, 20);
  b.Set<uint16_t>(DetWidth, 100);
  b.Set<uint32_t>(StartFreq, 1000000);
  b.Set<uint32_t>(TxFreq4, 1000000);
  b.Set<uint32_t>(TxPulse, 1000);
  b.Set<uint8_t>(DutyCycle, 5);
  b.Set<uint8_t>(43, 255);
  b.Set<uint8_t>(RxGain, 0);
  const int16_t az[4] = {-4500, 4500, 13500, -13500};
  for (int i = 0; i < 4; ++i) {
    b.Set<int16_t>(Azimuths + 2 * size_t(i), az[i]);
    b.Set<int16_t>(Declinations + 2 * size_t(i), -4500);
  }
  b.Set<uint16_t>(Lockout, 1000);
  b.Set<uint16_t>(DetBandwidth, 10);
  b.Set<uint16_t>(BottomDelay, 50);
  b.Set<uint16_t>(AcqTime, 400);
  b.Set<uint16_t>(PingInterval, 10);
  b.Set<uint16_t>(ScanTime, 20);
  b.Set<uint16_t>(OutputSample, 50);
  b.Set<uint8_t>(AuxRate, 10);
  b.Set<uint8_t>(Flags, 15);
  // In millimetres per second, so 1500 m/s; the divisors 2e9, 2000 and 20000000 further down rely
  // on this unit.
  b.Set<uint32_t>(SoundSpeed, 1500000);
  b.Set<uint32_t>(MasterClock, 100000000);
  return b;
}

TDopplerProcessor::TDopplerProcessor() {
  params_ = TDopplerParamBlock::Defaults();
  // Half the sound speed, because the echo travels out and back: 1500000 / 2e9 gives 0.00075 m of
  // range for each microsecond.
  MetresPerMicrosecond = params_.Get<uint32_t>(dopparam::SoundSpeed) / 2e9;
  // The directions start from the built-in tables; SetParameters replaces them with those of its
  // block.
  SetBeamAngles(kBuiltInAzimuths, kBuiltInDeclinations);
  SetMounting(0, 0, 0);
}

void TDopplerProcessor::SetParameters(const TDopplerParamBlock &block) {
  using namespace dopparam;
  params_ = block;
  std::array<int16_t, 4> az{}, decl{};
  for (int i = 0; i < kBeams; ++i) {
    az[size_t(i)] = block.Azimuth(i);
    decl[size_t(i)] = block.Declination(i);
  }
  SetBeamAngles(az, decl);
  MetresPerMicrosecond = block.Get<uint32_t>(SoundSpeed) / 2e9;
  // With the default block, CountScale becomes 400 x 1000000 / 1000000 = 400 cycles and
  // CountOffset 100 x 400 = 40000 clock counts, the time those cycles take without a Doppler
  // shift. TrackBottom measures deviations against this pair, so the two belong together. A zero
  // clock leaves both at their former values.
  const uint32_t clock = block.Get<uint32_t>(MasterClock);
  const uint32_t acq = block.Get<uint16_t>(AcqTime);
  // The product is taken in 64 bits: a long acquisition at a high frequency
  // would wrap in 32.
  if (clock / 100 != 0) CountScale = uint32_t(uint64_t(acq) * block.Get<uint32_t>(TxFreq) / (clock / 100));
  if (clock != 0) CountOffset = (clock / 1000000) * acq;
}

void TDopplerProcessor::SetBeamAngles(const std::array<int16_t, 4> &azimuths,
                                      const std::array<int16_t, 4> &declinations) {
  for (size_t i = 0; i < 4; ++i) {
    const double a = azimuths[i] * kDopplerDegToRad, d = declinations[i] * kDopplerDegToRad;
    declinationRad_[i] = d;
    beam_[i] = AxisRotationY(-d) * AxisRotationX(0) * AxisRotationZ(-a);
  }
}

void TDopplerProcessor::SetMounting(double a, double b, double c) {
  mounting_ = AxisRotationY(-b) * AxisRotationX(-c) * AxisRotationZ(-a);
}

Eigen::Vector3d TDopplerProcessor::BeamDirection(int beam) const {
  // The first row of the product is the beam's direction in the solver's frame. It is formed anew
  // on each call, so changed beam angles or mounting take effect at once.
  const Eigen::Matrix3d r = beam_[size_t(beam)] * mounting_;
  return r.row(0).transpose();
}

double TDopplerProcessor::CountFrequency(uint32_t sum, uint32_t valid, uint32_t total) const {
  // The clock is divided by the mean count per valid cycle: 40000 counts over 400 cycles is 100,
  // and 100 MHz / 100 is 1 MHz. Unusable counts answer StartFreq, which FrequencyVelocity turns
  // into zero speed.
  if (valid > 0 && sum > 0 && total >= valid)
    return double(params_.Get<uint32_t>(dopparam::MasterClock)) / (double(sum) / double(valid));
  return double(params_.Get<uint32_t>(dopparam::StartFreq));
}

double TDopplerProcessor::FrequencyVelocity(double f) const {
  const double f0 = params_.Get<uint32_t>(dopparam::StartFreq);
  if (f0 == 0) return 0;
  // The shift is two-way, hence half the sound speed, and 2000 also takes mm/s to m/s: 1001000 Hz
  // against 1000000 gives 0.001 x 750 = 0.75 m/s. A speed beyond the limit becomes 0 and is not
  // clamped to it.
  const double v = (f - f0) / f0 * params_.Get<uint32_t>(dopparam::SoundSpeed) / 2000.0;
  return std::fabs(v) > kMaxBeamVelocity ? 0 : v;
}

uint16_t TDopplerProcessor::OutU16(size_t offset) const { return GetLE<uint16_t>(ByteSpan(Output), offset); }
void TDopplerProcessor::SetOut16(size_t offset, uint16_t v) { StoreLE(MutableByteSpan(Output), offset, v); }

void TDopplerProcessor::ComputeBeams() {
  using namespace dopdata;
  const double c = params_.Get<uint32_t>(dopparam::SoundSpeed);
  for (int b = 0; b < kBeams; ++b) {
    const size_t i = size_t(b);
    const uint32_t bs = Data.Beam(BottomSum, b), bv = Data.Beam(BottomValid, b), bt = Data.Beam(BottomTotal, b);
    BottomVelocity[i] = FrequencyVelocity(CountFrequency(bs, bv, bt));
    // Stored in mm/s. The 20 m/s limit keeps the value within 20000, so it fits the signed 16-bit
    // word.
    SetOut16(dopout::GndTrackVel + 2 * i, uint16_t(int16_t(Round(BottomVelocity[i] * 1000))));
    BottomQuality[i] = Weight[i] > 0 ? 1.0 / Weight[i] : 10000.0;
    // The word grows as the weight falls: weight 1 gives 9, weight 0.25 gives 37, and a beam
    // without weight reaches the cap of 32767.
    SetOut16(dopout::GndTrackQual + 2 * i, uint16_t(std::min<int64_t>(Round(9.25 * BottomQuality[i]), 32767)));

    const uint32_t ws = Data.Beam(WaterSum, b), wv = Data.Beam(WaterValid, b), wt = Data.Beam(WaterTotal, b);
    WaterVelocity[i] = FrequencyVelocity(CountFrequency(ws, wv, wt));
    SetOut16(dopout::WaterTrackVel + 2 * i, uint16_t(int16_t(Round(WaterVelocity[i] * 1000))));
    // Each missing cycle adds 0.5: with four missing the quality is 3.0 and the output word 9.25 /
    // 3 rounds to 3. A beam without counts gets 10000, which makes the word 0.
    if (!(wv > 0 && ws > 0 && wt >= wv))
      WaterQuality[i] = 10000;
    else
      WaterQuality[i] = wt == wv ? 1.0 : 1.0 + 0.5 * double(wt - wv);
    const int64_t wq = Round(9.25 / WaterQuality[i]);
    SetOut16(dopout::WaterTrackQual + 2 * i, uint16_t(wq > 32767 ? 0 : wq));

    // Microseconds times mm/s, halved for the two-way path and taken to centimetres: 20000 at 1500
    // m/s gives 1500 cm. Distances the signed word cannot hold are sent as 0.
    const int64_t cm = Round(double(Data.Beam(DetectTime, b)) * c / 20000000.0);
    SetOut16(dopout::DistanceCm + 2 * i, uint16_t(std::llabs(cm) > 32767 ? 0 : cm));
  }
  Output[dopout::MsgTimeLow] = uint8_t(Data.MsgTime() & 0xFF);
}

void TDopplerProcessor::CopyBottomVelocities() { SolverVelocity = BottomVelocity; }

// PrevOffset and the counts in Data are left alone; callers deal with those themselves.
void TDopplerProcessor::ClearTrack(int beam) {
  const size_t i = size_t(beam);
  Hold[i] = 0;
  Weight[i] = 0;
  Filtered[i] = 0;
  Offset[i] = 0;
}

void TDopplerProcessor::TrackBottom() {
  using namespace dopdata;
  const uint64_t k1 = CountScale, k2 = CountOffset;
  for (int b = 0; b < kBeams; ++b) {
    const size_t i = size_t(b);
    const uint32_t sum = Data.Beam(BottomSum, b), valid = Data.Beam(BottomValid, b), total = Data.Beam(BottomTotal, b);
    if (sum > 0 && valid > 0) {
      // 64-bit: sum x K1 passes 2^32 for echoes beyond about 4 ms at 1 MHz.
      Offset[i] = int64_t(uint64_t(sum) * k1 / valid) - int64_t(k2);
      // The deviation is the clock count scaled to CountScale cycles, less the unshifted count.
      // The jump is taken from the offset kept for the previous ping, which may itself be a
      // smoothed one.
      Jump[i] = Offset[i] - PrevOffset[i];
      const bool inGate = std::llabs(Jump[i]) <= TrackGate;
      const bool complete = valid == total;
      // An incomplete ping restarts the count and leaves it at 1 at most, so incomplete pings
      // alone never reach the limit that drops the track.
      if (!complete) Hold[i] = 0;
      // Both factors are 1 for a perfect ping. A jump of 5 counts halves the first and five
      // missing cycles halve the second, so the weight is 0.25 and the filter moves a quarter of
      // the way to the new offset.
      Closeness[i] = 1.0 / (1.0 + 0.2 * double(std::llabs(Jump[i])));
      Completeness[i] = 1.0 / (1.0 + 0.2 * std::fabs(double(total) - double(valid)));
      Weight[i] = Closeness[i] * Completeness[i];
      Filtered[i] += (double(Offset[i]) - Filtered[i]) * Weight[i];
      if (inGate && complete) {
        Hold[i] = 0;
      } else if (Hold[i] > 3) {
        // Four pings in a row can be held; the fifth clears the track, so a lasting change is not
        // smoothed away for good.
        ClearTrack(b);
      } else {
        ++Hold[i];
        if (Previous.Beam(BottomSum, b) > 0 && Previous.Beam(BottomValid, b) > 0) {
          // The ping is replaced by the filtered offset, written back as counts so that
          // ComputeBeams needs no special case: an offset of 20 gives 40020 counts over 400
          // cycles, about -0.37 m/s.
          Offset[i] = Round(Filtered[i]);
          int64_t h = Offset[i] + int64_t(k2);
          if (h < 0) h = int64_t(k2);
          Data.SetBeam(BottomSum, b, uint32_t(std::min<int64_t>(std::llabs(h), std::numeric_limits<uint32_t>::max())));
          Data.SetBeam(BottomValid, b, uint32_t(k1));
          Data.SetBeam(BottomTotal, b, uint32_t(k1));
        } else {
          ClearTrack(b);
        }
      }
      // Taken after a possible replacement, so the next jump is measured from the value in use,
      // not from the rejected one.
      PrevOffset[i] = Offset[i];
    } else if (Hold[i] > 3) {
      // A beam without echo for too long is dropped: its counts become zero, and ComputeBeams then
      // reports zero speed.
      ClearTrack(b);
      for (size_t f : {BottomSum, BottomValid, BottomTotal}) Data.SetBeam(f, b, 0);
      Weight[i] = 0;
    } else {
      ++Hold[i];
      const uint32_t pv = Previous.Beam(BottomValid, b);
      // Just a complete earlier measurement is repeated, with zero weight so that its quality
      // shows it as not measured in this ping.
      if (pv > 0 && pv == Previous.Beam(BottomTotal, b)) {
        for (size_t f : {BottomSum, BottomValid, BottomTotal}) Data.SetBeam(f, b, Previous.Beam(f, b));
        Weight[i] = 0;
      }
    }
  }
  // Copied after the replacements, so repeated counts can themselves be repeated in the next ping.
  Previous = Data;
}

bool TDopplerProcessor::SolveVelocity(bool weighted, const std::array<double, 4> &velocities,
                                      std::array<double, 3> &out, const std::array<uint16_t, 4> &sigmas) {
  out = {0, 0, 0};
  Eigen::MatrixXd a(4, 3), w = Eigen::MatrixXd::Zero(4, 4);
  Eigen::VectorXd bv(4);
  for (int i = 0; i < kBeams; ++i) {
    // Sigmas are in thousandths: 100 becomes 0.1 and a weight of 100. With weighting on, each must
    // be above zero, since the weight is its inverse square.
    const double s = sigmas[size_t(i)] * 0.001;
    w(i, i) = weighted ? 1.0 / (s * s) : 1.0;
    a.row(i) = BeamDirection(i).transpose();
    bv(i) = velocities[size_t(i)];
  }
  const Eigen::MatrixXd at = a.transpose();
  const Eigen::MatrixXd atw = at * w;
  Eigen::MatrixXd inv = atw * a;
  // The normal matrix is inverted in place; on failure out keeps the zeros set at the start. At
  // least three independent beam directions are needed.
  if (!InvertMatrix(inv)) return false;
  const Eigen::VectorXd v = inv * at * w * bv;
  out = {v(0), v(1), v(2)};
  return true;
}

void TDopplerProcessor::ComputeAltitude() {
  BAltitude = 0;
  double sum = 0;
  int n = 0;
  for (int b = 0; b < kBeams; ++b) {
    const size_t i = size_t(b);
    BRanges[i] = Data.Beam(dopdata::DetectTime, b) * MetresPerMicrosecond;
    // Each beam's own declination: a tilted beam's slant range is longer
    // than the height it measures.
    BSinTilt[i] = std::sin(declinationRad_[i]);
    // Just beams pointing down with a detected echo enter the mean: 20000 microseconds give 15 m,
    // and at -45 degrees a height of 10.6 m. With no such beam the altitude stays 0.
    if (BSinTilt[i] < 0 && BRanges[i] > 0) {
      BAltitudes[i] = std::fabs(BSinTilt[i]) * BRanges[i];
      sum += BAltitudes[i];
      ++n;
    } else {
      BAltitudes[i] = 0;
    }
  }
  if (n > 0) BAltitude = sum / n;
}

double TDopplerProcessor::AdvancePosition(double dt) {
  const double dx = Velocity[0] * dt, dy = Velocity[1] * dt;
  Position[0] += dx;
  Position[1] += dy;
  Position[2] += Velocity[2] * dt;
  return std::sqrt(dx * dx + dy * dy);
}

// The tracker and Velocity are kept, so the next AdvancePosition moves on from zero with whatever
// Velocity then holds.
void TDopplerProcessor::ResetPosition(bool flag) {
  if (!flag) return;
  Position = {0, 0, 0};
  BottomVelocity = {};
  SolverVelocity = {};
}
