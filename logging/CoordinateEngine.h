#pragma once
// The outside coordinate-transformation engine (GIQ60, "GIQ.6.0"): a COM
// server that converts between geographic positions and the grids of its
// numbered coordinate systems. COM servers do not exist on Linux, so the
// binding always finds the engine missing and the conversions give zeros,
// which is how the program behaves on any computer without the engine.

#include "logging/Geodesy.h"

// True when the engine is loaded and set up. Never true here.
bool EnsureCoordinateEngine();
// Releases the engine object and the library at the end of the program.
void ReleaseCoordinateEngine();

// Through the engine, grid system `system` (0-based; the engine counts from
// 1). Without the engine the three doubles of the output are set to 0; the
// zone fields of a grid output are never written.
void GIQLatLongToGrid(TENRec &grid, const TLLRec &position, int system);
void GIQGridToLatLong(TLLRec &position, const TENRec &grid, int system);
