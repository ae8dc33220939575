// Assembly of one stream's pings (main or acoustic zoom): which lines came,
// what to ask for again, and the beam buffer of beam-by-beam delivery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talmira {

// Caps on what a ping head may announce: samples per line (beams) and rows
// of the beam buffer (lines times the delivery factor).
constexpr uint16_t kMaxSamplesPerLine = 2048;
constexpr uint32_t kMaxLines = 8192;
constexpr int16_t kLineRetries = 6;
constexpr int16_t kLineReceived = -1;
constexpr int16_t kLineGivenUp = 0;

} // namespace talmira

// One stream's ping-assembly record. Its users all run under the sonar
// receive lock (the receive thread and the retry service), which serialises
// them.
struct CTgtImgMutex {
  bool InProgress = false;
  uint8_t PingNumber = 0;
  uint8_t RunLength = 0;
  uint8_t CompressionCode = 0;
  int DeliveryFactor = 1;
  uint16_t PingFlags = 0;
  uint16_t SamplesPerLine = 0;
  uint32_t LineCount = 0;
  // Rows of lines x delivery factor, samples per line values each; beam
  // delivery only. The first BeamInUse values are this ping's (none: no
  // beam delivery). The buffer only grows, and is not cleared for a new
  // ping (up to 32 MB at every ping head cost more than everything else a
  // head does): a row holds what it was given once RowWritten says so (the
  // rest of it zeroed then), and the rows a ping never wrote are zeroed
  // before its beams are delivered.
  std::vector<uint16_t> BeamBuffer;
  size_t BeamInUse = 0;
  std::vector<uint8_t> RowWritten;
  // Per line: retries left, -1 once received, 0 when given up.
  std::vector<int16_t> LineStatus;
  int32_t LastLine = -1;
  bool WaitingForTail = false;
  int TickCount = 0;
  bool Delay = false;
  uint16_t LinesMissed = 0;
  uint16_t LinesRequested = 0;
  uint16_t TailRetries = 0;

  bool OneBytePerSample() const { return (PingFlags & 4) != 0; }
  uint32_t Rows() const { return LineCount * static_cast<uint32_t>(DeliveryFactor); }
  void Release() {
    InProgress = false;
    WaitingForTail = false;
    LineStatus.clear();
    LineStatus.shrink_to_fit();
    BeamInUse = 0;
    RowWritten.clear();
  }
};

// The link pacing state of a sonar: the adaptive gaps and the loss window.
struct CLinkPacing {
  static constexpr int kWindow = 64;
  uint32_t InterFrameGap = 15;
  uint32_t InterPacketGap = 0;
  double LostLines[kWindow] = {};
  double LossPercent[kWindow] = {};
  double SumLost = 0;
  double SumPercent = 0;
  int Next = 0;
  int Fill = 0;
};
