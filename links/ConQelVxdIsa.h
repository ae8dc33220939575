#pragma once
// The link node of the maker's ISA interface card through its older,
// dynamically loaded driver ("\\.\QELV4.VXD"), which runs only on the older
// family of the operating system. It serves the card's LAN, hand
// controller (node 253), Aux and Com serial channels, a V3 channel and the
// ADC. Every operation is one command record passed to the driver; the
// driver posts a numbered window message (2024) for every event, so that a
// lost one shows. LAN writes wait in a queue and go out one at a time, each
// acknowledged by the card.

#include "links/ConQelCard.h"
#include "platform/CardDriver.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The LAN transmit queue: copies of 264-byte write records, first in first
// out; the first goes out when it is added to an empty queue and again on
// a transmit time-out, the next when the card reports the first done.
class TLanWriteQ {
public:
  // Sends a record to the driver; false when it failed.
  using TSender = std::function<bool(std::vector<uint8_t> &record)>;
  static constexpr int kMaxRetries = 5;

  explicit TLanWriteQ(TSender send) : send_(std::move(send)) {}
  void Add(const std::vector<uint8_t> &record);
  void SendFirst();
  void RemoveFirst();
  // A transmit time-out: the first goes again, or is dropped (answering
  // true) when it has timed out kMaxRetries times.
  bool Retry();
  void Clear() { q_.clear(); }
  size_t Count() const { return q_.size(); }

private:
  struct Item {
    std::vector<uint8_t> record;
    int retries = 0;
  };
  TSender send_;
  std::deque<Item> q_;
};

class TConQelVxdIsa : public TConQelCard {
  Q_OBJECT

public:
  // Channel codes of the channel map.
  enum TChannel : uint8_t { chUnknown = 0, chLan = 1, chAux = 2, chCom = 3, chYerk = 4, chAdc = 5, chV3 = 6 };
  static constexpr uint32_t kEventMessage = 2024; // UM_QELMESSAGE
  static constexpr uint32_t kCommandIo = 0x1007;
  static constexpr uint32_t kVersionIo = 0x1008;
  static constexpr size_t kRecordLen = 264;
  static constexpr size_t kMaxRecordData = 253;
  static constexpr size_t kMinCardMsg = kMsgHdrLen;
  static constexpr size_t kMaxCardMsg = 250;

  explicit TConQelVxdIsa(QObject *owner = nullptr);
  ~TConQelVxdIsa() override;

  void SetActive(bool value) override;
  void WndProc(TNodeMessage &message) override;
  void Write(const TConMsg &msg) override;

  // Passes one command record to the driver (the port handle filled in).
  bool SendCommand(std::vector<uint8_t> &record);
  static const char *CommandName(uint8_t code);

  bool PortOpen() const { return portOpen_; }
  uint8_t CardKind() const { return cardKind_; }
  TChannel Channel(TNodes nd) const { return TChannel(TConQelCard::Channel(nd)); }
  bool Relay() const { return relay_; }
  const TLanWriteQ &LanQueue() const { return lanQ_; }

private:
  void ReadDriverSettings(TRegistryCtrl &reg) override;
  void OpenDriver();
  void CloseDriver();
  std::vector<uint8_t> Record(uint8_t code, TNodes src, TNodes dest) const;
  void SendYerkRecord();
  void SendAdcRequest();
  void QelMessage(uintptr_t wParam, intptr_t lParam);
  void ReadChannel(uint8_t channel, uint32_t waiting);
  void Process(uint8_t channel, const std::vector<uint8_t> &record);
  void LanStatusEvent(uint8_t status);

  std::unique_ptr<platform::VxdDevice> driver_;
  uint32_t portHandle_ = 0;
  bool portOpen_ = false;
  uint8_t cardKind_ = 0;
  uint8_t expectedSeq_ = 0;
  uint8_t lastSeq_ = 0;
  bool relay_ = false;
  uint32_t bytesAnnounced_ = 0;
  int32_t irq_ = 0;
  int32_t ioBase_ = 0;
  std::array<uint8_t, 22> yerkOut_{};
  // Events posted by a driver that was since closed are wiped.
  uint32_t generation_ = 0;
  TLanWriteQ lanQ_;
};
