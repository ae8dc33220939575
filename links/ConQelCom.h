#pragma once
// The link node for one serial port that leads to an interface card, to a
// port of the sensor hub or surface control unit, or straight to a head or
// a direct responder. Every V4 frame it receives becomes a node message
// handed to its link exchange; every command the link group passes to it
// goes out as a V4 frame. At 57600 baud it also serves an attitude sensor
// wired to the same port, presented as a head at node 76, and it wakes
// acoustic responders reached through a proxy modem.
//
// The link registers at 255 in its own link exchange (TQelConExchange),
// which the link group builds for it; it never sees the main exchange.

#include "core/exchange/ConNode.h"
#include "links/V4ComPort.h"

#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TConQelCom;

using TComQelErrorEvent = std::function<void(TConQelCom *Sender, TV4SerError err)>;
using TComQelNotifyEvent = std::function<void(TConQelCom *Sender)>;
using TComQelActivityEvent = std::function<void(TConQelCom *Sender, TNodes nd)>;

// The attitude sensor's node address on a 57600-baud card line.
constexpr TNodes kSensorNode = 76;

class TConQelCom : public TConNode {
  Q_OBJECT
  Q_PROPERTY(TNodes Node READ Node WRITE SetNode)
  Q_PROPERTY(TPriority Priority READ Priority WRITE SetPriority)
  Q_PROPERTY(AppEnums::TAppClasses ConClass READ ConClass WRITE SetConClass)
  Q_PROPERTY(bool V3Mode READ V3Mode WRITE SetV3Mode)
  Q_PROPERTY(bool DynamicV3V4 READ DynamicV3V4 WRITE SetDynamicV3V4)
  Q_PROPERTY(int V3Txf READ V3Txf WRITE SetV3Txf)
  Q_PROPERTY(int V3Slope READ V3Slope WRITE SetV3Slope)
  Q_PROPERTY(bool ProxyQel READ ProxyQel WRITE SetProxyQel)
  Q_PROPERTY(bool ProxyHead READ ProxyHead WRITE SetProxyHead)

public:
  explicit TConQelCom(QObject *owner = nullptr);
  ~TConQelCom() override;

  // --- Node overrides ---
  // On: reads the settings and opens the port when the channel is enabled
  // and names a port; registers while the port is open or waiting for its
  // device. Off: reboots the heads heard on this line, then closes.
  void SetActive(bool value) override;
  // Commands from the link group: framed onto the port.
  void Write(const TConMsg &msg) override;

  // --- Settings (from Key) ---
  void LoadSettings();
  void SaveSettings();

  // The link exchange moved a direct responder to node S: commands for S go
  // to node nd on this line.
  void SetNodeRemap(TNodes s, TNodes nd) { remap_[s] = nd; }
  TNodes NodeRemap(TNodes s) const { return remap_[s]; }
  // A frame came from this source since the port was opened.
  bool Seen(TNodes s) const { return seen_[s] != 0; }

  TV4ComPort &Codec() { return codec_; }
  // Receive handler of the codec (a frame, sentence or binary message; a
  // reply line in V3 mode).
  void Receive(std::string_view frame);
  // The V3 idle poll, once a shared tick in V3 mode.
  void Tick() override;

  bool V3Mode() const { return v3Mode_; }
  // With DynamicV3V4 set, a change closes the link, and 200 ms later opens
  // it again in the new mode; otherwise nothing changes.
  void SetV3Mode(bool value);
  bool DynamicV3V4() const { return dynamicV3V4_; }
  void SetDynamicV3V4(bool value) { dynamicV3V4_ = value; }
  int V3Txf() const { return v3Txf_; }
  void SetV3Txf(int value) { v3Txf_ = value; }
  int V3Slope() const { return v3Slope_; }
  void SetV3Slope(int value) { v3Slope_ = value; }
  bool ProxyQel() const { return proxyQel_; }
  void SetProxyQel(bool value) { proxyQel_ = value; }
  bool ProxyHead() const { return proxyHead_; }
  void SetProxyHead(bool value) { proxyHead_ = value; }

  // --- The V3 protocol (ConQelComV3.cpp) ---
  static constexpr size_t kV3BlockLen = 119;    // parameter and command-12 blocks
  static constexpr size_t kV3AuxBlockLen = 104; // code 17 and 103 bytes
  static constexpr size_t kV3ReplyBufLen = 716837;
  // The rest of a reply cut by a 0x0A in its data is waited for this long.
  static constexpr int64_t kV3PartialWaitMs = 1000;
  // A command written to the link, repacked as V3 commands.
  void TranslateToV3(const TConMsg &msg);
  // One reply line.
  void CommsRxV3(std::string_view line);
  void V3IdlePoll();
  // One command record each; false when it was not sent (not in V3 mode, or
  // a reply is awaited).
  bool SendCommandV3(uint8_t code);
  bool SendHeadCommandV3(const uint8_t *bytes, size_t count);
  bool SendGetDataV3(uint32_t argument);
  uint8_t V3AliveFlags() const { return v3AliveFlags_; }
  TNodes V3Address() const { return v3Address_; }
  bool V3Waiting() const { return v3Waiting_; }
  uint8_t V3LastCommand() const { return v3LastCmd_; }

