#pragma once
// Types shared by the navigation chart, its points and the windows that feed
// it: colours with alpha, position styles, range units, unit slots and the
// vessel record the ship outline is drawn from.

#include "core/base/SysDefs.h"
#include "core/globals/GlobalRecords.h"
#include "logging/Geodesy.h"
#include "navbase/NavJobs.h"

#include <cstdint>
#include <string>

// 32-bit colour with alpha, 0xAARRGGBB.
using TColor32 = uint32_t;

// A geographic position as degrees and minutes with hemisphere flags.
using TGeoRec = TDegMinRec;

// Form of a position text: the first three are geographic styles (the
// styles of FormatLatLongText), csUTM the grid form.
enum TCoordinateSystem : uint8_t {
  csDecimalDegrees = 0,
  csDegreesMinutesSeconds = 1,
  csDegreesDecimalminutes = 2,
  csUTM = 3,
};

// Display units per metre and their suffix; an unknown unit reads as metres.
double RangeUnitFactor(TRangeUnits units);
const char *RangeUnitSuffix(TRangeUnits units);

enum TScaleDisplayPosition : uint8_t { dpTopLeft = 0, dpBottomLeft = 1, dpBottomRight = 2 };

// The vessel record of a navigation job (TShipParamRec, navbase/NavJobs.h):
// the chart uses its length, beam and bow angle.

// Unit slots of the chart: 0 the responder, 1..300 transponders, 301..303
// the navigation beacons, 304 the INS; 305 is the ship in the tables of
// names, shapes and colours.
constexpr int kUnitSlotCount = 305;
constexpr int kShipSlot = 305;
constexpr int kINSSlot = 304;

// "R0", "T1".."T300", "B301".."B303", "INS"; any other number "T" and it.
std::string UnitCode(int slot);

// A zone whose band letter is "O" or whose number is 0 is no zone.
inline bool IsValidZone(char band, int32_t zone) { return band != 'O' && zone != 0; }

// The zone a chart definition's letter and number stand for, read against
// where the chart lies (its top-left corner, sizeY metres high): as stored,
// unless the letter names the other hemisphere than the chart's ("56S"
// written for zone 56 south, where band S lies in the north), when it is
// the band of the corner in the hemisphere meant.
TUTMZoneRec ChartZoneAsMeant(TUTMZoneRec stored, double originX, double originY, double sizeY, int ellipsoid);

// Colours as the settings and files keep them: a Windows colour
// (0x00BBGGRR) and the 32-bit colour with full alpha.
inline TColor32 WinColorToColor32(uint32_t win) {
  return 0xFF000000u | ((win & 0xFFu) << 16) | (win & 0xFF00u) | ((win >> 16) & 0xFFu);
}
// A stored colour whose high byte is 0xFF is no red, green and blue but a
// reference to a colour of the desktop's scheme (element number in the low
// byte). The settings' one such default is the scroll bars' colour (element
// 0), which takes the standard scheme's grey; any other reference is read
// as its low three bytes.
constexpr uint32_t kWinScrollBarColourRef = 0xFF000000u;
inline TColor32 WinColorRefToColor32(uint32_t win) {
  if (win == kWinScrollBarColourRef) return 0xFFC8C8C8u;
  return WinColorToColor32(win & 0x00FFFFFFu);
}
inline uint32_t Color32ToWinColor(TColor32 c) { return ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16); }
inline TColor32 SetAlpha(TColor32 c, uint8_t alpha) { return (c & 0x00FFFFFFu) | (uint32_t(alpha) << 24); }
