#pragma once
// The sonar ghost: gives a remote program that drives sonar heads a local
// sonar as if it were a head of its own. It sits at the local head's
// address as a priority-0 listener and never commands the head. It watches
// the head's version, configuration, parameters and scan lines, answers the
// remote program's requests for version, configuration and data as a head
// would, and builds each data reply by merging queued local scan lines into
// one line shaped by the remote program's own parameters.
//
// Parameter blocks (local P1 from the local head's traffic, remote P2 from
// the remote program) are the 68 bytes from offset 16 of a parameter
// command (sub-command 29): the 64-byte block and the two words at 80 and
// 82. Their bytes are numbered from 0 at message offset 16. The sonar
// node's own command is 83 bytes long (its 67-byte record): what it holds is
// taken and the missing last byte reads as 0.

#include "core/remote/ConBasicClientSocket.h"
#include "core/exchange/LanProcessor.h"

#include <QTimer>
#include <array>
#include <deque>
#include <functional>

// Decides whether a complete head-data message is a scan line the ghost may
// queue (the message may be changed in place). The program gives the server
// its scan-line decoder, which hands it to each ghost; without one a line is
// taken when its bins lie inside the message.
using TGhostScanLineCheck = std::function<bool(TConMsg &Msg)>;

class TConSonarGhostClientSocket : public TServerGhostClient {
  Q_OBJECT

public:
  static constexpr size_t kParamLen = 68;
  static constexpr size_t kParamMsgOffset = 16;
  // The shortest parameter command taken: the sonar node's, 83 bytes.
  static constexpr size_t kMinParamMsgLen = kParamMsgOffset + kParamLen - 1;
  static constexpr size_t kMaxQueued = 101;
  static constexpr size_t kReplyHdrLen = 46;
  static constexpr size_t kAliveLen = 23;
  static constexpr uint8_t kSubParams = 29;
  static constexpr uint8_t kSubGains = 30;
  // Bit 6 of the head state: the head wants its parameters.
  static constexpr uint8_t kStateParamsWanted = 0x40;
  // The largest bin count whose reply still fits a length word.
  static constexpr uint16_t kMaxReplyBins = uint16_t(65535 - kReplyHdrLen);

  using TParams = std::array<uint8_t, kParamLen>;

  explicit TConSonarGhostClientSocket(QObject *owner = nullptr);
  ~TConSonarGhostClientSocket() override;

  void SetActive(bool value) override;
  // Sends the alive message when no reply went out since the last tick,
  // and, while the remote program's parameters are wanted, the master state.
  void Tick() override;
  // Local traffic of the head's address.
  void Write(const TConMsg &msg) override;
  // Requests and parameters from the remote program.
  void SocketData(const TConMsg &Msg) override;

  void SetScanLineCheck(TGhostScanLineCheck check) { scanLineCheck_ = std::move(check); }

  // The reply timer's tick: sends one composed reply per pending request.
  void ReplyTimerTick();
  // Builds the reply from the queue; false when nothing could be merged or
  // the remote program asked for no bins.
  bool ComposeReply();

  // State, for the tests and the diagnostics.
  const TParams &LocalParams() const { return p1_; }
  const TParams &RemoteParams() const { return p2_; }
  bool ConfigSeen() const { return configSeen_; }
  int PendingRequests() const { return pending_; }
  size_t QueuedLines() const { return queue_.size(); }
  const std::deque<TConMsg> &Queue() const { return queue_; }
  const TConMsg &Reply() const { return reply_; }
  uint8_t HeadState() const { return headState_; }
  uint8_t StepThreshold() const { return stepThreshold_; }
  QTimer &ReplyTimer() { return replyTimer_; }

private:
  void RecomputeLimits();
  void Merge(const TConMsg &line, uint16_t bins);
  static bool TakeParams(const TConMsg &msg, TParams &into);
  static void TakeGains(const TConMsg &msg, TParams &into);

  TGhostScanLineCheck scanLineCheck_;
  TLanProcessor lan_;
  TParams p1_{};
  TParams p2_{};
  TConMsg version_;
  TConMsg user_;
  bool configSeen_ = false;
  std::deque<TConMsg> queue_;
  TConMsg reply_;
  TConMsg alive_;
  uint8_t headState_ = kStateParamsWanted;
  int pending_ = 0;
  bool sent_ = false;
  QTimer replyTimer_;
  uint8_t stepThreshold_ = 0;
  uint16_t lastBearing_ = 0;
  uint16_t leftLimit_ = 0; // remembered words of the last merged line
  uint16_t rightLimit_ = 0;
};

// The same for a sidescan.
class TConSidescanGhostClientSocket : public TConSonarGhostClientSocket {
  Q_OBJECT

public:
  using TConSonarGhostClientSocket::TConSonarGhostClientSocket;
};