  bool ChannelEnabled() const { return enabled_; }
  uint32_t PortNumber() const { return port_; }
  uint8_t ComDevice() const { return comDevice_; }
  // Port location code written by the channel setup.
  uint8_t PortType() const { return type_; }
  // 0 not known, 1 no hand controller, 2 hand controller present.
  uint8_t YerkStatus() const { return yerkStatus_; }
  uint8_t LanStatus() const { return lanStatus_; }
  TNodes LastSourceNode() const { return lastSource_; }
  // Frames dropped because they are too short to hold a whole header, or
  // because their length word disagrees with their size; in V3 mode also
  // replies too short for a code, longer than their length word, not
  // completed within a second, or too long for a node message.
  uint64_t BadFrames() const { return badFrames_; }
  // Relayed frames dropped because another link serves the head they name.
  uint64_t RefusedFrames() const { return refusedFrames_; }

  // The sensor's state.
  bool SensorActive() const { return sensorActive_; }
  uint8_t SensorAliveFlags() const { return sensorAliveFlags_; }
  const TConMsg &SensorVersion() const { return sensorVersion_; }
  const TConMsg &SensorUserCfg() const { return sensorUserCfg_; }
  bool ResponderSeen() const { return responderSeen_; }

  TComQelErrorEvent OnComError;
  TComQelNotifyEvent OnYerkStatus;
  TComQelNotifyEvent OnLanStatus;
  TComQelActivityEvent OnComActivity;

private:
  void Open();
  void Close();
  void Activity();
  void DeliverFrame(std::string_view frame);
  void SensorPath(std::string_view data);
  void SensorCommand(const TConMsg &msg);
  void PostSensor(TConMsg &msg, TNodes nd);
  void MarkSensorActive();
  void SensorActiveTimer();
  void SensorAliveTimer();
  void ResponderTimer();
  void WakeResponder();
  void EndResponderWake();
  void ModeSwitch();
  void BuildSensorRecords();
  void LoadSensorVersion();
  void SendRebootSweep();
  bool At57600() const;
  // V3.
  void PrepareV3();
  void V3Unexpected(const std::string &what);
  std::vector<uint8_t> V3Record(size_t argBytes) const;
  bool V3Ready(const char *caller);
  bool SendV3Record(const std::vector<uint8_t> &record);
  void V3SendParams();
  void V3SendCmd12();
  void V3SendAux();
  void V3SendGetData();
  void V3SendPlain(uint8_t code, bool &pending);
  void V3SendNextPending();
  void V3HeadCommand(ByteSpan body);
  void V3Reply(ByteSpan line);
  void V3Post(TNodes a, uint8_t type, ByteSpan body);
  void V3ReplyTimeout();

  TV4ComPort codec_;
  bool v3Mode_ = false;
  bool pendingV3Mode_ = false;
  bool enabled_ = false;
  uint32_t port_ = 0;
  TNodes lastSource_ = 0;
  int v3Txf_ = 585;
  int v3Slope_ = 140;

  TConMsg sensorAlive_;
  TConMsg sensorVersion_;
  TConMsg sensorUserCfg_;
  uint8_t sensorAliveFlags_ = 64;
  bool sensorVersionLoaded_ = false;

  QTimer *responderTimer_ = nullptr;
  int responderCount_ = 0;
  bool responderSeen_ = false;
  bool responderWoken_ = false;
  TBaudRate savedBaud_ = br115200;

  bool sensorActive_ = false;
  QTimer *sensorActiveTimer_ = nullptr;
  int sensorActiveCount_ = 0;
  QTimer *sensorAliveTimer_ = nullptr;
  int sensorAliveCount_ = 0;

  QTimer modeTimer_;

  QTimer *v3ReplyTimer_ = nullptr;
  bool v3Idle_ = false;
  uint8_t v3AliveFlags_ = 64;
  TNodes v3Address_ = 0;
  std::array<uint8_t, kV3BlockLen> v3Params_{};
  std::array<uint8_t, kV3BlockLen> v3Cmd12_{};
  std::array<uint8_t, kV3AuxBlockLen> v3Aux_{};
  uint32_t v3GetDataArg_ = 0;
  struct {
    bool params = false, cmd12 = false, getData = false, aux = false, cmd15 = false, cmd32 = false;
  } v3Pending_;
  bool v3Waiting_ = false;
  uint8_t v3LastCmd_ = 0;
  // A reply whose line ended before its length word: what has come so far.
  std::string v3Partial_;
  int64_t v3PartialSinceMs_ = 0;

  bool proxyQel_ = false;
  bool proxyHead_ = false;
  std::array<TNodes, 256> remap_{};
  std::array<uint8_t, 256> seen_{};
  uint8_t yerkStatus_ = 0;
  uint8_t lanStatus_ = 0;
  bool dynamicV3V4_ = false;
  uint8_t comDevice_ = 0;
  uint8_t type_ = 0;
  uint64_t badFrames_ = 0;
  uint64_t refusedFrames_ = 0;
};
