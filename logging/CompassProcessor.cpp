/*
 * Decodes one text line or binary frame at a time into a shared compass record, choosing the
 * decoder by the first characters, the punctuation and the length. Each decoder writes the members
 * it finds and raises their present bits, so a reader must test the bits before using a value.
 * Without the clear argument, bits and values of earlier lines stay and later ones add to them.
 * Hexadecimal packets pass through the attitude sensor object, which must have been created before
 * they arrive, and its angles are then copied into the record.
 */
#include "logging/CompassProcessor.h"

#include "core/base/Arith.h"
#include "core/globals/ConGlobals.h"
#include "core/base/Nmea.h"
#include "core/base/SysDefs.h"
#include "core/base/Text.h"
#include "logging/SensorFields.h"
#include "logging/SensorForms.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double RadToDeg = 57.295779513082320877;

// A field taken only when it is a number other than the sentinel (a field
// that is not a number counts as the sentinel).
bool NumberUnless(const std::string &field, double sentinel, double &out) {
  // On failure the output keeps its old value, so callers can pass a variable that already holds
  // something.
  double v;
  if (!sensor_fields::TryNumberField(field, v) || v == sentinel) return false;
  out = v;
  return true;
}

// The checksum of a checked vendor sentence: the field holds "*" at
// position star (0-based) and the line's checksum in the two characters
// after it.
bool ChecksumFieldMatches(const std::string &line, const std::string &field, size_t star) {
  // The length test comes first so that the star and both checksum characters are inside the
  // field.
  if (field.size() < star + 3 || field[star] != '*') return false;
  return field.compare(star + 1, 2, NmeaLineChecksum(line)) == 0;
}

// NaN fails both comparisons and so counts as out of range.
bool InDegreeRange(double v) { return v >= -360 && v <= 360; }

} // namespace

void TCompassProcessor::ProcessString(const std::string &text, bool clear, TDateTime time) {
  // Only the bits are emptied; old values stay in the record until a decoder overwrites them.
  if (clear) Rec.Flags = 0;
  if (text.empty()) return;
  const bool hasComma = text.find(',') != std::string::npos;
  const bool hasDot = text.find('.') != std::string::npos;
  const bool hasBlank = text.find(' ') != std::string::npos;
  // These packets also start with '$' and must be kept away from the letter decoder below.
  const bool hexPacket = StartsWithText(text, "$ZAS") || StartsWithText(text, "$AS");

  if (text[0] == '$' && !hasComma && !hexPacket) LetterLine(text);
  if (text[0] == '$' && hasComma) CommaSentence(text, clear);

  TLetterFields letters;
  // A missing letter leaves both the value and its bit alone.
  auto take = [&](char letter, double &value, uint8_t flag) {
    if (letters.Number(letter, value)) Rec.Flags |= flag;
  };
  if (text[0] == 'H') {
    letters.Parse(text);
    // The three angles are zeroed first, so a letter missing from this line reads 0 with no bit
    // raised, not an angle from an earlier line. Heave is not reset.
    Rec.Heading = Rec.Pitch = Rec.Roll = 0;
    take('H', Rec.Heading, TCompassRec::cfHeading);
    take('P', Rec.Pitch, TCompassRec::cfPitch);
    take('R', Rec.Roll, TCompassRec::cfRoll);
    take('E', Rec.Heave, TCompassRec::cfHeave);
    // For example, 1234 becomes 123.4. Heave is left out of this scaling.
    if (!hasDot) {
      // No decimal point anywhere: tenths of a degree.
      Rec.Heading /= 10;
      Rec.Pitch /= 10;
      Rec.Roll /= 10;
    }
  }
  if (text[0] == 'P') {
    letters.Parse(text);
    // This form carries no heading, yet an earlier heading value is zeroed too.
    Rec.Heading = Rec.Pitch = Rec.Roll = 0;
    take('P', Rec.Pitch, TCompassRec::cfPitch);
    take('R', Rec.Roll, TCompassRec::cfRoll);
  }
  if (text.compare(0, 2, "AH") == 0) {
    letters.Parse(text);
    Rec.Heading = Rec.Pitch = Rec.Roll = 0;
    take('H', Rec.Heading, TCompassRec::cfHeading);
    take('P', Rec.Pitch, TCompassRec::cfPitch);
    take('R', Rec.Roll, TCompassRec::cfRoll);
  }
  // The exact length of 27 is what lets the column decoder cut its fields without testing bounds.
  if (text[0] == ':' && hasBlank && !hasComma && !hasDot && text.size() == 27) FixedColumnLine(text);
  // Without an attitude sensor object the packet is ignored.
  if (hexPacket && AttSen) HexPacketLine(text, time);
  // Four bytes are needed because the frame decoder reads the length from byte 3 before its own
  // size test.
  if (text.size() >= 4 && uint8_t(text[0]) == XbusPreamble && uint8_t(text[2]) == XbusMTData2) InertialFrame(text);
}

