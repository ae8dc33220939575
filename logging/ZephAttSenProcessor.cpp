/*
 * Turns raw sensor packets into roll, pitch and heading, and derives the offsets and scales this
 * needs from min/max tables. ProcessHexPacket decodes a text line and hands it to ProcessPacket,
 * which finds the tilt from the accelerometers, then the magnetic heading for that tilt, and
 * smooths both. With calibrated output on, it also integrates the gyro rates and pulls the filter
 * states towards those measured angles. The order of steps matters: a heading needs the tilt, and
 * the filtered heading needs the new roll and pitch states. Changed channel ranges affect the
 * angles only after ApplyCalibration.
 */
#include "logging/ZephAttSenProcessor.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// One turn added or taken off, once.
double WrapPi(double x) {
  // One turn is enough only for inputs within three pi of zero, such as the difference of two
  // wrapped angles: 3.5 becomes about -2.78.
  if (x < -Pi) return x + TwoPi;
  if (x > Pi) return x - TwoPi;
  return x;
}

double WrapTwoPi(double x) {
  if (x < 0) return x + TwoPi;
  if (x > TwoPi) return x - TwoPi;
  return x;
}

// Keeps std::asin inside its domain: beyond 1 it gives NaN, which the running averages would then
// carry for good.
double Clamp1(double x) { return x < -1 ? -1 : (x > 1 ? 1 : x); }

// A roll angle seen from the other side up.
double Reflect(double x) { return x >= 0 ? Pi - x : -(x + Pi); }

// An index outside the tables is pulled to the nearest end, so a range of 12 to 15 still touches
// channel 11.
int ClampChannel(int c) { return std::clamp(c, 0, 11); }

} // namespace

TZephAttSenProcessor::TZephAttSenProcessor() { ResetFilter(); }

void TZephAttSenProcessor::ResetFilter() {
  CalibratedOutput = false;
  Time = PreviousTime = 0;
  Dt = 0;
  Running = WasUpsideDown = Flipped = false;
  for (TZephAttFilter *f : {&RollFilter, &PitchFilter, &HeadingFilter}) {
    f->Input = f->Rate = f->State = f->PrevState = 0;
    f->Gain = 0.05;
  }
  AngleSmoothing = 0.3;
  // ProcessPacket tests for a count above 0 before it increments, so six packets (-5 to 0) only
  // settle and the seventh is the first to run the filters.
  SettleCount = -5;
}

bool TZephAttSenProcessor::LoadCalibrationFile(const std::string &fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  TZephAttCalRecord rec{};
  in.read(reinterpret_cast<char *>(rec.data()), std::streamsize(rec.size()));
  if (size_t(in.gcount()) != rec.size()) return false;
  SetCalibration(rec);
  CalibrationLoaded = true;
  return true;
}

bool TZephAttSenProcessor::SetCalibration(const TZephAttCalRecord &record) {
  CalRecord = record;
  const ByteSpan r(record);
  for (size_t i = 0; i < 12; ++i) {
    ChannelMin[i] = GetLE<int16_t>(r, zephcal::ChannelMin + 2 * i);
    ChannelMax[i] = GetLE<int16_t>(r, zephcal::ChannelMax + 2 * i);
    CompCoeff[i] = int8_t(record[zephcal::CompCoeff + i]);
  }
  // These scales last only until ApplyCalibration below, which computes all nine afresh from the
  // channel ranges.
  for (size_t i = 0; i < 9; ++i) AxisScale[i] = GetLE<float>(r, zephcal::AxisScale + 4 * i);
  Channel9Scale = GetLE<double>(r, zephcal::Channel9Scale);
  MagXMin = GetLE<int16_t>(r, zephcal::MagXMin);
  MagYMin = GetLE<int16_t>(r, zephcal::MagYMin);
  MagXMax = GetLE<int16_t>(r, zephcal::MagXMax);
  MagYMax = GetLE<int16_t>(r, zephcal::MagYMax);
  // Four bytes from the X minimum on take in the Y minimum too: X lands in the low half of the
  // word, Y in the high half.
  RecMagWord1 = GetLE<uint32_t>(r, zephcal::MagXMin);
  RecMagWord2 = GetLE<uint32_t>(r, zephcal::MagXMax);
  ApplyCalibration();
  // Taken from the record itself, because ApplyCalibration has just set AxisScale[6] to 1.
  CalibratedOutput = AllowCalibratedOutput && GetLE<float>(r, zephcal::GyroScale) != 0;
  return CalibratedOutput;
}

