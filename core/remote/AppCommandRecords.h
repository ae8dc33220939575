#pragma once
// The records of the application command server, in both directions: a
// little-endian length word (the whole record, the word included), the
// command code, then the payload of that code. Each travels as one control
// frame of the socket framing.

#include "core/base/Bytes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace appcmd {
constexpr size_t kHdrLen = 3;        // length word and code
constexpr size_t kOffCode = 2;
constexpr size_t kOffPayload = 3;
constexpr uint8_t kLastCode = 112;

// The codes the server answers or pushes (the Get and Set codes of a value
// are the value's code plus 1 and 2).
constexpr uint8_t Closedown = 1, VOS = 2, Latitude = 5, App = 8, GetApps = 11, Apps = 12, Caption = 13, Icon = 16,
                  NodePos = 19, FormPos = 22, ReplayFile = 25, ReplayFileName = 26, ReplayOff = 27, ReplayLoop = 28,
                  ReplayPause = 29, GetReplayFile = 30, GetReplayLoop = 31, GetReplayPause = 32, StartLog = 33,
                  LogFile = 34, StopLog = 35, GetLogFile = 36, GetLogInfo = 37, LogInfo = 38, SetLogInfo = 39,
                  UserMsg = 40, Classes = 43, GetClasses = 44, FormBorder = 45, ExeName = 48, GetExeName = 49,
                  Applets = 50, GetApplets = 51, GetColours = 52, Colours = 53, GetColour = 54, Colour = 55,
                  SetColour = 56, DesignColour = 57, Density = 58, ManualBarometer = 61, BaroHeight = 64,
                  BaroOffset = 67, AuxData = 70, Alarm = 71, Menu = 72, TextBox = 75, EventString = 78,
                  Altitude = 79, Barometer = 82, GPSSentence = 85, Attitude = 86, ShipCompass = 89, SubCompass = 92,
                  DQDepth = 95, ExtDepth = 98, INSDepth = 101, INSMode = 104, CursorReport = 107, SystemClock = 108,
                  SetSystemClock = 109, NavUnits = 110;
} // namespace appcmd

// Sizes of the records copied byte for byte that the server does not lay
// out itself.
constexpr size_t kAppCmdAuxSize = 257;
constexpr size_t kAppCmdAlarmSize = 16;
constexpr size_t kAppCmdCursorSize = 545;
constexpr size_t kAppCmdNavUnitsSize = 32;

// A node position: the node, then four fields the answering window fills
// (X, Y and two further values).
struct TAppCmdNodePos {
  static constexpr size_t kSize = 17;
  uint8_t Node = 0;
  int32_t X = 0, Y = 0, Value3 = 0, Value4 = 0;
  bool operator==(const TAppCmdNodePos &) const = default;
  bool Load(ByteSpan data); // false when fewer than 17 bytes
  std::string Bytes() const;
};

// The main window's state (0 normal, 1 minimised, 2 maximised) and bounds.
struct TAppCmdFormPos {
  static constexpr size_t kSize = 17;
  uint8_t WindowState = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TAppCmdFormPos &) const = default;
  bool Load(ByteSpan data);
  std::string Bytes() const;
};

// The main window's border: style (0 none, 1 single, 2 sizeable, 3 dialog,
// 4 tool window, 5 sizeable tool window), icons (bit 0 system menu, 1
// minimise, 2 maximise, 3 help) and width.
struct TAppCmdFormBorder {
  static constexpr size_t kSize = 6;
  uint8_t BorderStyle = 0;
  uint8_t BorderIcons = 0;
  int32_t BorderWidth = 0;
  bool operator==(const TAppCmdFormBorder &) const = default;
  bool Load(ByteSpan data);
  std::string Bytes() const;
};

// Byte 0 unused (sent as 0); bytes 1 to 3 visibility flags whose meaning
// differs between Get and Set (see the server).
struct TAppCmdMenu {
  static constexpr size_t kSize = 4;
  uint8_t Flags[4] = {0, 0, 0, 0};
  bool Load(ByteSpan data);
  std::string Bytes() const { return std::string(reinterpret_cast<const char *>(Flags), 4); }
};

// The auxiliary record: the node, a length byte and up to 255 characters,
// padded to 256 bytes.
std::string AppCmdAuxRecord(uint8_t node, std::string_view text);

// Whole records of each payload kind.
std::string AppCmdNone(uint8_t code);
std::string AppCmdByte(uint8_t code, uint8_t value);
std::string AppCmdInteger(uint8_t code, int32_t value);
std::string AppCmdTwoIntegers(uint8_t code, int32_t first, int32_t second);
std::string AppCmdDouble(uint8_t code, double value);
// The characters, then one zero byte. A text too long for one record is
// cut to fit.
std::string AppCmdText(uint8_t code, std::string_view text);
// A record copied byte for byte after the code (cut to fit one record).
std::string AppCmdRecord(uint8_t code, std::string_view record);
