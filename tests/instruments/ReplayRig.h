#pragma once
// The program's logger on a window rig's exchange and settings store, its
// replay stepped by the test (no timers), the lines of plain serial
// devices reaching the exchange as the link group hands them on: generic
// data from the device's node, or aux text, stamped on arrival; and a
// chart's points as they compare.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/GenericData.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"

#include <QPointF>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace instrument_test {

struct ReplayRig {
  TLogger logger;
  ReplayRig(TRegistryCtrl &reg, TConExchange &x) {
    logger.SetRegCtrl(&reg);
    logger.SetConnection(&x);
    logger.Loaded();
    logger.SetExternalSteps(true);
  }
  ~ReplayRig() { Stop(); }
  // Replays the log through the logger's own steps to its last record;
  // beforeStep runs before each step (the shared tick, say).
  void ReplayAll(const std::string &file, const std::function<void()> &beforeStep = {}) {
    logger.ReplayFile(file);
    ASSERT_TRUE(logger.IsReplaying()) << file;
    while (logger.IsReplaying() && logger.CurrentRecord() + 1 < int32_t(logger.ReplayRecordCount())) {
      if (beforeStep) beforeStep();
      logger.ReplayStep();
    }
  }
  void Stop() {
    logger.ReplayOff();
    logger.CloseReplayForm();
  }
};

// A device's line as generic data from its node.
inline void SendDeviceLine(TConExchange &x, TNodes node, const std::string &line) {
  TConMsg m;
  ASSERT_TRUE(MakeGenericDataMsg(m, node, nodes::Link, node, GenericTypeForNode(node), AsBytes(line), Now()));
  x.Send(nullptr, node, m, false);
}

// A device's line as aux text from its node.
inline void SendAuxLine(TConExchange &x, TNodes node, const std::string &text) {
  TConMsg m(kAuxOffText + text.size());
  m.SetSrc(node);
  m.SetDest(nodes::Link);
  m.SetType(mtAuxData);
  m.SetSeq(kSeqLast);
  m.SetNode(node);
  m.SetStamp(Now());
  StoreLE<uint16_t>(m.MutableBytes(), kAuxOffTextLen, uint16_t(text.size()));
  std::copy(text.begin(), text.end(), m.Data() + kAuxOffText);
  x.Send(nullptr, node, m, false);
}

// A point's time on the charts: milliseconds since the epoch, UTC.
inline double ChartMs(TDateTime t) { return double(DateTimeToUnixMs(LocalToUTC(t))); }

// A chart's points as (time, value) pairs, which a failed comparison shows.
inline std::vector<std::pair<double, double>> Points(const QXYSeries *series) {
  std::vector<std::pair<double, double>> out;
  for (const QPointF &p : series->points()) out.emplace_back(p.x(), p.y());
  return out;
}

} // namespace instrument_test
