// The base of the library's addressable devices (sonars and hubs): identity,
// the network-side configuration messages kept ready for sending, the
// destination, the send path that stamps every outgoing message, the reply
// filter towards the host, and the replies every device gives.
#pragma once

#include "multibeam/Protocol.h"
#include "multibeam/Sync.h"
#include "multibeam/UdpSocket.h"

#include "multibeam/FlashBlock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CTalmiraNetwork;

class CQynDevice {
public:
  static constexpr int kLinkActivityLimit = 60;
  static constexpr talmira::Ipv4 kDefaultAltAddress{192, 168, 2, 201};
  static constexpr talmira::Ipv4 kDefaultAltMask{255, 255, 255, 0};
  // Version words beyond which the device is given its offline configuration.
  static constexpr uint16_t kVelConfigVersion = 1632;
  static constexpr uint16_t kVgaPowerUpVersion = 1120;

  CQynDevice(CTalmiraNetwork &network, uint16_t id, int headType);
  // Closes the device (the base's own part: a derived device closes itself
  // in its own destructor, before its members go).
  virtual ~CQynDevice();

  // Closing, for good: every transfer and wait of the device is asked to
  // end. Callable on any thread, also the device's own; never waits.
  virtual void RequestClose();
  // RequestClose, then waits for the device's own threads to end. Never on
  // one of them (the device's deleter hands such a close to another
  // thread). Idempotent.
  virtual void Close();
  bool Closing() const { return ClosingFlag_.load(); }
  CQynDevice(const CQynDevice &) = delete;
  CQynDevice &operator=(const CQynDevice &) = delete;

  // Clears len bytes of dst and copies at most len - 1 characters of the name.
  virtual void DeviceName(char *dst, int len) const;
  // Stamps the header and sends a copy of the message to the device. True
  // when the datagram was handed to an open socket; false when it was
  // dropped unsent (network not started, identifier 0 or 1 outside the
  // production mode, a ping or zoom configuration before the device runs).
  virtual bool Send(const talmira::Message &message, uint8_t kind);
  // Passes a message to the host in software modes 1, 3 and 5; a reply
  // passed as it came goes with the length -1 (CallbackRaw).
  virtual void Callback(int type, int length, const void *data);
  void CallbackRaw(int type, talmira::ByteView d);
  virtual bool IsHub() const { return false; }

  CTalmiraNetwork &Network() const { return Network_; }

  uint16_t Id() const { return Id_.load(); }
  // Changing the identifier clears the version-received flag.
  void SetId(uint16_t id);
  uint8_t DeviceByte() const { return DeviceByte_.load(); }
  void SetDeviceByte(uint8_t b) { DeviceByte_.store(b); }
  int HeadType() const { return HeadType_.load(); }
  void SetHeadType(int type) { HeadType_.store(type); }
  int DeviceState() const { return DeviceState_.load(); }
  void SetDeviceState(int state) { DeviceState_.store(state); }
  bool VersionReceived() const { return VersionReceived_.load(); }
  // The offline configuration choices (velocimeter configuration, VGA
  // power-up); setting either makes the device byte 2.
  void SetOfflineChoice(int which, bool on);
  uint8_t OfflineFlags() const;
  // Survey output form of this device (0 off, 1 and 2).
  uint16_t SurveyMode() const { return SurveyMode_.load(); }
  void SetSurveyMode(uint16_t m) { SurveyMode_.store(m); }
  // Tries of a flash block beyond the first.
  uint8_t RetriesPerBlock() const { return RetriesPerBlock_.load(); }
  void SetRetriesPerBlock(uint8_t n) { RetriesPerBlock_.store(n); }
  std::array<uint16_t, 6> VersionInfo() const;

  // Destination.
  void UseAltAddress(const talmira::Ipv4 &address, const talmira::Ipv4 &mask);
  void SetTxToAlt(bool on) { TxToAlt_.store(on); }
  bool TxToAlt() const { return TxToAlt_.load(); }
  talmira::Ipv4 AltAddress() const;
  talmira::Ipv4 AltMask() const;
  talmira::Ipv4 Destination() const;

  // Configuration messages: edited and sent under one lock, so that a send
  // always takes a consistent copy.
  template <class F> auto EditConfig(F f) {
    std::lock_guard<std::mutex> lock(ConfigLock_);
    return f(Config_);
  }
  struct ConfigBlocks {
    talmira::Message Network = talmira::DefaultNetworkConfiguration();
    std::array<talmira::Message, 2> Serial{talmira::DefaultSerialConfiguration(0),
                                           talmira::DefaultSerialConfiguration(0)};
    talmira::Message Offline = talmira::DefaultOfflineConfiguration();
    talmira::Message Mdio = talmira::DefaultMdioBlock();
    std::array<uint32_t, 4> RateAdaption{};
  };
  bool SendNetworkConfig();
  bool SendStayAlive();
  bool SendDiagnosticRequest();
  // Sends the offline configuration when the version words call for it.
  void SendAutomaticOfflineConfig();

