/*
 * Turns one line of sensor text into a fresh data record. A line that passes the character check
 * replaces the whole record, is upper-cased and split at commas; a single field is recognised by
 * its first or last letters, several fields by the sentence name in the first. The branches store
 * numbers through two slot setters, which keep each value's present flag and the record's bit mask
 * in step. CTD lines go on to the CTD processor, whose results stay there.
 */
#include "logging/AuxProcessor.h"

#include "core/base/Nmea.h"
#include "core/base/Text.h"
#include "logging/SensorFields.h"
#include "logging/SensorForms.h"

#include <cmath>

using namespace sensor_fields;

namespace {
constexpr double kFeetPerMetre = 3.2808399;
constexpr double kPsiPerBar = 14.5037681;

// Sets a slot from a field: an empty field or one that is not a number sets
// nothing. True when it was set.
bool SetSlot(TAuxDataRec &rec, TAuxValue &slot, uint8_t bit, std::string_view field) {
  double v = 0;
  if (!TryNumberField(field, v)) return false;
  slot.Value = v;
  slot.Present = true;
  rec.Present |= bit;
  return true;
}

// Makes no check of its own, so both callers test for a finite number first.
void SetSlotValue(TAuxDataRec &rec, TAuxValue &slot, uint8_t bit, double v) {
  slot.Value = v;
  slot.Present = true;
  rec.Present |= bit;
}

// Index of the first field (from 1) exactly equal to `text`, or 0.
size_t FindField(const std::vector<std::string> &fields, std::string_view text) {
  // Field 0 is the sentence name, so the search skips it and 0 is free to mean not found. A hit is
  // at least 1, which keeps the callers' index of the field before it valid.
  for (size_t i = 1; i < fields.size(); ++i)
    if (fields[i] == text) return i;
  return 0;
}

// The text before the first `c`.
std::string_view Before(std::string_view s, char c) { return s.substr(0, s.find(c)); }
} // namespace

TAuxProcessor::TAuxProcessor() = default;

TAuxProcessor::TAuxProcessor(const std::string &coefficientFile) : ctd_(coefficientFile) {}

// A count of 5 in a 6-byte body leaves only 4 characters and is dropped, with MsgTime and Data
// unchanged. A line that ProcessString rejects has already moved MsgTime.
void TAuxProcessor::ProcessAuxMessage(ByteSpan body, TDateTime time) {
  if (body.size() < 2) return;
  const size_t count = GetLE<uint16_t>(body, 0);
  if (count > body.size() - 2) return;
  MsgTime = time;
  ProcessString(std::string(reinterpret_cast<const char *>(body.data()) + 2, count));
}

void TAuxProcessor::ProcessString(const std::string &line) {
  if (line.empty() || !OnlyAllowedChars(line, ";?@")) return;
  Data = TAuxDataRec();
  // Kept as sent even when no branch below finds a value, so HasData is then true.
  Data.Text = line;
  const std::string upper = UpperCase(line);
  const std::vector<std::string> fields = SplitCommaText(upper);
  if (fields.size() == 1)
    SingleField(upper, fields[0]);
  else if (fields.size() >= 2 && !fields[0].empty())
    ManyFields(line, upper, fields);
}

void TAuxProcessor::SingleField(const std::string &upper, const std::string &f) {
  if (upper.size() < 11 && f.ends_with('M')) {
    // At least two characters must stand before the first M: "12.5M" gives 12.5, "5M" sets
    // nothing.
    const size_t m = upper.find('M');
    if (m >= 2) SetSlot(Data, Data.Altitude, TAuxDataRec::apAltitude, std::string_view(upper).substr(0, m));
  } else if (f.starts_with("*00")) {
    if (upper.size() > 4) {
      // Cuts the unit after the last digit or point, then the first five characters:
      // "*000110.5BAR" leaves "10.5", stored as 10.5 * 14.5037681, about 152.29.
      const size_t last = f.find_last_of("0123456789.");
      const std::string cut = last == std::string::npos ? std::string() : f.substr(0, last + 1);
      const std::string text = cut.size() > 5 ? cut.substr(5) : std::string();
      if (SetSlot(Data, Data.Pressure, TAuxDataRec::apPressure, text) && f.ends_with("BAR"))
        Data.Pressure.Value *= kPsiPerBar;
    }
  } else if (f.starts_with('H')) {
    // Without a decimal point the numbers count in tenths, so 1234 is stored as 123.4.
    LetterForm(upper, true, upper.find('.') == std::string::npos);
  } else if (f.starts_with('P')) {
    LetterForm(upper, false, false);
  } else if (f.starts_with("AH") || f.starts_with("$C")) {
    LetterForm(upper, true, false);
  }
  if (f.starts_with('L')) {
    double v = 0;
    // At most seven characters after the L are read as thousandths and rounded to two decimals:
    // "L0012340" gives 12.34.
    if (upper.size() > 1 && TryStrToFloat(std::string_view(upper).substr(1, 7), v) && std::isfinite(v))
      SetSlot(Data, Data.Turns, TAuxDataRec::apTurns, FormatFixed(v / 1000, 2));
  }
  if (upper.starts_with("   ")) SetSlot(Data, Data.Turns, TAuxDataRec::apTurns, f);
}

