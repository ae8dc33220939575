// A hub of the multibeam line: the surface unit that joins sonars to the
// network, with eight serial ports of its own whose bytes it streams with a
// time stamp each. The device base on the hub ports, plus the port
// configurations, the serial command relay, the reassembly of serial lines
// for the survey output and the hub's own replies.
#pragma once

#include "multibeam/QynDevice.h"

#include <array>
#include <atomic>
#include <vector>

// The line assembler of one hub serial port.
struct CHubSerialPort {
  virtual ~CHubSerialPort() = default;
  static constexpr size_t kLine = 1024;
  std::array<uint8_t, kLine> Buffer{};
  uint32_t Fill = 0;
  bool Armed = false;
  uint32_t StampLow = 0;
  uint16_t StampHigh = 0;

  // One byte with its time stamp; true when a line is complete (a CR LF
  // after the port was armed by an earlier one).
  bool Add(uint8_t byte, uint32_t low, uint16_t high);
};

class CQynHub : public CQynDevice {
public:
  static constexpr int kHubHeadType = 128;
  static constexpr int kKoltHubHeadType = 129;
  static constexpr int kPorts = 8;
  static constexpr size_t kMaxCommand = 1022;
  static constexpr int kCommandTries = 50;

  CQynHub(CTalmiraNetwork &network, uint16_t id);
  ~CQynHub() override;
  void RequestClose() override;
  void Close() override;

  void DeviceName(char *dst, int len) const override;
  bool IsHub() const override { return true; }

  // Every datagram of this hub's identifier (or of any, for identifier 1).
  void Dispatch(talmira::ByteView d);

  // Stores a port's configuration and sends it; port above 7: nothing.
  void ConfigPort(int port, uint8_t baudIndex, uint8_t dataBits, uint8_t parity, uint8_t stopBits, uint8_t mode);
  talmira::Message PortConfiguration(int port) const;
  double CharacterTime(int port) const;
  // 0 no hub (never here), 1022 refused length, 1 acknowledged, -2 no
  // acknowledgement after 50 sends.
  int SendSerialCommand(int port, const uint8_t *data, int length);
  // Test knob: the wait for each serial command acknowledgement.
  std::atomic<std::chrono::milliseconds> CommandWait{std::chrono::milliseconds(20)};

private:
  void HubStatus(talmira::ByteView d);
  void SerialData(talmira::ByteView d);
  void SendPortConfigurations();

  enum Gate { kGateSerial, kGateCommandReply, kGateA3, kGates };
  talmira::CallbackGate Gates_[kGates];
  mutable std::mutex PortLock_;
  std::array<talmira::Message, kPorts> PortConfig_;
  std::array<double, kPorts> CharacterTime_{};
  talmira::AutoResetEvent CommandAck_;
  std::mutex CommandLock_;
  std::array<CHubSerialPort, kPorts> Lines_;
};
