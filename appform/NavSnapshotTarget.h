#pragma once
// What a sonar snapshot asks of the navigation window, which implements it
// (a form named "baKorNavForm"). The navigation window keeps sonar targets
// with their pictures and notes on its chart. It sits with the window base
// so that the main window (which takes the snapshots) and the navigation
// window (which keeps them) both reach it.

#include "core/base/Geometry.h"
#include "core/globals/GlobalRecords.h"

#include <QImage>
#include <cstdint>
#include <string>

struct TSonarTargetRec {
  TLLRec Position;
  int Range = 0;     // plot units: tenths of Units
  uint8_t Units = 0; // TRangeUnits
  TPoint Offset;     // installation offsets, hundredths of a metre
  // The sonar plot's display mode (its TDisplayModes value; 4: centred).
  uint8_t DisplayMode = 4;
  bool Multibeam = false;
};

class TNavSnapshotTarget {
public:
  virtual ~TNavSnapshotTarget() = default;
  // A target marker that carries the picture. value1 and value2: the
  // sector limits (1/16 gradian), or a USBL unit's two values.
  virtual void AddSonarTarget(const TSonarTargetRec &rec, int unit, bool rotate, bool outline, bool data, bool toChart,
                              const QImage &picture, double angle, double value1, double value2) = 0;
  // The snapshot's file name noted on the last marker when it is a target.
  virtual void SetLastTargetNote(const std::string &text) = 0;
  // The chart's last point removed when it is a target (its snapshot was
  // cancelled).
  virtual void DeleteLastTarget() = 0;
};
