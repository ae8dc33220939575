#include "instruments/controls/ReplayChartTime.h"

#include "logging/Logger.h"

#include <QtCharts/QXYSeries>

TReplayChartTime::TReplayChartTime(const TLogger *log, std::initializer_list<QXYSeries *> series)
    : log_(log), series_(series) {}

bool TReplayChartTime::Replaying() const { return log_ && log_->IsReplaying() && log_->CurrentRecord() >= 0; }

double TReplayChartTime::PointTime(TDateTime live) {
  if (!Replaying()) {
    replaying_ = false;
    return double(DateTimeToUnixMs(LocalToUTC(live)));
  }
  const int32_t record = log_->CurrentRecord();
  const TDateTime stamp = log_->CurrentRecordHead().stamp;
  const std::string &first = log_->FirstFileName(), &file = log_->ReplayFileName();
  // Points of one record (a depth and its seabed) stay together. Within a
  // file the record count says where the replay is; the next file of a
  // chain carries on in time, and a chain looping back to its first file
  // goes back in time.
  bool afresh = !replaying_ || first != first_;
  if (!afresh) afresh = file == file_ ? record < record_ : stamp < stamp_;
  if (afresh)
    for (QXYSeries *s : series_) s->clear();
  replaying_ = true;
  first_ = first;
  file_ = file;
  record_ = record;
  stamp_ = stamp;
  return double(DateTimeToUnixMs(LocalToUTC(stamp)));
}
