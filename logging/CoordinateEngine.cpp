#include "logging/CoordinateEngine.h"

// No COM server can be loaded on this platform: the engine is always missing.
bool EnsureCoordinateEngine() { return false; }

void ReleaseCoordinateEngine() {}

void GIQLatLongToGrid(TENRec &grid, const TLLRec &, int) {
  grid.East = 0;
  grid.North = 0;
  grid.Height = 0;
}

void GIQGridToLatLong(TLLRec &position, const TENRec &, int) {
  position.Lat = 0;
  position.Lon = 0;
  position.Height = 0;
}
