#pragma once
// TConSolvaneComms: the link that reaches the inertial navigation unit (the
// INS) directly, over a serial port or TCP, when it is not wired to a sonar
// head's link. The link group builds one for every "Comms" entry of kind 21
// and gives it a link exchange of its own.
//
// The link carries INS frames both ways: each line the INS sends goes into
// the exchange for the INS node's address (normally 120), and the frames
// the INS node builds arrive here in node messages and go to the INS as they
// are. It stands in for a head at that address (alive, version and
// user-configuration records), reads the INS's configuration (messages 530,
// 531, 532 and 536) into the user-configuration record it hands out, and
// polls and supervises the INS on the shared tick: a communications poll
// until data flows, data requests on the data timer, a no-reply limit, and
// in Ethernet mode a reachability probe and reconnection.
//
// Everything runs on the main thread. Frames to the INS leave through a
// paced write queue ("WriteTimer"): a frame written waits its pause (30, 50
// or 100 ms) before the next one goes. The connect timer ("ConnectTimer",
// 1000 ms in Ethernet mode) and the data timer ("DataTimer", 200 ms until
// the INS node sets the rate) are child timers too.
//
// What the INS sends is handled a bounded batch of lines at a time: the rest
// waits for the next turn of the event loop ("DrainTimer", 0 ms), and the
// TCP connection reads nothing more until it has gone, so that an INS that
// sends faster than the program reads cannot hold up the main thread (the
// servers, the windows) nor fill its memory.

#include "core/exchange/ConNode.h"
#include "ins/InsLineBuffer.h"
#include "ins/InsTransport.h"

#include <QTimer>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class TDcComPort;

class TConSolvaneComms : public TConNode {
  Q_OBJECT

public:
  static constexpr TNodes kOwnNode = 120;
  static constexpr TNodes kDefaultInsNode = 120;
  static constexpr uint16_t kDefaultPort = 24220;
  static constexpr const char *kDefaultAddress = "192.168.1.16";
  static constexpr int kNoReplyLimit = 3;
  static constexpr int kIdleLimit = 5;
  static constexpr int kProbeTimeoutMs = 1000;
  static constexpr int kConnectTimeoutMs = 2000;
  static constexpr size_t kCfgBlockLen = 145;
  static constexpr size_t kLinePart = 255;
  // The longest line taken, line feed included: as many parts of kLinePart
  // as a part's sequence byte can count (0..126; the last marked with bit 7,
  // and 255 would abort). No INS line comes near it; a longer one is
  // dropped.
  static constexpr size_t kMaxLineParts = 127;
  static constexpr size_t kMaxLine = kMaxLineParts * kLinePart;
  // Bytes received and waiting to be handled, at most.
  static constexpr size_t kMaxPending = 1 << 20;
  // Lines handled in one turn of the event loop, and the time after which
  // a turn stops early.
  static constexpr int kLinesPerTurn = 256;
  static constexpr int kTurnBudgetMs = 5;

  explicit TConSolvaneComms(QObject *owner = nullptr);
  ~TConSolvaneComms() override;

  // On: loads the settings; registers (and ticks) only when its serial
  // port is set, enabled and opens; in Ethernet mode it connects and, when
  // not registered, runs its supervision on the connect timer. Off: saves
  // the settings and closes the port.
  void SetActive(bool value) override;
  void Tick() override;
  // Messages for the INS node's address (see the table in the source).
  void Write(const TConMsg &msg) override;

  // TCP instead of serial; stores "IsEthernet" under the node key.
  void SetIsEthernet(bool on);
  bool IsEthernet() const { return isEthernet_; }
  bool LoadSettings();
  bool SaveSettings();

