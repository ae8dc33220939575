#pragma once
// The sonar-only snapshot: one sonar window's plot picture cut to a square
// around the sonar (side twice the plot's radius), turned to north when
// asked, and the world file that places that square on a chart.
//
// The square's centre is always the sonar: the picture is placed by the
// plot's display mode so that the plot's centre lands on the square's
// centre, and what overhangs the square is cut off.

#include "appform/NavSnapshotTarget.h"
#include "core/base/Geometry.h"
#include "core/globals/GlobalRecords.h"
#include "shell/ScreenCapt.h"
#include "sonar/plot/BasicSonPlot.h"

#include <QImage>
#include <string>

// The square of side `side` cut from the picture of a plot (or its
// overlay) in display mode `mode`, the rest filled with the background
// sampled 5 pixels in from the corner the mode gives. dmFree: with
// `freeOrigin` set the square around that point, the background the
// picture's pixel (1, 1); without, the whole picture stretched.
QImage CutSonarSquare(const QImage &picture, int side, TDisplayModes mode, const QPoint *freeOrigin = nullptr);
// A multibeam fan picture: centred across the square, its bottom on the
// square's centre line (upper half) or, for a flipped head, its top (lower
// half); the background sampled 5 in from its top right corner.
QImage CutMultibeamSquare(const QImage &picture, int side, bool lowerHalf);
// The square turned clockwise on the screen by degrees about its centre;
// the corners it leaves uncovered take the colour of its pixel (5, 5).
QImage TurnSonarSquare(const QImage &square, double degrees);

// What a world file needs of the plot and the global state.
struct TSonarGeoref {
  double PixelSize = 0; // display units a pixel
  double Range = 0;     // display units from the sonar to the square's edge
  TLLRec Position;      // the sonar's position
  bool HavePosition = false;
  // The ship's position: the plot's installation offsets (hundredths of a
  // metre, x east and y north) are added on the grid.
  bool ShipPosition = false;
  TPoint Offset;
  int Ellipsoid = 0;
  bool GridOutput = false; // the global state converts to UTM grid
};
// Six lines: p, 0, 0, -p and the square's upper-left corner (easting and
// northing, or longitude and latitude). Empty without a position.
TWorldFileRecord SonarWorldFile(const TSonarGeoref &r);