void TCompassProcessor::LetterLine(const std::string &text) {
  TLetterFields letters;
  if (!letters.Parse(text, true)) return; // no "*": nothing changes
  Rec.Heading = Rec.Roll = Rec.Pitch = 0;
  if (letters.Number('C', Rec.Heading)) Rec.Flags |= TCompassRec::cfHeading;
  if (letters.Number('P', Rec.Pitch)) Rec.Flags |= TCompassRec::cfPitch;
  if (letters.Number('R', Rec.Roll)) Rec.Flags |= TCompassRec::cfRoll;
  if (letters.Number('T', Rec.Temperature)) Rec.Flags |= TCompassRec::cfTemperature;
  const bool x = letters.Number('X', Rec.MagX);
  const bool y = letters.Number('Y', Rec.MagY);
  const bool z = letters.Number('Z', Rec.MagZ);
  // The three components share one bit, raised only when all of them were read, although each one
  // found is already stored.
  if (x && y && z) Rec.Flags |= TCompassRec::cfMagField;
  double e;
  // The limit keeps the rounded number inside 32 bits, and NaN fails the comparison, so the
  // conversion is always defined. The error code has no present bit.
  if (letters.Number('E', e) && std::fabs(e) < 2147483647.0) Rec.ErrorCode = int32_t(Round(e));
}

void TCompassProcessor::CommaSentence(const std::string &text, bool clear) {
  const std::vector<std::string> f = SplitCommaText(text);
  // Zeroes the heading even when the sentence turns out to carry none.
  if (clear) Rec.Heading = 0;
  if (f.empty()) return;
  const std::string &name = f[0];
  const size_t n = f.size();
  double v;
  // A field that holds a number other than its "no value" sentinel sets
  // one member of the record and its present bit.
  auto take = [this](const std::string &field, double sentinel, double &member, auto flag, double scale = 1) {
    // The sentinel is compared with the number as sent, before scaling.
    double x;
    if (!NumberUnless(field, sentinel, x)) return;
    member = x * scale;
    Rec.Flags |= flag;
  };

  if (EndsWithText(name, "HDG")) {
    if (const auto h = HdgHeading(f)) {
      Rec.Heading = *h;
      Rec.Flags |= TCompassRec::cfHeading;
    }
  }
  if ((EndsWithText(name, "HDT") || EndsWithText(name, "HDM")) && n > 1)
    take(f[1], -1, Rec.Heading, TCompassRec::cfHeading);
  // The field counts guard the indexes used below: TRO is read up to field 4, TRH up to field 6.
  const bool tro = EndsWithText(name, "TRO") && n > 4;
  const bool trh = EndsWithText(name, "TRH") && n > 6;
  if (tro || trh) {
    if (NumberUnless(f[1], -1, v)) {
      // The letter after the number gives the sign: "1.5,P" becomes -1.5, and other letters leave
      // it positive.
      Rec.Pitch = f[2] == "P" ? -v : v;
      Rec.Flags |= TCompassRec::cfPitch;
    }
    if (NumberUnless(f[3], -1, v)) {
      // Field 4 can end a TRO sentence and carry a checksum, as in "B*3C", so only its first
      // character is compared. In TRH more fields follow it and it must match in full.
      const bool port = tro ? f[4].compare(0, 1, "B") == 0 : f[4] == "B";
      Rec.Roll = port ? -v : v;
      Rec.Flags |= TCompassRec::cfRoll;
    }
    if (trh && sensor_fields::TryNumberField(f[5], v)) {
      // No sentinel applies here, so -1 is an ordinary value. A field of 0.1 gives 0.980665,
      // negated when field 6 starts with "O".
      Rec.Heave = v * 9.80665;
      if (f[6].compare(0, 1, "O") == 0) Rec.Heave = -Rec.Heave;
      Rec.Flags |= TCompassRec::cfHeave;
    }
  }
  if (EndsWithText(name, "SXN") && n > 5 && f[1] == "10") {
    // The angles arrive in radians: 0.1 is stored as about 5.73 degrees.
    take(f[3], -1, Rec.Pitch, TCompassRec::cfPitch, RadToDeg);
    take(f[4], -1, Rec.Roll, TCompassRec::cfRoll, RadToDeg);
    take(f[5], -1, Rec.Heading, TCompassRec::cfHeading, RadToDeg);
  }
  if (EndsWithText(name, "MCS") && n > 3) {
    take(f[1], -31, Rec.Roll, TCompassRec::cfRoll);
    take(f[2], -31, Rec.Pitch, TCompassRec::cfPitch);
    take(f[3], -11, Rec.Heave, TCompassRec::cfHeave);
  }
  if (EndsWithText(name, "MCD") && n > 6) {
    // The star must follow exactly six characters in the field. A mismatch leaves before an angle
    // is stored.
    if (!ChecksumFieldMatches(text, f[6], 6)) return;
    take(f[1], -31, Rec.Roll, TCompassRec::cfRoll);
    take(f[2], -31, Rec.Pitch, TCompassRec::cfPitch);
    take(f[3], -361, Rec.Heading, TCompassRec::cfHeading);
  }
  if (EndsWithText(name, "POSII") && n > 8) {
    if (!ChecksumFieldMatches(text, f[8], 2)) return;
    // This value goes to the program-wide globals and not into the record, so parsing this
    // sentence has an effect outside the object.
    if (sensor_fields::TryNumberField(f[2], v) && v > -1) CurrentGlobals->SetExtDepth(v);
    take(f[6], -31, Rec.Roll, TCompassRec::cfRoll);
    // An empty pitch in front of the checksum is no data, not a level 0.
    take(f[8].substr(0, f[8].rfind('*')), -31, Rec.Pitch, TCompassRec::cfPitch);
    take(f[4], -361, Rec.Heading, TCompassRec::cfHeading);
  }
  if (EndsWithText(name, "HCC") && n > 1) take(f[1], -361, Rec.Heading, TCompassRec::cfHeading);
  if (EndsWithText(name, "DID") && n > 1) {
    take(f[1], -1, Rec.Pitch, TCompassRec::cfPitch);
    // Roll and heading are optional, so a sentence of three fields gives pitch and roll only.
    if (n > 2) take(f[2], -1, Rec.Roll, TCompassRec::cfRoll);
    if (n > 3) take(f[3], -361, Rec.Heading, TCompassRec::cfHeading);
  }
}

