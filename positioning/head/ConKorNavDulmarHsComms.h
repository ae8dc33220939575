#pragma once
// TConKorNavDulmarHsComms: the navigation hub's fast serial output. The hub
// sends the raw hydrophone block of every ping on it, framed (see
// positioning/head/DulmarHsFrames.h); this node cuts the stream into frames and
// passes each block into the exchange as raw-data parts (type 77, at most
// 4096 bytes each, bit 7 of the sequence byte on the last), from the
// positioning head's address, where the positioning head node joins them.
// It only receives. The link group builds one for every enabled "Comms"
// entry of kind 8. A block's parts carry the time its frame began to come
// in, which is when the ping it records was heard, not the time the last of
// its many bytes did.
//
// Its traffic teaches the link group no route: commands for the
// positioning head keep leaving through the hub's main link.

#include "positioning/head/DulmarHsFrames.h"

#include "core/exchange/ConNode.h"

#include <cstdint>
#include <vector>

class TDcComPort;
class TConQelGroup;

class TConKorNavDulmarHsComms : public TConNode {
  Q_OBJECT

public:
  static constexpr TNodes kDefaultNode = 90;
  // A block cut into more parts than the sequence byte can number (bit 7
  // marks the last) cannot be joined again.
  static constexpr size_t kMaxParts = 128;

  explicit TConKorNavDulmarHsComms(QObject *owner = nullptr);
  ~TConKorNavDulmarHsComms() override;

  // On: reads the settings and, when they are valid, opens the port. Off:
  // closes the port.
  void SetActive(bool value) override;
  bool LoadSettings();
  bool SettingsValid() const { return settingsValid_; }

  // Bytes as the port delivers them (the receive handler's work).
  void Receive(const std::string &bytes);
  // Cuts a block into raw-data parts and sends them to the configured node,
  // stamped with the time given (0: now).
  void SendPayload(const std::vector<uint8_t> &payload, TDateTime arrived = 0);

  TDcComPort &ComPort() { return *port_; }
  TDulmarHsFrameDecoder &Decoder() { return decoder_; }
  const std::vector<uint8_t> &LastPayload() const { return payload_; }
  uint32_t BlocksSent() const { return blocksSent_; }
  uint32_t BlocksRefused() const { return blocksRefused_; }

private:
  void RxChar(uint32_t count);

  TDcComPort *port_;
  TDulmarHsFrameDecoder decoder_;
  std::vector<uint8_t> payload_;
  TConMsg part_;
  bool settingsValid_ = false;
  uint32_t blocksSent_ = 0;
  uint32_t blocksRefused_ = 0;
};

// The link maker of "Comms" kind 8 (for the data module's seams).
TConNode *NewNavHubLink(TConQelGroup &group);