  // The 50 ms link-activity count: 60 means no status for 3 s.
  void LinkActivityTick();
  int LinkActivity() const { return LinkActivity_.load(); }

  // Replies every device gives; true when the type was one of them.
  bool HandleDeviceReply(talmira::ByteView d);

  // Last flash acknowledgement and flash data, and their events.
  std::array<uint8_t, 16> FlashAckRecord() const;
  std::array<uint8_t, 1040> FlashDataRecord() const;
  talmira::AutoResetEvent FlashAckEvent, FlashDataEvent;
  // Waits for this device's acknowledgement / data of an address (another
  // device's or another address's never counts); false on time-out or when
  // abort is set.
  bool WaitFlashAck(uint32_t address, std::chrono::milliseconds wait, std::array<uint8_t, 16> &out,
                    const std::atomic<bool> &abort);
  bool WaitFlashData(uint32_t address, std::chrono::milliseconds wait, std::array<uint8_t, 1040> &out,
                     const std::atomic<bool> &abort);

  // Kind byte of a message of this device.
  uint8_t KindOf(uint8_t type) const { return KindFor(type); }

  // --- flash transfers (one at a time per device, on a thread of its own) ---
  // Production mode only: loads the image for the tag's region and starts
  // programming; the outcome comes through the progress function. Returns
  // the first progress code reported (0 when nothing was reported).
  int ProgramFpga(const char *file, const char *tag, int fpgaType);
  void AbortTransfer();
  // One 1040-byte flash write; refused (false) for the protected addresses.
  bool WriteFlashBlock(uint32_t address, bool flag, const uint8_t *block);
  // The configuration area, on the caller's thread: result codes 50-58.
  int WriteConfiguration(const uint8_t *buffer, int length, int *done);
  int ReadConfiguration(uint8_t *buffer, int length, int *done);
  bool TransferRunning() const { return TransferRunning_.load(); }
  void JoinTransfer();
  const CTalmiraFlashBlock &LoadedImage() const { return Images_[0]; }
  // Waits of the transfers (tests shorten them): acknowledgement, read-back,
  // and one step of the wait for the running state; read repeats of the
  // configuration read before it gives up.
  std::atomic<std::chrono::milliseconds> FlashAckWait{std::chrono::milliseconds(10000)},
      FlashDataWait{std::chrono::milliseconds(5000)}, RunningWait{std::chrono::milliseconds(1000)};
  static constexpr int kConfigReadRepeats = 3;

protected:
  // Kind byte of a message: 2, or 30 where the head family asks for it.
  virtual uint8_t KindFor(uint8_t type) const;
  // Starts a transfer thread unless one runs.
  bool StartTransfer(std::function<void()> body);
  void Progress(int code, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0);
  // Waits (in steps, reporting 34) until the device runs; false after 29,
  // or at once when abort is set or the device closes.
  bool WaitUntilRunning(const std::atomic<bool> &abort);
  talmira::TimedRecursiveMutex LinkActivityLock_;
  std::atomic<int> LinkActivity_{0};

private:
  enum Reply { kGateFlashAck, kGateFlashData, kGateI, kGateJ, kGateK, kGateVersion, kReplies };

  CTalmiraNetwork &Network_;
  std::atomic<uint16_t> Id_;
  std::atomic<uint8_t> DeviceByte_{1};
  std::atomic<int> HeadType_;
  std::atomic<int> DeviceState_{0};
  std::atomic<bool> TxToAlt_{false};
  std::atomic<bool> VersionReceived_{false};
  std::atomic<uint8_t> RetriesPerBlock_{1};
  std::atomic<bool> OfflineChoices_[2] = {};
  std::atomic<uint16_t> SurveyMode_{0};

  mutable std::mutex AddressLock_;
  talmira::Ipv4 AltAddress_ = kDefaultAltAddress;
  talmira::Ipv4 AltMask_ = kDefaultAltMask;

  std::mutex ConfigLock_;
  ConfigBlocks Config_;

  mutable std::mutex RecordLock_;
  std::array<uint16_t, 6> Version_{};
  std::array<uint8_t, 16> FlashAck_{};
  std::array<uint8_t, 1040> FlashData_{};

  talmira::CallbackGate ReplyGates_[kReplies];

  // Set once, when the device is closed: blocking calls and transfers end.
  std::atomic<bool> ClosingFlag_{false};
  talmira::ManualResetEvent ClosingEvent_;

  void FpgaThread();

  std::mutex TransferLock_;
  std::thread Transfer_;
  std::atomic<bool> TransferRunning_{false};
  std::atomic<bool> FpgaAbort_{false};
  // The loaded image (block 0) and a second block; the region and kind.
  std::array<CTalmiraFlashBlock, 2> Images_;
  uint32_t FpgaType_ = 0;
  uint32_t RegionStart_ = 0, RegionSize_ = 0;
  uint32_t ImageBlocks_ = 0;
};