void TCompassProcessor::FixedColumnLine(const std::string &text) {
  // ":aaaaaa hhhhhqrrrrr ppppp" + line end: heave, roll and pitch in
  // hundredths, each a signed integer in its columns.
  struct Column {
    // Columns count from 1, hence the subtraction when the text is cut.
    size_t first;
    double *value;
    uint8_t flag;
  };
  for (const Column &c : {Column{9, &Rec.Heave, TCompassRec::cfHeave}, Column{15, &Rec.Roll, TCompassRec::cfRoll},
                          Column{21, &Rec.Pitch, TCompassRec::cfPitch}}) {
    int64_t v;
    // Stops at the first bad column; values already taken from earlier columns stay, with their
    // bits. "-0123" is stored as -1.23.
    if (!TryStrToInt(std::string_view(text).substr(c.first - 1, 5), v)) return;
    *c.value = double(v) / 100;
    Rec.Flags |= c.flag;
  }
}

void TCompassProcessor::HexPacketLine(const std::string &text, TDateTime time) {
  TZephAttSenProcessor &s = *AttSen;
  // Set for each packet, so lines of both kinds may alternate.
  s.NewHexFormat = StartsWithText(text, "$ZAS");
  // Recorded before decoding, so a packet that cannot be read is still kept here.
  HexPacket.Time = time;
  HexPacket.Text = text;
  // A packet the sensor cannot read publishes nothing, rather than the
  // last good angles again.
  if (!s.ProcessHexPacket(time, text)) return;
  // Smoothing has to come before the outputs are read below.
  if (s.IsScaled()) s.SmoothChannels(9, 9, Smoothing);
  Rec.Heading = s.OutputHeading() * RadToDeg;
  Rec.Roll = s.OutputRoll() * RadToDeg;
  Rec.Pitch = s.OutputPitch() * RadToDeg;
  Rec.Flags |= TCompassRec::cfHeading | TCompassRec::cfRoll | TCompassRec::cfPitch;
}

