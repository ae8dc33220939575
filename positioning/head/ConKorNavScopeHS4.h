#pragma once
// TConKorNavScopeHS4: plays a USBL positioning head without one. The four
// hydrophone channels are wired to a four-channel USB oscilloscope
// (THS4_Scope); the node answers the positioning head node with what a
// head sends (alives, version, user configuration, navigation records) and
// works each fix out itself with the compact routine of ScopeUSBL.h. The
// link group builds one for every enabled "Comms" entry of kind 7.
//
// The oscilloscope's library is named by the entry's "ScopeLibrary" value
// (default "HS4"); the node opens the instrument at its first activation,
// once it has its settings. No such library exists on Linux: there the node
// stays without an instrument, and its alives say so (no 0x02).

#include "positioning/head/HS4Scope.h"
#include "positioning/head/KorNavMessages.h"
#include "positioning/head/ScopeUSBL.h"

#include "core/exchange/ConNode.h"
#include "core/globals/GlobalRecords.h"

#include <memory>

class TConQelGroup;

class TConKorNavScopeHS4 : public TConNode {
  Q_OBJECT

public:
  static constexpr uint8_t kAliveParamsWanted = 0x40;
  static constexpr uint8_t kAliveConfigured = 0x80;
  static constexpr uint8_t kAliveScopeOpen = 0x02;
  static constexpr uint32_t kVersionWord = 0x00001F00;
  static constexpr uint16_t kUserCfgLength = 82;
  // Ticks without a message sent after which an alive goes out (on the
  // next).
  static constexpr int kQuietTicksForAlive = 1;

  explicit TConKorNavScopeHS4(QObject *owner = nullptr);
  ~TConKorNavScopeHS4() override;

  void SetActive(bool value) override;
  void Tick() override;
  void Write(const TConMsg &msg) override;

  bool LoadSettings();
  void InitMessages();
  void SendAlive();
  void SendVersion();
  void SendBBUser();
  void SendNavData();
  void StartCapture();
  void ProcessParams(ByteSpan block);
  bool ApplyCaptureWindow();
  void ScopeDataDone();
  // What a finished record of n samples at rate Hz becomes: its fix, turned
  // by the ship's attitude as the capture started and stamped with that
  // time, in the navigation record sent to the head node.
  void ProcessRecord(const TChanReals &record, int n, double rate);
  void ScopeTimeOut();

  THS4_Scope &Scope() { return *scope_; }
  TScopeUSBL &Routine() { return usbl_; }
  uint8_t AliveFlags() const { return alive_[kMsgHdrLen + 7]; }
  const TConMsg &NavMsg() const { return nav_; }
  const TConMsg &UserCfgMsg() const { return userCfg_; }
  int AliveTicks() const { return aliveTicks_; }
  const TKorNavParams &ParamBlock() const { return params_; }
  TDateTime CaptureTime() const { return captureTime_; }

private:
  void SendMsg(TConMsg &msg);
  uint8_t &Flags() { return alive_[kMsgHdrLen + 7]; }

  TConMsg alive_, version_, userCfg_, nav_;
  TKorNavParams params_;
  int aliveTicks_ = 0;
  THS4_Scope *scope_;
  TScopeUSBL usbl_;
  TDateTime captureTime_ = 0;
  TCompassRec captureAttitude_; // the ship's, as the capture started
  bool openTried_ = false;
};

// The link maker of "Comms" kind 7.
TConNode *NewScopeReceiver(TConQelGroup &group);
