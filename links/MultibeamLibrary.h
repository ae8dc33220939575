#pragma once
// The program's side of the multibeam sonar interface library: the library
// is loaded by name at run time (never linked), its exports are looked up
// once when it loads, and every call goes through one method here. When the
// library or one export is missing, the call answers its failure value
// without calling anything; the reason is written to the debugger output
// once (the library's load failure once per failed attempt, each missing
// export once when the library loads).
//
// The library keeps its network threads running until it is told to stop;
// it is never unloaded while the program runs.

#include "multibeam/TalmiraComms.h"

#include <QLibrary>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMultibeamLibrary {
public:
  // The library's file name: an absolute path, or a name the system's
  // library search resolves ("TalmiraComms" finds libTalmiraComms.so).
  explicit TMultibeamLibrary(std::string fileName = DefaultFileName());
  ~TMultibeamLibrary();
  TMultibeamLibrary(const TMultibeamLibrary &) = delete;
  TMultibeamLibrary &operator=(const TMultibeamLibrary &) = delete;

  // The library beside the program when it is there, else the bare name.
  static std::string DefaultFileName();

  // Loads the library and looks its exports up; true when it is loaded.
  // A failed load leaves it unloaded, so a later call tries again.
  bool Load();
  bool Loaded() const { return loaded_; }
  const std::string &FileName() const { return fileName_; }
  // Exports the loaded library lacks.
  const std::vector<std::string> &MissingExports() const { return missing_; }

  // --- Lifecycle ---
  // The library's result (non-zero: the sonar sockets opened); false when
  // the library or the export is missing.
  bool StartNetworkWithResult(uint16_t id);
  bool StopNetwork();
  bool SetNetworkPorts(int sonarIn, int sonarOut, int hubIn, int hubOut);
  // The library's sized handler (its own addition to its interface): every
  // message as the message handler gets it, with the byte count of the ones
  // passed as they came, so that nothing is read past their end.
  bool SetHandlerFunction(QYN_HandlerFunction handler);
  bool SetProgressFunction(QYN_ProgressFunction progress);
  bool SetSoftwareMode(const std::string &mode);
  // Real-time priority of the library's receive threads (read at the
  // network's start).
  bool SetRealTimeReceive(bool on);
  // The library's result (0 when missing).
  int DeleteSonarID(uint16_t id);

  // --- Addressing ---
  // The library takes three mask bytes here: the fourth is always 0.
  bool SetAltSonarIPAddress(uint16_t id, const uint8_t address[4], const uint8_t mask[4]);
  bool UseAltSonarIPAddress(uint16_t id, const uint8_t address[4], const uint8_t mask[4]);
  bool TxToAltIPAddress(uint16_t id, bool on);

  // --- Ping and run control ---
  bool SetRunMode(uint16_t id, uint16_t run, uint16_t mode);
  bool SetPingMode(uint16_t id, uint16_t mode);
  bool SetInterPingPeriod(uint16_t id, uint32_t period);
  bool SendPingConfig(uint16_t id);
  bool SendStayAlive(uint16_t id);
  bool RebootSonar(uint16_t id);
  bool SetSpeedOfSound(uint16_t id, uint16_t speed);
  bool SetVelocimeterMode(uint16_t id, uint16_t on, uint16_t mode);
  // The start range, focus mode, transmit-delay flag, automatic gain and
  // filter bank are each sonar's own: they are given by identifier, never
  // to the library's first sonar, which is whichever it found first.
  bool SetStartRange(uint16_t id, uint16_t value);
  bool SetTXLength(uint16_t id, uint16_t length);
  bool AutoPingConfig(uint16_t id, float range, uint16_t gain, float speedOfSound);
  // The automatic transmit length for a range (0 when missing). The library
  // stores the length it chooses; it is read back from there.
  uint16_t AutoTXLength(uint16_t id, float range);
  bool SetExtModeFocusMode(uint16_t id, uint16_t mode);
  bool SetExtModeTDBFlag(uint16_t id, uint16_t flag);
  bool SetAutoGain(uint16_t id, uint16_t on, uint16_t level);
  bool SetFilterBank(uint16_t id, uint16_t value);
  bool SetVDSLSetting(uint16_t id, uint16_t profile);
  bool SetHeadType(uint16_t id, int32_t type);
  bool SetExtModeDataType(uint16_t id, uint16_t type);
  bool SetPingToDefaults(uint16_t id);
  bool SetPowerManagement(uint16_t id, uint8_t value);
  bool SetSerialRS232BaudRate(uint16_t id, uint16_t port, int32_t baud);
  bool SetSerialRS232TimeStamps(uint16_t id, uint16_t port, uint8_t flag);
  bool SendSerialConfig(uint16_t id, uint16_t port);
  bool SetNetworkConfigToDefaults(uint16_t id);
  bool SetNetworkRS232BaudRate(uint16_t id, int32_t baud);
  bool SetNetworkRS232Routing(uint16_t id, uint16_t route, uint16_t flag);
  bool SendNetworkConfig(uint16_t id);
  // The text is copied for the call.
  bool SendRS232(uint16_t id, const std::string &text);

  // --- Acoustic zoom ---
  bool SendAcousticZoomConfig(uint16_t id);
  bool SetAcousticZoomActive(uint16_t id, uint8_t on);
  bool SetAcousticZoomStartRange(uint16_t id, uint16_t value);
  bool SetAcousticZoomEndRange(uint16_t id, uint16_t value);
  bool SetAcousticZoomRangeCompression(uint16_t id, uint16_t code, uint16_t flag);
  bool SetAcousticZoomRLEThreshold(uint16_t id, uint16_t value);
  bool SetAcousticZoomStartBeam(uint16_t id, uint16_t value);
  bool SetAcousticZoomEndBeam(uint16_t id, uint16_t value);

  // --- Beams, programming, compression ---
  bool SetTalmiraBeams(uint16_t id, uint16_t beams);
  bool SetYubQuality(uint16_t id, uint8_t quality);
  // The library's answer: 32 when the image loaded and programming
  // started, a refusal code (29, 30, 33, ...) or 0 when it refused; 0 when
  // the library or the export is missing.
  static constexpr int32_t kFpgaProgrammingStarted = 32;
  int32_t ProgramFPGA(uint16_t id, const std::string &file, const std::string &section, int32_t target);
  bool SetExtModeOutOfWaterOverride(uint16_t id, uint16_t flag);
  bool SetBeamSpacing(uint16_t id, uint16_t mode, float startDeg, float endDeg);
  // True with the layout stored into the variables; false leaves them alone.
  bool GetBeamSpacing(uint16_t id, uint16_t &mode, float &startDeg, float &endDeg);
  // Degrees, rounded; -1 when missing.
  int GetAperture(uint16_t id);
  // 1, 2, 4, 8 or 16; 0 when missing.
  uint16_t GetRequestedCompressionFactor(uint16_t id);
  bool SetRangeCompression(uint16_t id, uint16_t code, uint16_t flag);

private:
  // The looked-up exports, typed as the library declares them.
  struct Exports;
  // The exports, or null while the library is not loaded (a call then tries
  // to load it).
  const Exports *Ready();
  void Resolve();

  std::string fileName_;
  QLibrary library_;
  bool loaded_ = false;
  std::string lastFailure_;
  std::vector<std::string> missing_;
  std::unique_ptr<Exports> exports_;
};
