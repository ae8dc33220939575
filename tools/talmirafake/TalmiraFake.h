// The test stand-in for the multibeam library: every bound export is
// recorded as "Name(arg,arg,...)" (floats with two decimals, texts in
// quotes); getters answer the values set here. A test reaches the state
// through the export TalmiraFake_State, resolved from the same loaded
// library the program's binding uses.
#pragma once

#include "multibeam/TalmiraComms.h"

#include <mutex>
#include <string>
#include <vector>

struct TalmiraFakeState {
  std::mutex Lock;
  std::vector<std::string> Calls;
  QYN_HandlerFunction Handler = nullptr;
  QYN_ProgressFunction Progress = nullptr;
  int StartResult = 1;
  int Aperture = -1;
  int TxLength = 0;
  short CompressionFactor = 1;
  int ProgramFpgaResult = 32;
  short SpacingMode = 0;
  float SpacingStart = 0, SpacingEnd = 0;

  // The calls so far, and none after.
  std::vector<std::string> Take() {
    std::lock_guard g(Lock);
    std::vector<std::string> out;
    out.swap(Calls);
    return out;
  }
};

TALMIRA_API TalmiraFakeState *TalmiraFake_State(void);