void TZephAttSenProcessor::ApplyCalibration() {
  for (int i = 0; i < 9; ++i) {
    const int lo = ChannelMin[i], hi = ChannelMax[i];
    const int span = std::abs(hi - lo);
    if (i < 3) {
      AxisOffset[i] = int16_t((lo + hi) / 2);
      // Maps the range onto -1..1: -1000 to 3000 gives offset 1000 and scale 0.0005, so a reading
      // of 3000 becomes 1. An empty range would divide by zero and gets scale 1.
      AxisScale[i] = span == 0 ? 1.0f : float(2.0 / span);
    } else if (i < 6) {
      AxisOffset[i] = int16_t((lo + hi) / 2);
      AxisScale[i] = span == 0 ? 1.0f : float(49.2471 / (span / 2.0));
    } else {
      // The minimum entry itself serves as the offset here, and ProcessPacket adds it to the
      // count, whereas it takes the difference for channels 0-5.
      AxisOffset[i] = int16_t(lo);
      AxisScale[i] = 1.0f;
    }
  }
  // Hard- and soft-iron correction: stretch the narrower horizontal axis
  // to the wider one and centre both.
  int xMin = MagXMin, xMax = MagXMax, yMin = MagYMin, yMax = MagYMax;
  // An inverted mounting negates MagY, so its range has to be mirrored as well: -300..500 becomes
  // -500..300. The int copies leave the stored extremes as they are and can hold the negative of
  // -32768.
  if (CalRecord[zephcal::Inverted] != 0) {
    const int lo = yMin;
    yMin = -yMax;
    yMax = -lo;
  }
  const double xRange = xMax - xMin, yRange = yMax - yMin;
  // With X 400 wide and Y running from -50 to 150, X keeps scale 1 and Y gets 2. The Y offset is
  // then (100 - 150) * 2 = -100, which puts Y at -200..200, as wide as X. A zero range falls back
  // to 1.
  SoftIronScaleX = float(std::max(xRange > 0 ? yRange / xRange : 1.0, 1.0));
  SoftIronScaleY = float(std::max(yRange > 0 ? xRange / yRange : 1.0, 1.0));
  SoftIronOffsetX = float((xRange / 2 - xMax) * SoftIronScaleX);
  SoftIronOffsetY = float((yRange / 2 - yMax) * SoftIronScaleY);
}

void TZephAttSenProcessor::StartAxisCapture(uint8_t packetType, int first, int last) {
  for (int i = ClampChannel(first); i <= ClampChannel(last); ++i) {
    // Starting from reversed limits makes the first matching packet set both ends.
    ChannelMin[i] = std::numeric_limits<int16_t>::max();
    ChannelMax[i] = std::numeric_limits<int16_t>::min();
  }
  CaptureType = packetType;
}

void TZephAttSenProcessor::CaptureAxisRange(const TZephAttPacket &packet, int first, int last) {
  if (packet.Type != CaptureType) return;
  for (int i = ClampChannel(first); i <= ClampChannel(last); ++i) {
    ChannelMin[i] = std::min(ChannelMin[i], packet.Channel[i]);
    ChannelMax[i] = std::max(ChannelMax[i], packet.Channel[i]);
  }
}

void TZephAttSenProcessor::StartMagCapture() {
  MagXMin = MagYMin = std::numeric_limits<int16_t>::max();
  MagXMax = MagYMax = std::numeric_limits<int16_t>::min();
  // The capture widens from an empty range, not from whatever the last
  // capture left.
  MagCapture = {32767, -32768, 32767, -32768};
  // CaptureType is shared with the axis capture, so starting one kind of capture changes which
  // packets the other accepts.
  CaptureType = 9;
}

