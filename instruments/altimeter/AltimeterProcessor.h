#pragma once
// TAltimeterProcessor: reads the text lines of an altimeter. Two forms are
// accepted: a short line of the altitude followed by "M" ("12.34m"), and
// the metres field of a depth-below-transducer sentence ("$SDDBT,...,M,...").
// It keeps the last altitude in metres with the altimeter's settings: the
// vertical offset, the sound-velocity correction and the display unit.
//
// Numbers are always read with "." whatever the user's locale: the
// altimeter writes them that way.

#include "core/base/NotifyList.h"
#include "core/base/SysDefs.h"

#include <cstdint>
#include <string>
#include <vector>

class TConGlobals;
class TRegistryCtrl;

class TAltimeterProcessor {
public:
  TAltimeterProcessor() = default;
  TAltimeterProcessor(const TAltimeterProcessor &) = delete;
  TAltimeterProcessor &operator=(const TAltimeterProcessor &) = delete;

  // Parses one line; node (the sender's address) is not used.
  void ProcessText(const std::string &text, uint8_t node = 0);
  // The altitude corrected from the altimeter's own sound velocity to the
  // system's (manual mode only).
  double CorrectForVOS(double value) const;
  double MetresToUnits(double value) const;
  double UnitsToMetres(double value) const;
  void SetUnits(TRangeUnits units);

  // "AltimeterOffset", "AltimeterVOS" and "AltimeterVOSMode" of the section.
  void LoadSettings(TRegistryCtrl *reg, const std::string &section);
  void SaveSettings(TRegistryCtrl *reg, const std::string &section) const;

  // The fields of a line as the parser cuts them (upper case is the
  // caller's): commas end fields, blanks and line ends end them too and are
  // skipped, so no field holds a blank.
  static std::vector<std::string> SplitFields(const std::string &text);
  // Whether every character of the line is one an altimeter sends.
  static bool AcceptedText(const std::string &text);

  // The global-state node whose speed of sound the correction takes (null:
  // the current one).
  TConGlobals *Globals = nullptr;

  double Altitude = 0;
  bool HasAltitude = false;
  TRangeUnits Units = ruMetres;
  int32_t AltimeterOffset = 0;  // mm
  int32_t AltimeterVOS = 0;     // 0: 1473 m/s, 1: 1470 m/s
  int32_t AltimeterVOSMode = 0; // 0 "Internal VOS", 1 "Manual VOS"
  std::string RawText;
  TNotifyList UnitsList;
  TNotifyList TextList;

private:
  void ParseValue(const std::string &field);
};