void TAuxProcessor::LetterForm(const std::string &upper, bool heading, bool tenths) {
  TLetterFields letters;
  letters.Parse(upper);
  auto set = [&](TAuxValue &slot, uint8_t bit, char key) {
    double v = 0;
    if (!letters.Number(key, v) || !std::isfinite(v)) return;
    SetSlotValue(Data, slot, bit, tenths ? v / 10 : v);
  };
  if (heading) set(Data.Heading, TAuxDataRec::apHeading, 'H');
  set(Data.Pitch, TAuxDataRec::apPitch, 'P');
  set(Data.Roll, TAuxDataRec::apRoll, 'R');
}

void TAuxProcessor::ManyFields(const std::string &line, const std::string &upper,
                               const std::vector<std::string> &fields) {
  const std::string &f0 = fields[0];
  const std::string &f1 = fields[1];
  if (f0.ends_with("DBT")) {
    // The value stands in the field before its unit: "$SDDBT,12.3,F,3.75,M" gives 3.75.
    if (const size_t m = FindField(fields, "M")) SetSlot(Data, Data.Altitude, TAuxDataRec::apAltitude, fields[m - 1]);
  }
  if (f0.ends_with("DBS")) {
    // Metres, else feet, else a unit written onto the value; each tried
    // when the one before gave no depth.
    bool set = false;
    if (const size_t m = FindField(fields, "M")) set = SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, fields[m - 1]);
    if (!set) {
      if (const size_t ft = FindField(fields, "F")) {
        set = SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, fields[ft - 1]);
        // The slot is stored in metres, so 10 feet become about 3.048.
        if (set) Data.Depth.Value /= kFeetPerMetre;
      }
    }
    if (!set && f1.ends_with('M')) set = SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, Before(f1, 'M'));
    if (!set && f1.ends_with('F')) {
      set = SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, Before(f1, 'F'));
      if (set) Data.Depth.Value /= kFeetPerMetre;
    }
    // Catches a unit with more text behind it, such as "M*3A", which the exact search for "M"
    // misses.
    if (!set && FieldAt(fields, 2).starts_with('M')) SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, f1);
  }
  // Field 8 of RMC is the course over ground; here it fills the heading slot.
  if (f0.ends_with("RMC") && fields.size() == 12) SetSlot(Data, Data.Heading, TAuxDataRec::apHeading, fields[8]);
  if (f0.ends_with("HDG")) HeadingWithCorrection(fields);
  if (f0.ends_with("HDT") || f0.ends_with("HDM")) {
    double v = 0;
    // A value of -1 stands for no heading.
    if (TryStrToFloat(f1, v) && v != -1) SetSlot(Data, Data.Heading, TAuxDataRec::apHeading, f1);
  }
  if (f0.ends_with("STA") || f0.ends_with("YSI")) ctd_.ProcessString(line);
  if ((f0.starts_with("CTA") || f1.starts_with("CTA")) && fields.size() > 2) {
    // Tells two layouts apart: a line starting with CTA loses everything from the last '@' of
    // field 2, while "01,CTA,123.4" has CTA as characters 4 to 6 and gives 123.4 directly.
    const std::string_view head = std::string_view(upper).substr(0, 6);
    std::string_view f2 = fields[2];
    if (head.starts_with("CTA")) {
      const size_t at = f2.rfind('@');
      if (at != std::string_view::npos) f2 = f2.substr(0, at);
      SetSlot(Data, Data.Turns, TAuxDataRec::apTurns, f2);
    } else if (head.ends_with("CTA")) {
      SetSlot(Data, Data.Turns, TAuxDataRec::apTurns, f2);
    }
  }
  if (f0.starts_with("$PITCH") && fields.size() > 2) {
    const std::string &f2 = fields[2];
    // Skips the first four characters of the field and reads at most eight after them.
    if (f2.size() > 4) SetSlot(Data, Data.Turns, TAuxDataRec::apTurns, std::string_view(f2).substr(4, 8));
  }
  if (f0.starts_with("$POSII")) CheckedAttitude(line, fields);
  if (f0.starts_with("$HCC")) SetSlot(Data, Data.Heading, TAuxDataRec::apHeading, f1);
  if (f0.starts_with("$PCIT")) SetSlot(Data, Data.CamTilt, TAuxDataRec::apCamTilt, f1);
  if (f0.starts_with("$PCIPR") && fields.size() >= 3) {
    SetSlot(Data, Data.Pitch, TAuxDataRec::apPitch, f1);
    SetSlot(Data, Data.Roll, TAuxDataRec::apRoll, fields[2]);
  }
}

void TAuxProcessor::HeadingWithCorrection(const std::vector<std::string> &fields) {
  const std::optional<double> heading = HdgHeading(fields);
  if (heading && std::isfinite(*heading)) SetSlotValue(Data, Data.Heading, TAuxDataRec::apHeading, *heading);
}

void TAuxProcessor::CheckedAttitude(const std::string &line, const std::vector<std::string> &fields) {
  if (fields.size() <= 8) return;
  const std::string &f8 = fields[8];
  // The checksum is taken over the line as sent, since upper-casing would change it. The test
  // comes before the first slot is set, so a mismatch leaves no partial attitude.
  if (f8.size() < 5 || f8[2] != '*' || f8.substr(3, 2) != NmeaLineChecksum(line)) return;
  SetSlot(Data, Data.Depth, TAuxDataRec::apDepth, fields[2]);
  SetSlot(Data, Data.Roll, TAuxDataRec::apRoll, fields[6]);
  SetSlot(Data, Data.Pitch, TAuxDataRec::apPitch, std::string_view(f8).substr(0, f8.rfind('*')));
  SetSlot(Data, Data.Heading, TAuxDataRec::apHeading, fields[4]);
}
