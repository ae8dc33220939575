#pragma once
// A video-control node placed on an exchange whose logger keeps every
// record, with its settings in a temporary store and the clock in virtual
// time; and what a video window test opens its window in.

#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangeLogger.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Logger.h"
#include "platform/Registry.h"
#include "video/ConVideoControl.h"
#include "video/SyntheticVideoSource.h"
#include "video/VideoLogHub.h"

#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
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

// A test camera's switches: connected, then running while connected.
class SwitchedCamera : public TVideoBackend {
public:
  void Disconnect() override { connected_ = running_ = false; }
  bool Connected() const override { return connected_; }
  void Run() override { running_ = connected_; }
  void Stop() override { running_ = false; }
  bool Running() const override { return running_; }

protected:
  bool connected_ = false, running_ = false;
};

// Cameras plugged in and out by the test: the devices listed are those in
// `plugged` at the moment they are asked for; what was connected is kept.
class PluggableCameras : public SwitchedCamera {
public:
  std::vector<std::string> plugged;
  std::vector<std::string> connects; // the name of each device connected, in order
  int refreshes = 0;

  std::vector<std::string> DeviceNames() const override { return plugged; }
  void RefreshDevices() override { ++refreshes; }
  std::vector<TVideoFormat> Formats(int device) const override {
    if (device < 0 || device >= int(plugged.size())) return {};
    return {{"RGB24", 320, 240, 25}};
  }
  bool Connect(int device, int) override {
    if (device < 0 || device >= int(plugged.size())) return false;
    connects.push_back(plugged[size_t(device)]);
    connected_ = true;
    return true;
  }
};

// One camera with the format list the test gives it: it records which of
// its formats it was connected in (its own place, -1 for its default), and
// Step() hands over the next numbered picture of `pictureSize`.
class FormatListCamera : public SwitchedCamera {
public:
  explicit FormatListCamera(std::vector<TVideoFormat> list) : formats(std::move(list)) {}
  std::vector<TVideoFormat> formats;
  std::vector<int> connects; // the format of each connection, in order
  QSize pictureSize{320, 240};

  std::vector<std::string> DeviceNames() const override { return {"Wide camera"}; }
  std::vector<TVideoFormat> Formats(int device) const override {
    return device == 0 ? formats : std::vector<TVideoFormat>();
  }
  bool Connect(int device, int format) override {
    if (device != 0) return false;
    connects.push_back(format);
    return connected_ = true;
  }
  void Step() {
    if (running_ && OnFrame) OnFrame(TSyntheticVideoSource::MakeFrame(++made_, pictureSize));
  }

private:
  int made_ = 0;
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

// A video window's surroundings: the program's settings store (in memory),
// an exchange, the logger with the video log hub, and a synthetic camera
// the test steps. A rig's SetUp opens the store, writes its heads and
// starts the rest.
struct VideoWindowRig : ::testing::Test {
  std::shared_ptr<platform::Registry> old;
  std::string dir = testing_support::TempDir();
  std::unique_ptr<TRegistryCtrl> reg;
  std::unique_ptr<TConExchange> x;
  std::unique_ptr<TLogger> logger;
  TVideoLogHub hub;
  TSyntheticVideoSource camera;

  void OpenStore() {
    old = platform::SetDefaultRegistry(platform::Registry::OpenMemory());
    reg = std::make_unique<TRegistryCtrl>();
    reg->SetRegPath("\\SOFTWARE\\Brekkanso\\");
  }
  // prepare: what the exchange needs before it is switched on.
  void StartExchangeAndLogger(const std::function<void(TConExchange &)> &prepare = {}) {
    x = std::make_unique<TConExchange>();
    if (prepare) prepare(*x);
    x->SetActive(true);
    logger = std::make_unique<TLogger>();
    logger->SetRegCtrl(reg.get());
    logger->SetConnection(x.get());
    logger->SetVideo(&hub);
    logger->Loaded();
    logger->SetExternalSteps(true);
    camera.SetManualSteps(true);
  }
  void TearDown() override {
    logger->CloseReplayForm();
    logger.reset();
    x->SetActive(false);
    x.reset();
    reg.reset();
    platform::SetDefaultRegistry(old);
  }
};

} // namespace video_test
