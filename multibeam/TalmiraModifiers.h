// The transducer modifiers of a sonar: the constants of its head type and
// the beamforming coefficients its receiver forms beams with, computed from
// the array geometry, the beam angles, focus zones over range and the speed
// of sound, optionally corrected by transmitter and receiver calibration
// files. They reach the sonar as a set of flash blocks (one per speed of
// sound) or as one on-the-fly transfer block for the layout in force; the
// set can be written to and read from a text file.
#pragma once

#include "multibeam/FlashBlock.h"
#include "multibeam/TransducerConstants.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CTalmiraModifiers {
public:
  static constexpr int kMaxBlocks = 100;
  static constexpr int kMaxZones = 32;
  static constexpr uint32_t kTransferBlockSize = 0x200000;
  static constexpr uint32_t kDelayRecordsOffset = 0x1FE000;
  static constexpr uint32_t kChunk = 1024;

  // Why a build failed. Missing calibration files are reported through
  // these codes (to the progress function and the callers' results), never
  // by a dialog on a library thread.
  enum BuildResult {
    kBuilt = 0,
    kTransmitterFileMissing = 1,
    kReceiverFileMissing = 2,
    kTransmitterFileShort = 3,
    kReceiverFileShort = 4,
    kLayoutNotSupported = 5,
    kNoZones = 6,
    // Ended unfinished: the set's sonar is closing, or its transfer was
    // aborted. Nothing of the unfinished set is kept.
    kCancelled = 7,
  };
  // File results.
  enum FileResult { kFileDone = 1, kFileNotOpened = 2, kFileWriteFailed = 3, kFileFormat = 4, kFileBuildFailed = 5 };

  struct Zones {
    int Count = 0;
    std::array<uint32_t, kMaxZones> Starts{};
    std::array<double, kMaxZones> Ranges{};
  };
  // The coefficients of one zone: per beam and channel the 15-bit real and
  // imaginary parts with their delay-step marks, and the delays of the two
  // middle beams.
  struct ZoneCoefficients {
    std::vector<uint16_t> Real, Imag; // [beam x channels + channel]
    std::array<int8_t, talmira::TransducerConstants::kRxNumChans> Delay1{}, Delay2{};
  };
  struct Calibration {
    std::vector<double> Beam;                        // one factor per beam
    std::vector<std::pair<double, double>> Channel; // (a, b) per channel
  };

  CTalmiraModifiers();
  virtual ~CTalmiraModifiers() = default;
  CTalmiraModifiers(const CTalmiraModifiers &) = delete;
  CTalmiraModifiers &operator=(const CTalmiraModifiers &) = delete;

  talmira::TransducerConstants Constants() const;
  // Loads the constants of a head type and marks the set not loaded.
  void SetHeadType(int headType);
  void SetCalibration(bool on, const std::string &transmitterFile, const std::string &receiverFile);
  // For good, when the sonar closes: a build in progress on any thread ends
  // within one zone's coefficients, and every later one is refused
  // (kCancelled). Never waits.
  void Cancel() { Cancelled_.store(true); }

  // Focus zones of the constants.
  static Zones FocusZones(const talmira::TransducerConstants &k);
  static ZoneCoefficients Coefficients(const talmira::TransducerConstants &k, double focusRange,
                                       const std::vector<double> &angles, double speedOfSound,
                                       const Calibration *calibration, bool transferForm);
  // The flash image of one speed of sound.
  static std::vector<uint8_t> FlashImage(const talmira::TransducerConstants &k, const Zones &zones,
                                         const std::vector<ZoneCoefficients> &coefficients);
  // Reads the calibration files named.
  static BuildResult ReadCalibration(const std::string &transmitterFile, const std::string &receiverFile,
                                     Calibration &out);
  // The files' texts: one factor per beam; a pair "a,b" per channel.
  static BuildResult ParseCalibration(const std::string &transmitterText, const std::string &receiverText,
                                      Calibration &out);

  // The flash set for every speed of sound, at the head's default beam
  // layout. Loaded afterwards (also with no blocks, for heads without flash
  // sections). A build takes seconds: it also ends (kCancelled, the set
  // not loaded and without blocks) as soon as abort is set.
  BuildResult CalculateModifiers(const std::atomic<bool> *abort = nullptr);
  bool Loaded() const;
  // The leading blocks that hold data.
  std::vector<CTalmiraFlashBlock> Blocks() const;

  // The on-the-fly block for a layout's angles at a speed of sound.
  BuildResult BuildTransferBlock(const std::vector<double> &angles, double speedOfSound);
  uint32_t TransferLength() const;
  // One 1024-byte piece of the transfer block (the last one short).
  std::vector<uint8_t> TransferPiece(uint32_t index) const;

  int WriteModifiersToFile(const std::string &path);
  int ReadModifiersFromFile(const std::string &path);
  // The file's text as read; the same results.
  int ReadModifiers(const std::string &text);

private:
  BuildResult BuildLocked(const std::atomic<bool> *abort);
  bool Stopped(const std::atomic<bool> *abort) const {
    return Cancelled_.load() || (abort && abort->load());
  }
  void ClearBlocksLocked();

  mutable std::mutex Lock_;
  int HeadType_ = 0;
  talmira::TransducerConstants Constants_;
  std::array<CTalmiraFlashBlock, kMaxBlocks> Blocks_;
  bool Loaded_ = false;
  std::vector<uint8_t> TransferBlock_;
  bool CalibrationOn_ = false;
  std::string TransmitterFile_, ReceiverFile_;
  std::atomic<bool> Cancelled_{false};
};