void TCompassProcessor::InertialFrame(const std::string &text) {
  const ByteSpan b = AsBytes(text);
  // The length byte counts the payload alone; four bytes precede it and the check byte follows. A
  // payload of 15 makes a frame of 20 bytes.
  const size_t len = b[3];
  // The whole message must be there and its check byte must make the bytes
  // from the bus identifier on sum to 0 (modulo 256): a damaged frame would
  // publish a wrong attitude.
  if (b.size() < 5 + len) return;
  uint8_t sum = 0;
  for (size_t i = 1; i < 5 + len; ++i) sum = uint8_t(sum + b[i]);
  if (sum != 0) return;

  const ByteSpan payload = b.subspan(4, len);
  size_t offset = 0;
  // The payload is a chain of items, each a two-byte identifier, a size byte and that many data
  // bytes. An item running past the end stops the walk, and what earlier items stored remains.
  while (offset + 1 < len) {
    if (offset + 3 > len) return;
    const uint16_t id = GetBE<uint16_t>(payload, offset);
    const size_t size = payload[offset + 2];
    const size_t data = offset + 3;
    if (data + size > len) return;
    if (id == XdiEulerAngles && size == 12) {
      auto angle = [&](size_t i) {
        const float f = GetBE<float>(payload, data + 4 * i);
        // 999 lies outside the degree range, also after the sign change for pitch, so NaN is
        // rejected by the same tests.
        return std::isnan(f) ? 999.0 : double(f);
      };
      const double roll = angle(0), pitch = -angle(1);
      double yaw = angle(2);
      // Out-of-range roll and pitch become 0 without a bit, whereas a bad yaw leaves the heading
      // untouched.
      Rec.Roll = InDegreeRange(roll) ? roll : 0;
      if (InDegreeRange(roll)) Rec.Flags |= TCompassRec::cfRoll;
      Rec.Pitch = InDegreeRange(pitch) ? pitch : 0;
      if (InDegreeRange(pitch)) Rec.Flags |= TCompassRec::cfPitch;
      if (InDegreeRange(yaw)) {
        if (yaw < 0) yaw += 360;
        // Yaw counts anticlockwise from east; heading clockwise from north.
        double heading = 360 - double((Round(yaw * 100) + 27000) % 36000) / 100;
        // The shift can go below 0, which the next line wraps: 45 becomes -45, then 315.
        if (AlignmentRotated) heading -= 90;
        if (heading < 0) heading += 360;
        Rec.Heading = heading;
        Rec.Flags |= TCompassRec::cfHeading;
      }
    } else if (id == XdiQuaternion && size == 16) {
      double q[4];
      for (size_t i = 0; i < 4; ++i) {
        const float f = GetBE<float>(payload, data + 4 * i);
        // Gives up on the rest of the frame, not just this item.
        if (std::isnan(f)) return;
        q[i] = f;
      }
      // The formulas take a unit quaternion with q[0] as its scalar part; (1, 0, 0, 0) gives roll,
      // pitch and yaw 0.
      const double roll = std::atan2(2 * (q[0] * q[1] + q[2] * q[3]), 1 - 2 * (q[1] * q[1] + q[2] * q[2])) * RadToDeg;
      // Rounding can push the argument slightly past 1, where asin would return NaN; the clamp
      // prevents that.
      const double pitch = std::asin(std::clamp(2 * (q[0] * q[2] - q[1] * q[3]), -1.0, 1.0)) * RadToDeg;
      const double yaw = std::atan2(2 * (q[0] * q[3] + q[1] * q[2]), 1 - 2 * (q[2] * q[2] + q[3] * q[3])) * RadToDeg;
      if (InDegreeRange(roll)) {
        Rec.Roll = roll;
        Rec.Flags |= TCompassRec::cfRoll;
      }
      if (InDegreeRange(-pitch)) {
        Rec.Pitch = -pitch;
        Rec.Flags |= TCompassRec::cfPitch;
      }
      double heading = yaw - 90;
      if (heading < 0) heading += 360;
      if (InDegreeRange(heading)) {
        Rec.Heading = heading;
        Rec.Flags |= TCompassRec::cfHeading;
      }
    }
    // Stepping by the stated size also skips items with other identifiers.
    offset = data + size;
  }
}

// Leaves Smoothing as it is, unlike creation through the calibration loader.
TZephAttSenProcessor &TCompassProcessor::EnsureZephAttSenProcessor() {
  if (!AttSen) AttSen = std::make_unique<TZephAttSenProcessor>();
  return *AttSen;
}

// A sensor that already exists keeps its smoothing. The object stays after a failed load, so
// packets are handed to it from then on.
bool TCompassProcessor::LoadZephAttSenCalibration(const std::string &fileName) {
  if (!AttSen) {
    AttSen = std::make_unique<TZephAttSenProcessor>();
    Smoothing = 0.1;
  }
  return AttSen->LoadCalibrationFile(fileName);
}

bool TCompassProcessor::ZephAttSenScaled() const { return AttSen && AttSen->IsScaled(); }

double TCompassProcessor::GetZephAttSenScaledValue() const { return ZephAttSenScaled() ? AttSen->ScaledValue() : 0; }

double TCompassProcessor::GetZephAttSenOffset() const { return AttSen ? AttSen->MountOffset : 0; }

// Without a sensor the value is dropped, not remembered for later.
void TCompassProcessor::SetZephAttSenOffset(double value) {
  if (AttSen) AttSen->SetMountOffset(value);
}

// When the sensor is missing or not scaled the current value counts as 0, so switching on then
// asks for offset 0.
void TCompassProcessor::SetZephAttSenOffsetFromCurrent(bool on) {
  SetZephAttSenOffset(on ? GetZephAttSenScaledValue() : 0);
}

// A count beyond the buffer is cut to its size.
void TCompassProcessor::ReverseBytes(MutableByteSpan buffer, size_t count) {
  ::ReverseBytes(buffer.first(std::min(count, buffer.size())));
}
