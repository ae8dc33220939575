// The survey output: for every processed image frame a compact record of
// the strongest return per beam, sent over UDP to another program (range-
// theta and range-intensity-theta records, big-endian with a byte-sum
// checksum, or little-endian beam records), and in the beam-record mode
// also the time-stamped serial data that hubs relay.
#pragma once

#include "multibeam/Bytes.h"
#include "multibeam/Kolt.h"
#include "multibeam/Sync.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CQynSonar;
class CTalmiraNetwork;

// Record kinds of modes 1 and 2.
constexpr uint8_t kRangeThetaRecord = 23;
constexpr uint8_t kRangeIntensityThetaRecord = 24;

// What the records take from a sonar, gathered once per frame.
struct SurveySonarValues {
  double Frequency = 0, ModFrequency = 0, Aperture = 0;
  uint16_t TXLength = 0, MainGain = 0, SpreadGain = 0, AbsorbGain = 0, TXAngle = 0, SpeedOfSound = 0;
  uint32_t InterPingPeriod = 0;
  talmira::Ipv4 Address{192, 168, 2, 200};
  // The layout in force (else requested): angles, limits and spacing;
  // LayoutValid false when the holders were busy.
  std::vector<double> Angles;
  double Start = 0, End = 0;
  int Spacing = 0;
  bool LayoutValid = false;
  std::string Name;
};

// The frame's own values (the 'P' part's header and its entries).
struct SurveyFrame {
  uint16_t Id = 0;
  uint32_t PingNumber = 0;
  uint64_t Micros = 0;
  uint8_t Mode = 0;
  uint16_t StartRange = 0, EndRange = 0, SpeedOfSound = 0;
  uint32_t Beams = 0;
  const uint8_t *Entries = nullptr; // 8 bytes a beam
};
// Reads a frame record (44-byte header, entries).
SurveyFrame ReadSurveyFrame(const uint8_t *frame, uint32_t beams);

// Record builders (the time already converted).
std::vector<uint8_t> RangeThetaRecord(const SurveyFrame &f, const SurveySonarValues &s, uint32_t speedSetting,
                                      bool withIntensity, uint32_t seconds, uint32_t millis);
std::vector<uint8_t> BeamRecord(const SurveyFrame &f, const SurveySonarValues &s, uint32_t seconds, uint32_t micros,
                                bool timeValid, uint32_t pingRate);
// Main gain units of a main gain word.
int GainUnits(uint16_t mainGain);

// The hub whose serial data a record carries, as far as the record needs
// it: its identifier, and the seconds one character takes on a port (taken
// off the stamp of the port's bytes). The hub hands this in, so the survey
// output knows nothing of the hub's class.
struct SurveyHubSource {
  uint16_t Id = 0;
  std::function<double(int port)> CharacterTime;
};

class CSurveyNetwork {
public:
  static constexpr uint16_t kDefaultPort = 1000;
  static constexpr uint32_t kDefaultSpeed = 30000;

  explicit CSurveyNetwork(CTalmiraNetwork &network);
  virtual ~CSurveyNetwork();
  CSurveyNetwork(const CSurveyNetwork &) = delete;
  CSurveyNetwork &operator=(const CSurveyNetwork &) = delete;

  // Closes the socket, stores the values, and with a mode other than 0
  // opens a socket bound to local port (port - 1). False when the lock was
  // not had (nothing changed).
  bool Configure(const char *host, int port, int mode, int speed);
  int Mode() const;
  bool Open() const;

  // A processed frame of a sonar: marks saturated intensities (every mode)
  // and sends its record while the output is open.
  void Frame(CQynSonar &sonar, uint8_t *frame, uint32_t beams);
  // Hub serial data (mode 3 only): a whole reply, or one line of a port.
  void HubData(const SurveyHubSource &hub, talmira::ByteView reply);
  void HubLine(const SurveyHubSource &hub, uint8_t port, const uint8_t *bytes, size_t length, uint32_t stampLow,
               uint16_t stampHigh);

  // The time of a device stamp through the host's time-sync function.
  bool Time(uint64_t stamp, uint32_t &seconds, uint32_t &micros) const;

private:
  void SendRecord(const std::vector<uint8_t> &record);

  CTalmiraNetwork &Network_;
  mutable talmira::TimedRecursiveMutex Mutex_;
  std::string Host_;
  uint16_t Port_ = kDefaultPort;
  int Mode_ = 0;
  uint32_t Speed_ = kDefaultSpeed;
  int Socket_ = -1;
  bool Resolved_ = false;
  uint8_t Destination_[16] = {};
  CStatBuf Rate_{50};
  double LastFrameTime_ = -1;
};
