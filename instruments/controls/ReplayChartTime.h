#pragma once
// Where the points of an instrument's time chart go along the time axis.
// Live, a point goes at the time it is given (its arrival, or now). While a
// log replays, it goes at the time of the record being replayed, so that a
// replayed dive is drawn over its own minutes and not piled up at the
// moment of the replay; and the chart starts afresh when the replay does
// (at its first point) and whenever the replay goes back (a jump back, the
// loop to the log's start), so that it neither joins the live points nor
// runs back over its own; the next file of a chained log carries on. One
// per chart: the series it was given are cleared together.

#include "core/base/DateTime.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
class QXYSeries;
QT_END_NAMESPACE
class TLogger;

class TReplayChartTime {
public:
  TReplayChartTime(const TLogger *log, std::initializer_list<QXYSeries *> series);

  // The X value (milliseconds since the epoch, UTC) of a point to add now;
  // live is its time when no log replays. While replaying, the chart's
  // series are cleared first when this point starts the replay or the
  // replay has gone back since the last point.
  double PointTime(TDateTime live);
  // Whether a log is replaying (and has a record to give the time of).
  bool Replaying() const;

private:
  const TLogger *log_;
  std::vector<QXYSeries *> series_;
  // The last point: whether it was replayed, and where in the replay.
  bool replaying_ = false;
  std::string first_, file_; // the replay's first file, the file replayed
  int32_t record_ = -1;
  TDateTime stamp_ = 0;
};