void TZephAttSenProcessor::CaptureMagRange(const TZephAttPacket &packet) {
  if (packet.Type != CaptureType) return;
  const int x = packet.Channel[3], y = packet.Channel[4];
  MagCapture[0] = std::min(MagCapture[0], x);
  MagCapture[1] = std::max(MagCapture[1], x);
  MagCapture[2] = std::min(MagCapture[2], y);
  MagCapture[3] = std::max(MagCapture[3], y);
}

bool TZephAttSenProcessor::ProcessHexPacket(TDateTime time, std::string_view text) {
  // Starting from the last packet matters for the new format, which carries no channels 6, 7, 8 or
  // 11: these keep their earlier values.
  TZephAttPacket p = Packet;
  std::vector<uint8_t> b;
  if (NewHexFormat) {
    // "$ZAS", the hex digits, and a two-character line end.
    if (text.size() < 6 || !HexToBytes(text.substr(4, text.size() - 6), b) || b.size() != 16) return false;
    for (size_t i = 0; i < 6; ++i) p.Channel[i] = GetLE<int16_t>(b, 2 * i);
    p.Channel[9] = GetLE<int16_t>(b, 12);
    p.Channel[10] = GetLE<int16_t>(b, 14);
    p.Type = 1;
    ProcessPacket(p, MountedInverted, CalibrationLoaded, time);
    return true;
  }
  if (!CalibrationLoaded) return false;
  // Three characters of prefix, 48 digits and two of line end make 53. The length test comes first
  // because the unsigned subtraction would wrap on a shorter text.
  if (text.size() < 5 || !HexToBytes(text.substr(3, text.size() - 5), b) || b.size() != 24) return false;
  for (size_t i = 0; i < 12; ++i) p.Channel[i] = GetLE<int16_t>(b, 2 * i);
  p.Type = 1;
  ProcessPacket(p, CalRecord[zephcal::Inverted] != 0, CalibrationLoaded, time);
  return true;
}

