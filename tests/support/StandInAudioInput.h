#pragma once
// An audio recorder on a stand-in input device: it records whatever the
// test delivers through the device's callback, on a machine with or without
// a sound card.

#include "logging/AudioRecorder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testing_support {

class StandInAudioInput : public TAudioRecorder {
public:
  bool Open() override {
    handle_ = 7;
    return true;
  }
  bool Start() override {
    recording_ = true;
    return true;
  }
  void Stop() override { recording_ = false; }
  // Delivers `bytes` as the device delivers them, in pieces of at most one
  // capture buffer.
  void Deliver(const std::vector<uint8_t> &bytes) {
    for (size_t at = 0; at < bytes.size(); at += kBufferSize)
      DataAvail(bytes.data() + at, kBufferSize, uint32_t(std::min<size_t>(kBufferSize, bytes.size() - at)));
  }
};

} // namespace testing_support
