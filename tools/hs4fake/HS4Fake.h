// The test stand-in for the oscilloscope's library: each entry the program
// calls is recorded as "Name(arg,...)" (doubles with two decimals); the
// instrument's answers and its records come from the state below, which a
// test reaches through HS4Fake_State, resolved from the same loaded
// library the component uses. ADC_Ready counts its polls (it runs on the
// capture thread); ADC_Start calls OnStart, on the thread that arms the
// capture (the program's main thread), so that a test can give the record
// of the sea as it is when the capture starts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct HS4FakeState {
  std::mutex Lock;
  std::vector<std::string> Calls; // not the polls of ADC_Ready
  uint16_t InitStatus = 0;
  uint32_t SerialNumber = 4711;
  uint32_t MaxSampleFrequency = 50000000;
  uint32_t MaxRecordLength = 131072;
  uint32_t SampleFrequency = 1000000;
  uint32_t RecordLength = 1024;
  uint8_t Resolution = 12;
  // Polls of ADC_Ready before it answers complete (-1: never).
  std::atomic<int> ReadyAfter{3};
  std::atomic<int> Polls{0};
  std::atomic<bool> Armed{false};
  std::function<void()> OnStart;
  // The record of channels 1 to 4, served by ADC_GetDataCh.
  std::array<std::vector<uint16_t>, 4> Record;

  std::vector<std::string> Take() {
    std::lock_guard g(Lock);
    std::vector<std::string> out;
    out.swap(Calls);
    return out;
  }
};

extern "C" __attribute__((visibility("default"))) HS4FakeState *HS4Fake_State(void);

// The state of the stand-in loaded from that path, reached as a program
// that loads it by name does (the same library, the same state); the
// library stays loaded for the caller. Null when it cannot be loaded.
inline HS4FakeState *HS4FakeStateAt(const std::string &path) {
  void *handle = dlopen(path.c_str(), RTLD_NOW);
  if (!handle) return nullptr;
  auto state = reinterpret_cast<HS4FakeState *(*)()>(dlsym(handle, "HS4Fake_State"));
  return state ? state() : nullptr;
}