void TZephAttSenProcessor::ProcessPacket(const TZephAttPacket &packet, bool inverted, bool rawMagnetometer,
                                         TDateTime time) {
  const TZephAttPacket pk = packet; // the caller may pass Packet itself
  Packet = pk;
  const auto &ch = pk.Channel;
  // HeadingOf reads this flag, so it must be set before the first heading below.
  rawMag_ = rawMagnetometer;

  // 1. Settling: the clock going back starts it again.
  if (PreviousTime > Time) SettleCount = -5;
  PreviousTime = Time;
  Time = time;
  Running = SettleCount > 0;

  // 2. Rates.
  if (Running) Dt = double(Round(std::fabs(Time - PreviousTime) * 86400000.0)) / 1000.0;
  if (CalibratedOutput) {
    RollFilter.Rate = (ch[7] + AxisOffset[7]) * GyroK;
    PitchFilter.Rate = (ch[6] + AxisOffset[6]) * GyroK;
    HeadingFilter.Rate = -(ch[8] + AxisOffset[8]) * GyroK;
    if (inverted) {
      PitchFilter.Rate = -PitchFilter.Rate;
      HeadingFilter.Rate = -HeadingFilter.Rate;
    }
  }
  if (!Running) ++SettleCount;

  // 3. Normalised accelerations.
  AccelY = Clamp1((ch[1] - AxisOffset[1]) * double(AxisScale[1]));
  AccelX = Clamp1((ch[0] - AxisOffset[0]) * double(AxisScale[0]));
  AccelZ = Clamp1((AxisOffset[2] - ch[2]) * double(AxisScale[2]));

  // 4. Raw tilt.
  RawPitch = -std::asin(AccelY);
  UpsideDown = AccelZ < 0;
  if (inverted) UpsideDown = !UpsideDown;
  RawRoll = std::asin(AccelX);
  // asin reaches only a quarter turn either way; the sign of AccelZ selects the other half.
  // Upright mounted and turned over, 0.5 becomes -3.64, which WrapPi brings to 2.64.
  if (inverted)
    RawRoll = UpsideDown ? RawRoll - Pi : -RawRoll;
  else if (UpsideDown)
    RawRoll = -Pi - RawRoll;
  RawRoll = WrapPi(RawRoll);

  // 5. Smoothed tilt.
  SmoothPitch += (RawPitch - SmoothPitch) * AngleSmoothing;
  SmoothRoll += (RawRoll - SmoothRoll) * AngleSmoothing;

  // 6. Roll and pitch filters.
  if (CalibratedOutput) {
    if (Running) {
      // Has to be known before RollPitchStep, which mirrors the roll state on a turn-over.
      Flipped = WasUpsideDown != UpsideDown;
      RollPitchStep();
    } else {
      // While settling, the states follow the raw angles, so that integration begins at a measured
      // tilt and not at zero.
      RollFilter.Input = RollFilter.State = RollFilter.PrevState = RawRoll;
      PitchFilter.Input = PitchFilter.State = PitchFilter.PrevState = RawPitch;
    }
  }

  // 7. Magnetometer.
  if (rawMagnetometer) {
    MagX = ch[3];
    MagY = ch[4];
    MagZ = -double(ch[5]);
  } else {
    MagX = (ch[3] - AxisOffset[3]) * double(AxisScale[3]);
    MagY = (ch[4] - AxisOffset[4]) * double(AxisScale[4]);
    MagZ = (AxisOffset[5] - ch[5]) * double(AxisScale[5]);
  }
  if (inverted) {
    MagY = -MagY;
    MagZ = -MagZ;
  }

  // 8. Raw and smoothed heading, the short way round.
  RawHeading = HeadingOf(RawPitch, RawRoll);
  // From 6.2 towards 0.1 the difference of -6.1 wraps to 0.18; at a smoothing of 0.3 the result is
  // about 6.26, and not a swing back through pi.
  SmoothHeading = WrapTwoPi(SmoothHeading + WrapPi(RawHeading - SmoothHeading) * AngleSmoothing);

  // 9. Heading filter.
  if (CalibratedOutput) {
    if (Running) {
      // Uses the roll and pitch states updated in step 6. The call also overwrites HeadingX and
      // HeadingY, which then belong to the filtered tilt.
      HeadingStep(HeadingOf(PitchFilter.State, RollFilter.State));
      WasUpsideDown = UpsideDown;
      Flipped = false;
    } else {
      const double h = HeadingOf(RawPitch, RawRoll);
      HeadingFilter.Input = HeadingFilter.State = HeadingFilter.PrevState = h;
    }
  }
}

double TZephAttSenProcessor::HeadingOf(double pitch, double roll) {
  const double sp = std::sin(pitch), cp = std::cos(pitch), sr = std::sin(roll), cr = std::cos(roll);
  HeadingX = cp * MagX - sr * MagY * sp + cr * MagZ * sp;
  HeadingY = cr * MagY - sr * MagZ;
  if (rawMag_) {
    HeadingX = HeadingX * SoftIronScaleX + SoftIronOffsetX;
    HeadingY = HeadingY * SoftIronScaleY + SoftIronOffsetY;
  }
  const double x = HeadingX, y = HeadingY;
  // Handled apart because the quotient below would divide by zero. With no field in either
  // direction the heading is 0.
  if (x == 0) {
    if (y < 0) return Pi / 2;
    if (y > 0) return 3 * Pi / 2;
    return 0;
  }
  // atan cannot tell opposite quadrants apart, so the signs choose the branch: x = -1, y = -1
  // gives pi - pi/4, and x = 1, y = 1 gives 2 pi - pi/4.
  if (x < 0) return Pi - std::atan(y / x);
  if (y < 0) return -std::atan(y / x);
  if (y > 0) return TwoPi - std::atan(y / x);
  return 0;
}