  // --- State, as tests and the diagnostics read it ---
  TNodes InsNode() const { return insNode_; }
  std::string NodeKey() const { return nodeKey_; }
  const std::string &InsAddress() const { return insAddress_; }
  uint16_t InsPort() const { return insPort_; }
  bool Online() const { return online_; }
  bool DataSeen() const { return dataSeen_; }
  bool DataRequested() const { return dataRequested_; }
  bool ConfigRequested() const { return configRequested_; }
  bool ConfigComplete() const { return configComplete_; }
  bool ConfigDelivered() const { return configDelivered_; }
  bool Suspended() const { return suspended_; }
  bool PingAnswered() const { return pingAnswered_; }
  bool TcpConnected() const;
  int NoReplyCount() const { return noReply_; }
  int IdleCount() const { return idle_; }
  uint8_t Sequence() const { return seq_; }
  uint8_t UnrequestedMask() const { return unrequested_; }
  int DataTimerInterval() const { return dataTimer_.interval(); }
  const std::array<uint8_t, kCfgBlockLen> &CfgBlock() const { return cfgBlock_; }
  const TConMsg &AliveRec() const { return aliveRec_; }
  const TConMsg &VersionRec() const { return versionRec_; }
  const TConMsg &UserCfgRec() const { return userCfgRec_; }
  TDcComPort &ComPort() { return *port_; }
  TInsTcpTransport &Tcp() { return *tcp_; }
  // Frames and messages refused: lines or frames longer than a buffer,
  // frames from the INS node that do not fit their message, rates out of
  // range.
  uint32_t Refused() const { return refused_; }
  // Frames dropped because the way to the INS was not open.
  uint32_t Unsent() const { return unsent_; }
  // Received bytes waiting to be handled; lines dropped for their length.
  size_t Backlog() const { return rx_.Pending(); }
  uint32_t DroppedLines() const { return rx_.DroppedLines(); }

private:
  struct TQueued {
    std::string bytes;
    int pauseMs;
  };

  void BuildRecords();
  void ResetCfgBlock();
  TInsTransport &Transport();
  void OpenPort();
  void ClosePort();
  // The INS's lines.
  void Received(const std::string &bytes);
  void Drain();
  void ProcessLine(std::string_view line);
  void ParseCfg(std::string_view line);
  void Forward(std::string_view line);
  // Into the exchange, for the INS node.
  void SendToIns(const TConMsg &msg);
  void SendFlag(uint32_t code);
  void SendAlive();
  void ReplyRecord(const TConMsg &request, TConMsg rec, bool bbUser);
  // To the INS.
  void Request(uint16_t message, int pauseMs);
  void SendFrame(std::string frame, int pauseMs);
  void PumpWrites();
  void PassFrame(const TConMsg &msg, bool cfg);
  // Supervision.
  void Supervise();
  void GoOffline();
  void RequestConfig();
  void DataTimerTick();
  void ConnectTimerTick();
  void Connect(bool on);
  void Reconnect();
  void Probe(bool thenCfgComplete);
  void ResetOnReboot();

  TDcComPort *port_;
  std::unique_ptr<TInsSerialTransport> serial_;
  TInsTcpTransport *tcp_;
  QTimer connectTimer_;
  QTimer dataTimer_;
  QTimer writeTimer_;
  QTimer drainTimer_;
  std::deque<TQueued> writes_;

  // Settings.
  TNodes insNode_ = kDefaultInsNode;
  std::string nodeKey_;
  std::string insAddress_ = kDefaultAddress;
  uint16_t insPort_ = kDefaultPort;
  bool switchedOn_ = false; // SetActive(true) since the last SetActive(false)
  bool enabled_ = false;
  bool portUsable_ = false;
  bool isEthernet_ = false;
  bool disableInit_ = false;

  // State.
  int noReply_ = 0, idle_ = 0;
  bool dataSeen_ = false, configDelivered_ = false, configRequested_ = false, online_ = false, dataRequested_ = false,
       suspended_ = false, pingAnswered_ = false, configComplete_ = false, toggle_ = false, probing_ = false;
  std::array<bool, 4> cfgReceived_{}; // 530, 531, 532, 536
  uint8_t unrequested_ = 0;           // bits 1..4 for 530, 531, 532, 536
  uint8_t seq_ = 0;
  TInsLineBuffer rx_{kMaxLine, kMaxPending};
  bool draining_ = false;
  uint32_t refused_ = 0, unsent_ = 0;

  TConMsg aliveRec_, versionRec_, userCfgRec_;
  std::array<uint8_t, kCfgBlockLen> cfgBlock_{};
};

// The INS link for the link group's "Comms" entries of kind 21, owned by
// the group (the data module hands this maker to the group's link factory).
class TConQelGroup;
TConNode *NewInsLink(TConQelGroup &group);
