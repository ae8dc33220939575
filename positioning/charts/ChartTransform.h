#pragma once
// The chart's georeference and where its picture lies on the screen, and the
// conversions between grid positions and screen pixels. Plain data and pure
// functions: the chart display keeps one and changes it as charts load and
// the view zooms and pans; the drawing routines and tests use it directly.
//
// A conversion that cannot be made (no resolution yet, a position beyond
// the grid's limits, or one that grid convergence cannot place) is refused:
// the answer says so, so that a real position at pixel (0, 0) is not taken
// for a refusal.

#include "core/base/Geometry.h"
#include "logging/Geodesy.h"

struct TChartTransform {
  // Georeference (set when a chart loads).
  double SizeX = 0, SizeY = 0;     // the whole picture, metres
  double OriginX = 0, OriginY = 0; // grid position of the top-left corner
  TUTMZoneRec Zone{'O', 0};
  int Ellipsoid = 0;
  bool Convergence = false;
  double Eccentricity = 0; // of the ellipsoid, while Convergence is on
  double SkewAngle = 0;    // degrees
  bool IsBSB = false;      // skew turns about the reference point, not the origin
  double BSBRefEast = 0, BSBRefNorth = 0;
  // The ship-relative chart: its positions are offsets from the ship in
  // metres, drawn as they come whatever zone they are labelled with.
  bool Relative = false;

  // View: the chart picture's rectangle on the screen and metres per pixel.
  TRect Rect{};
  double XRes = 0, YRes = 0;

  // Takes a new screen rectangle; the resolutions follow when it has a width
  // and a height, else they keep their values.
  void SetRect(const TRect &rect);

  // A grid position on the chart's own grid: one of another UTM zone or
  // hemisphere (a ship that has crossed a zone's edge, and everything placed
  // from it) is put into the chart's zone by its latitude and longitude. A
  // position of the chart's zone and hemisphere (whatever its band letter),
  // one without a zone, any on the relative chart or on a chart without a
  // zone or of a national grid comes back as it is.
  TENRec OnChartGrid(const TENRec &pos) const;

  // Grid to screen, wherever the position's zone (OnChartGrid). False (and
  // pt (0, 0)) when refused: a position beyond the grid's limits (eastings
  // beyond +-1,000,000, northings beyond +-10,000,000 from the equator),
  // by its own figures or by those on the chart's grid, has no place on
  // the chart and is never put anywhere else.
  bool MapToScreen(const TENRec &pos, TPoint &pt) const;
  // Figures on the chart's grid (OnChartGrid) within the grid's limits. On
  // a chart of a southern band the northings count from the southern false
  // northing: a position north of the equator has one above 10,000,000
  // there and is as much in reach as it is on a chart of a northern band.
  bool InReach(const TENRec &onChart) const;
  // Screen to grid, with or without grid convergence; the height is the
  // caller's, the zone the chart's.
  TENRec ScreenToMapRotated(TPoint pt, bool convergence, double height = 0) const;
  TENRec ScreenToMap(TPoint pt, double height = 0) const { return ScreenToMapRotated(pt, Convergence, height); }
  // The same as a grid position of another zone (its latitude and
  // longitude put into that zone; only relabelled where OnChartGrid would
  // take a position as it is).
  TENRec ScreenToMapInZone(TPoint pt, bool convergence, TUTMZoneRec zone, double height = 0) const;

private:
  // Grid convergence (degrees) at a grid position of the chart's zone; false
  // when the position has no usable latitude and longitude.
  bool ConvergenceAt(double east, double north, bool checkRange, double &gamma) const;
  void SkewCentre(double &cx, double &cy) const;
};