void TZephAttSenProcessor::RollPitchStep() {
  // Roll.
  TZephAttFilter &r = RollFilter;
  // Both states jump to the mirrored angle at once, 0.2 to about 2.94; otherwise the small gain
  // would have to drag them there over many packets.
  if (Flipped) {
    r.PrevState = Reflect(r.PrevState);
    r.State = Reflect(r.State);
  }
  r.Error = WrapPi(SmoothRoll - r.PrevState);
  // The gyro supplies the fast part and the error a slow pull: rate 0.1 over 0.1 s adds 0.01, and
  // an error of 0.2 at gain 0.05 adds another 0.01.
  r.State = WrapPi(r.State + r.Rate * Dt + r.Error * r.Gain);
  if (r.State < -Pi || r.State > Pi) r.State = 0;
  r.Input = SmoothRoll;
  r.PrevState = r.State;

  // Pitch, folded into -pi/2..pi/2.
  TZephAttFilter &p = PitchFilter;
  p.Error = WrapPi(SmoothPitch - p.PrevState);
  // Past the vertical, pitch runs back: a sum of 1.6 folds to about 1.54. The rate changes sign
  // while upside down to match.
  const double rate = UpsideDown ? -p.Rate : p.Rate;
  double s = p.State + rate * Dt + p.Error * p.Gain;
  if (s > Pi / 2)
    s = Pi - s;
  else if (s < -Pi / 2)
    s = -(s + Pi);
  if (s < -Pi / 2 || s > Pi / 2) s = 0;
  p.State = s;
  p.Input = SmoothPitch;
  p.PrevState = s;
}

void TZephAttSenProcessor::HeadingStep(double x) {
  TZephAttFilter &h = HeadingFilter;
  const double ps = PitchFilter.State, rs = RollFilter.State;
  const double a = -std::sin(ps);
  const double b = std::sin(h.State) * std::cos(ps);
  const double c = std::cos(ps) * std::cos(rs);
  // The turn rate about the vertical from the gyro that sees most of it.
  // A zero divisor (all three terms zero) gives no rate rather than an
  // infinite one that would poison the state for good.
  double rate;
  // Dividing by the largest term keeps the quotient from blowing up. At zero pitch and roll c is
  // 1, and the heading gyro's rate is taken as it is.
  if (std::fabs(a) > std::fabs(b) && std::fabs(a) > std::fabs(c))
    rate = RollFilter.Rate / a;
  else if (std::fabs(b) > std::fabs(c))
    rate = PitchFilter.Rate / b;
  else
    rate = c != 0 ? h.Rate / c : 0;
  h.Input = x;
  h.Error = WrapPi(x - h.PrevState);
  h.State = WrapTwoPi(h.State + Dt * rate + h.Error * h.Gain);
  h.PrevState = h.State;
}

void TZephAttSenProcessor::SmoothChannels(int first, int last, double weight) {
  // Works on the last packet stored. A weight of 1 takes over the new value, 0 leaves the average
  // alone.
  for (int i = ClampChannel(first); i <= ClampChannel(last); ++i)
    ChannelAverage[i] += (Packet.Channel[i] - ChannelAverage[i]) * weight;
}

void TZephAttSenProcessor::CompensateChannels(bool on) {
  const int reference = CompCoeff[11];
  const int ch11 = Packet.Channel[11];
  for (size_t i = 0; i < 12; ++i) {
    const int raw = Packet.Channel[i];
    if (on && CompCoeff[i] != 0) {
      // With reference 20, channel 11 at 10 and coefficient 50, the correction is 10 * 50 / 100 =
      // 5 counts. Packet stays untouched, so repeated calls do not add up.
      const int64_t v = Round(raw + double(Round((reference - ch11) * double(CompCoeff[i]) / 100.0)));
      // Limited before narrowing, as a sum past 32767 would otherwise turn negative.
      Compensated[i] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
    } else {
      Compensated[i] = int16_t(raw);
    }
  }
}
