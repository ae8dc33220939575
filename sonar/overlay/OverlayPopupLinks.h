#pragma once
// What the plot-view popups ask of the overlay drawn over a multibeam plot,
// beyond the plot's own link (TPlotOverlayLink). The overlay implements
// these beside that link; a popup finds them on the plot's overlay with a
// dynamic_cast and, where the overlay has none, uses the plot's own values.

#include "core/globals/GlobalRecords.h"

#include <string>

struct TMarkerInfo;
class TMarkerManagerV2;

// The cursor read-outs of the overlay (multibeam plots).
class TOverlayCursorTexts {
public:
  virtual ~TOverlayCursorTexts() = default;
  virtual void CursorRangeBearingText(std::string &range, std::string &bearing) const = 0;
  virtual void CursorXYText(std::string &east, std::string &north) const = 0;
  // The cursor's geographic texts and position measured from the origin the
  // source names: 100 the position passed in, 200 the ship's GPS position,
  // any other number that USBL unit's position.
  virtual void CursorGeoPosition(int source, std::string &text1, std::string &text2, TLLRec &position) = 0;
};

// The fan outline shape of the overlay's marker layer (multibeam plots):
// record 1 of its fan marker list, whose pair's second record is the
// outline's centre point.
class TOverlayFanOutline {
public:
  virtual ~TOverlayFanOutline() = default;
  virtual TMarkerManagerV2 &FanMarkers() = 0;
  virtual void InvalidateMarkers() = 0;
};
