#pragma once
// A video-control node placed on an exchange whose logger keeps every
// record, with its settings in a temporary store and the clock in virtual
// time.

#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/settings/RegistryCtrl.h"
#include "video/ConVideoControl.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace video_test {

// Saves a window's picture into the folder $VIDEO_SHOTS names (nothing
// when unset), for a look at it as an operator would see it.
inline void SaveShot(QWidget &w, const char *name) {
  const QString folder = qEnvironmentVariable("VIDEO_SHOTS");
  if (!folder.isEmpty()) w.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

class KeptLog : public TExchangeLogger {
public:
  bool IsLogging() const override { return true; }
  bool IsReplaying() const override { return false; }
  int ReplayFormat() const override { return 0; }
  void LogRecord(const TConMsg &msg) override { records.push_back(msg); }
  void StoreVersionRecord(TNodes, const TConMsg &) override {}
  void StoreBBUserRecord(TNodes, const TConMsg &) override {}
  std::vector<TConMsg> records;
};

struct NodeOnExchange : ::testing::Test {
  testing_support::TempRegistry registry;
  testing_support::FakeClock clock;
  TRegistryCtrl reg;
  TConExchange x;
  KeptLog log;
  TConVideoControl node;
  std::vector<std::string> events;

  void SetUp() override {
    reg.WriteInteger("Heads\\Video 40", "Node", 40);
    reg.WriteInteger("Heads\\Video 40", "Priority", 1);
    x.SetLogger(&log);
    x.OnEventLog = [this](const std::string &line) { events.push_back(line); };
    node.SetRegCtrl(&reg);
    node.SetKey("Heads\\Video 40");
    node.SetEnabled(true);
    node.SetConnection(&x);
    node.SetActive(true);
  }
  void TearDown() override { node.SetActive(false); }
};

} // namespace video_test
