// A started network with one sonar pointed at the emulator on 127.0.0.2,
// and a recorder of the host's progress calls, for the transfers that run
// against a device that answers on its own.
#pragma once

#include "MultibeamSim.h"
#include "NetSupport.h"
#include "SonarFixture.h"

#include <gtest/gtest.h>

namespace emulatorfixture {

using namespace std::chrono_literals;
using sonarfixture::Recorder;

// Function fills this by position, so the fields must stay in the order of the callback's
// parameters.
struct ProgressCall {
  int Code, A, B, C, D, E;
};

// One shared instance, because the network is given a plain function pointer that carries no
// object. Its calls outlive a test unless cleared.
class ProgressRecorder {
public:
  static ProgressRecorder &Instance() {
    static ProgressRecorder r;
    return r;
  }
  static void Function(int code, int a, int b, int c, int d, int e) {
    std::lock_guard<std::mutex> lock(Instance().Lock_);
    Instance().Calls_.push_back({code, a, b, c, d, e});
  }
  // Hands out a copy made under the lock, so callers can walk it while a transfer is still
  // reporting.
  std::vector<ProgressCall> Calls() {
    std::lock_guard<std::mutex> lock(Lock_);
    return Calls_;
  }
  // Takes no lock itself: Calls() does, and locking the non-recursive mutex here as well would
  // deadlock.
  std::vector<int> Codes() {
    std::vector<int> out;
    for (const auto &c : Calls()) out.push_back(c.Code);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock_);
    Calls_.clear();
  }
  // Waits until a code is reported (or the time is up).
  bool WaitFor(int code, std::chrono::milliseconds wait) {
    // A code recorded at any time since the last Clear() counts, so clear before starting the
    // transfer to be waited for.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      for (int c : Codes())
        if (c == code) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

private:
  std::mutex Lock_;
  std::vector<ProgressCall> Calls_;
};

class EmulatorTest : public ::testing::Test {
protected:
  // The network is configured but not started, which lets a test set the software mode and head
  // type before Start().
  void SetUp() override {
    netsupport::IsolateNetwork();
    Ports = sonarfixture::DistinctFreePorts();
    ASSERT_TRUE(Net.SetPorts(Ports));
    Sonar = Net.FindOrCreateSonar(7);
    Sonar->UseAltAddress({127, 0, 0, 2}, {255, 255, 255, 0});
    Sonar->SetTxToAlt(true);
    Recorder::Register(Net);
    Net.Progress.store(&ProgressRecorder::Function);
    Recorder::Instance().Clear();
    ProgressRecorder::Instance().Clear();
  }
  // The recorders are cleared after both ends stop, so calls made while stopping do not reach the
  // next test. Sim is null if Start() never ran.
  void TearDown() override {
    Net.Stop();
    if (Sim) Sim->Stop();
    Recorder::Instance().Clear();
    ProgressRecorder::Instance().Clear();
  }
  multibeamsim::Options Options() const {
    multibeamsim::Options o;
    o.Id = 7;
    // The host's outgoing port is where the emulator takes commands, and its incoming port is
    // where the emulator's data goes.
    o.CommandPort = Ports.SonarOut;
    o.DataPort = Ports.SonarIn;
    o.StatusIntervalMs = 50;
    return o;
  }
  // Starts the emulator and the network and waits until the sonar runs.
  void Start(const multibeamsim::Options &o) {
    Sim = std::make_unique<multibeamsim::Emulator>(o);
    ASSERT_TRUE(Sim->Start());
    ASSERT_TRUE(Net.Start());
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (Sonar->DeviceState() != 4 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Sonar->DeviceState(), 4);
  }
  template <class F> bool Until(F f, std::chrono::milliseconds wait = 5s) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!f() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // Asks f once more, so a condition met during the last sleep still counts; f runs at least
    // twice and must bear repeating.
    return f();
  }

  CTalmiraNetwork Net;
  CTalmiraNetwork::Ports Ports;
  std::shared_ptr<CQynSonar> Sonar;
  std::unique_ptr<multibeamsim::Emulator> Sim;
  Recorder &Calls = Recorder::Instance();
  ProgressRecorder &Progress = ProgressRecorder::Instance();
};

} // namespace emulatorfixture
