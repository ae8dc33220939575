/*
 * Drives an attitude sensor head that is either a plain unit, which takes a parameter block and
 * returns attitude records, or a module that speaks its own checksummed frames inside generic-data
 * messages. For the module, wanted work is a set of bits in pending_; HandlePendings sends the
 * first one in kStepOrder, the reply reaches ModuleFrame, and Done clears the bit so that the next
 * can go. Alive messages start the initialisation, and two 500 ms timers repeat unanswered steps
 * and reset a silent module. What the module reports is kept in members and copied into BBUserRec,
 * the record shown to listeners, as long as that record is of the module's head type.
 */
#include "ins/ConZephAttSen.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "ins/HeadParams.h"
#include "logging/CompassProcessor.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Period of both the retry and the message timer. The limits elsewhere count these ticks, so "more
// than 10" means the eleventh tick, about 5.5 s; changing this value stretches or shrinks all of
// them.
constexpr int kTimerMs = 500;
constexpr int kWakeUpWaitMs = 500;
// Generic-data carrier: body bytes 0-1 the frame length, 2-3 this word, the
// frame from byte 4.
constexpr uint16_t kCarrierWord = 6;
// Two bytes of length and two of carrier word; SendModule writes this head and ModuleReceive skips
// it.
constexpr size_t kCarrierHead = 4;
// The unit's alive: head type at body byte 5, configuration valid in bit 7
// of byte 7.
constexpr size_t kAliveHeadType = 5, kAliveFlags = 7;
constexpr uint8_t kAliveCfgValid = 0x80;
// Offset from the start of the body, without the message header; UserCfg() is indexed the same
// way.
constexpr size_t kRecHeadType = 46;
// The fields of the module's configuration, each reversed when kept.
constexpr size_t kDevCfgFields[] = {4, 2, 2, 2, 2, 4, 8, 8, 16, 2, 2, 4, 2, 2, 4, 8};
// Offsets that follow from the sizes in kDevCfgFields: the first field takes 4 bytes, so the
// period is at 4 and the skip factor at 6, and the nine fields up to the 16-byte one plus two of 2
// bytes put the device id at 52. They must be changed together with that table.
constexpr size_t kDevCfgPeriod = 4, kDevCfgSkip = 6, kDevCfgDeviceId = 52;
constexpr double kAlignmentTolerance = 0.003;

// One bit of pending_ and sent_, with the text HandlePendings logs when it sends that step.
struct TStepInfo {
  uint32_t step;
  const char *name;
};
// The order in which pending steps are sent.
constexpr TStepInfo kStepOrder[] = {
    {TConZephAttSen::stGoToConfig, "GoToConfig"},
    {TConZephAttSen::stReqConfiguration, "ReqConfiguration"},
    {TConZephAttSen::stReqOutputConfiguration, "ReqOutputConfiguration"},
    {TConZephAttSen::stReqStringOutputType, "ReqStringOutputType"},
    {TConZephAttSen::stReqFilterProfile, "ReqFilterProfile"},
    {TConZephAttSen::stReqProductCode, "ReqProductCode"},
    {TConZephAttSen::stReqFwRev, "ReqFwRev"},
    {TConZephAttSen::stRunSelfTest, "RunSelfTest"},
    {TConZephAttSen::stReqOptionFlags, "ReqOptionFlags"},
    {TConZephAttSen::stSetOptionFlags, "** SetOptionFlags **"},
    {TConZephAttSen::stReqAlignmentRotation, "ReqAlignmentRotation"},
    {TConZephAttSen::stSetFilterProfile, "** SetFilterProfile **"},
    {TConZephAttSen::stSetPeriod, "** SetPeriod **"},
    {TConZephAttSen::stSetSkipFactor, "** SetSkipFactor **"},
    {TConZephAttSen::stSetStringOutputType, "** SetStringOutputType **"},
    {TConZephAttSen::stSetOutputConfiguration, "** SetOutputConfiguration **"},
    {TConZephAttSen::stGoToMeasurement, "GoToMeasurement"},
};

int CountBits(uint32_t v) { return __builtin_popcount(v); }

// The module takes numbers most significant byte first: 0x1234 becomes 0x12, 0x34.
std::vector<uint8_t> Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

} // namespace

// ---------------------------------------------------------------------------
// Module frames

namespace xbus {

// Builds preamble, bus id, message id, length, data and checksum. Data past 254 bytes is cut off,
// and the length byte gives what was kept.
std::string Frame(uint8_t mid, ByteSpan data) {
  const size_t len = std::min<size_t>(data.size(), 254);
  std::string f;
  f.reserve(len + 5);
  f += char(Preamble);
  f += char(BusId);
  f += char(mid);
  f += char(len);
  f.append(reinterpret_cast<const char *>(data.data()), len);
  uint8_t sum = 0;
  // The sum starts after the preamble, and its negative is appended so that everything from the
  // bus id to the checksum adds up to 0 modulo 256. A sum of 0x30, for example, gives the checksum
  // 0xD0.
  for (size_t i = 1; i < f.size(); ++i) sum = uint8_t(sum + uint8_t(f[i]));
  f += char(uint8_t(-sum));
  return f;
}

// Accepts a frame whose announced length fits in the bytes at hand and whose checksum closes to 0.
// The 5 bytes besides the data are the four head bytes and the checksum; bytes after the checksum
// are ignored.
bool FrameIsWhole(ByteSpan frame) {
  if (frame.size() < 5 || frame[0] != Preamble || frame[1] != BusId) return false;
  const size_t len = frame[3];
  if (frame.size() < len + 5) return false;
  uint8_t sum = 0;
  for (size_t i = 1; i < len + 5; ++i) sum = uint8_t(sum + frame[i]);
  return sum == 0;
}

} // namespace xbus

// ---------------------------------------------------------------------------
// Life

TConZephAttSen::TConZephAttSen(QObject *owner)
    : TAttSensHead(owner), paramsMsg_(kParamsMsgLen), compass_(std::make_unique<TCompassProcessor>()) {
  // Builds the message from the initial parameters, so that paramsMsg_ is filled before any
  // settings are loaded.
  PrepareParamsMsg();
}

TConZephAttSen::~TConZephAttSen() {
  // A block never read from the settings is not written over them.
  if (paramsLoaded_) SaveParams();
  // Inside a destructor the virtual call stays with this class, so this stops the timers here and
  // then switches off the base.
  SetActive(false);
}

bool TConZephAttSen::LoadSettings() {
  if (StopLoadSettings()) return true;
  // The key decides the default node: one containing "76" belongs to the module, any other to the
  // plain unit at 75.
  const int node = Key().find("76") != std::string::npos ? kModuleNode : 75;
  if (!LoadHeadIdentity(*this, node, atZephAttSen)) return false;
  RegCtrl()->ReadBinary(Key(), "Params", params_.data(), params_.size());
  // Set only once the identity has loaded; until then the destructor must not write the block.
  paramsLoaded_ = true;
  return true;
}

void TConZephAttSen::SaveParams() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return;
  reg->WriteBinary(Key(), "Params", params_.data(), params_.size());
}

// Wraps params_ into the message that SendParams and SendParamsToPeers send. It has to run after
// every change to params_ and before DoParams, or the old block goes out.
void TConZephAttSen::PrepareParamsMsg() { MakeParamsMsg(*this, paramsMsg_, mtZephAtt_Cmd, ByteSpan(params_)); }

// Switching on loads the settings, prepares the parameters and creates the timers before the base
// goes active; Reboot follows only if the base really did. Switching off removes the timers first,
// so no tick can run on an inactive head.
void TConZephAttSen::SetActive(bool value) {
  if (value && !Active()) {
    const bool loaded = LoadSettings();
    SetEnabled(loaded);
    if (loaded) {
      PrepareParamsMsg();
      DoParams();
      SetAutoSend(true);
      // Only the module's node gets timers. On a plain unit the pointers stay null, which is why
      // the code tests them before use.
      if (Node() == kModuleNode && !retryTimer_) {
        // The timers are created stopped. StartInit, MarkConfig, ResetModule or an alive message
        // starts the message timer, and HandlePendings starts the retry timer.
        auto make = [this](const char *name, void (TConZephAttSen::*tick)()) {
          auto *t = new QTimer(this);
          t->setObjectName(name);
          t->setInterval(kTimerMs);
          connect(t, &QTimer::timeout, this, tick);
          return t;
        };
        retryTimer_ = make("RetryTimer", &TConZephAttSen::RetryTimerTick);
        msgTimer_ = make("MsgTimer", &TConZephAttSen::MsgTimerTick);
        SetAutoSend(AutoGetData());
      }
    }
  } else if (!value) {
    StopTimers();
  }
  TConHead::SetActive(value);
  if (value && Active()) Reboot();
}

// The pointers are set back to null because the null tests depend on it, and because SetActive
// creates new timers only when retryTimer_ is null.
void TConZephAttSen::StopTimers() {
  delete retryTimer_;
  delete msgTimer_;
  delete wakeUpTimer_;
  retryTimer_ = msgTimer_ = wakeUpTimer_ = nullptr;
}

void TConZephAttSen::SetPollTimerEnabled(bool on) {
  if (!msgTimer_) return;
  if (on)
    msgTimer_->start();
  else
    msgTimer_->stop();
}

bool TConZephAttSen::PollTimerEnabled() const { return msgTimer_ && msgTimer_->isActive(); }

// ---------------------------------------------------------------------------
// The plain unit's parameters

void TConZephAttSen::SetRunMode(uint8_t mode) {
  // Byte 0 of the block is the run mode and the calibration fills the rest, so setting one leaves
  // the other as it was.
  params_[0] = mode;
  PrepareParamsMsg();
  DoParams();
}

void TConZephAttSen::SetCalibration(ByteSpan block) {
  // A block that is too long is cut to the room after the mode byte; a short one leaves the
  // remaining bytes unchanged.
  std::copy_n(block.begin(), std::min(block.size(), kParamsLen - 1), params_.begin() + 1);
  PrepareParamsMsg();
  DoParams();
}

// The block goes out only from an active master with automatic sending on; the base does its part
// in any case.
void TConZephAttSen::DoParams() {
  if (Active() && IsMaster() && AutoSend) SendParams(*this, paramsMsg_);
  TConHead::DoParams();
}

void TConZephAttSen::ConNodeListChanged(TNodes nd) {
  SendParamsToPeers(*this, paramsMsg_);
  TConHead::ConNodeListChanged(nd);
}

// ---------------------------------------------------------------------------
// Messages from the unit

void TConZephAttSen::Write(const TConMsg &msg) {
  const ByteSpan body = msg.Body();
  switch (msg.Type()) {
  case mtAlive:
    // The head type in the alive message tells the module from a plain unit. A module is started
    // only once its configuration-valid bit is set; until then the alive merely proves that it is
    // there.
    if (GetLE<uint8_t>(body, kAliveHeadType) == kModuleHeadType) {
      moduleDataSeen_ = true;
      if (GetLE<uint8_t>(body, kAliveFlags) & kAliveCfgValid) {
        if (initDone_) {
          // The acknowledgement of GoToMeasurement stops this timer, so the next alive is what
          // brings back polling and the silence check.
          if (msgTimer_ && !msgTimer_->isActive()) msgTimer_->start();
        } else if (initialising_) {
          HandlePendings();
        } else if (!configuring_) {
          StartInit("StartXSensInit (from Alive)");
        }
      }
    } else {
      plain_ = true;
    }
    break;
  case mtBBUserData:
    if (!initialising_ && !plain_) StartInit("StartXSensInit (from BBUserData)");
    break;
  case mtGenericData:
    // The module's frames; the head's own handling of generic data only.
    GenericData(msg, body);
    return;
  case mtZephAtt_Cmd:
  case mtZephAtt_Data: {
    plain_ = true;
    // Attitude messages come from a plain unit, which has no use for the module's supervision.
    if (msgTimer_) msgTimer_->stop();
    if (msg.Type() == mtZephAtt_Data) {
      // HeadData takes a message it may change, while msg is const.
      TConMsg copy = msg;
      HeadData(copy);
    }
    break;
  }
  default:
    break;
  }
  TConHead::Write(msg);
}

// Keeps the newest attitude record and tells the listener. A body shorter than the record leaves
// the previous one in place and is only counted, but the base still receives the message and, with
// automatic fetching on, SendData is still called.
void TConZephAttSen::HeadData(TConMsg &msg) {
  const ByteSpan body = msg.Body();
  if (body.size() >= attRec_.size()) {
    std::copy_n(body.begin(), attRec_.size(), attRec_.begin());
    attRecByte28_ = GetLE<uint8_t>(body, attRec_.size());
    if (OnZephAttData) OnZephAttData(this, attRec_);
  } else {
    ++shortRecords_;
  }
  TConHead::HeadData(msg);
  if (AutoGetData()) SendData();
}

void TConZephAttSen::GenericData(const TConMsg &msg, ByteSpan body) {
  // Only messages addressed to the link node carry module frames; the base sees the others as
  // well.
  if (msg.Dest() == nodes::Link) ModuleReceive(body);
  TConHead::GenericData(msg, body);
}

// For head type 42 on a generic board, the record received is completed with what the module
// itself has reported, then processed; any other record goes to the base unchanged.
void TConZephAttSen::BBUser(const TConMsg &msg, ByteSpan body) {
  if (GetBoardType() != GenericBoardType) {
    TConHead::BBUser(msg, body);
    return;
  }
  const uint8_t headType = GetLE<uint8_t>(body, kRecHeadType);
  if (headType != kNavAhrsHeadType) {
    // Plain attitude units and any other head: the whole record, as the
    // head sent it.
    TConHead::BBUser(msg, body);
    return;
  }
  // The copy must come before the Publish calls, because Publish looks up the head type in this
  // very record. Clearing it first leaves zeros, not old bytes, behind a short message. The copy
  // starts at the message header, hence the kMsgHdrLen that Publish adds.
  BBUserRec.fill(0);
  std::memcpy(BBUserRec.data(), msg.Data(), std::min(BBUserRec.size(), msg.Size()));
  Publish(TRecordAt::DevCfg, ByteSpan(devCfg_));
  std::array<uint8_t, 17> align{};
  align[0] = alignParam_;
  // One parameter byte and four 4-byte values at offsets 1, 5, 9 and 13 make up the 17 bytes. They
  // are stored least significant byte first, although the module sends them the other way round.
  for (size_t i = 0; i < 4; ++i) StoreLE(MutableByteSpan(align), 1 + 4 * i, alignment_[i]);
  Publish(TRecordAt::Alignment, ByteSpan(align));
  ProcessBBUser(UserCfg());
}

// ---------------------------------------------------------------------------
// The module: receive

void TConZephAttSen::ModuleReceive(ByteSpan body) {
  if (body.size() < kCarrierHead) return;
  const size_t announced = GetLE<uint16_t>(body, 0);
  // The size test above keeps this subtraction from wrapping below zero. A length larger than the
  // bytes that arrived counts as a bad frame.
  if (announced > body.size() - kCarrierHead) {
    ++badFrames_;
    return;
  }
  const ByteSpan frame = body.subspan(kCarrierHead, announced);
  if (frame.size() < 4) return;
  // Text output, which has no preamble, and MTData2 frames are measurements and go to the compass
  // processor; all other frames are replies for ModuleFrame. The length test above is what allows
  // bytes 0 and 2 to be read here.
  if (frame[0] != xbus::Preamble || frame[2] == xbus::MTData2) {
    silenceTicks_ = 0;
    HandlePendings();
    // The first binary measurement after a state clear shows the record to the listener.
    // MsgTimerTick relies on this flag: an initialised module that has not set it by the next tick
    // is reset.
    if (frame[0] == xbus::Preamble && !bbUserDelivered_) {
      bbUserDelivered_ = true;
      FireBBUser();
    }
    compass_->ProcessString(std::string(AsText(frame)), true, CurrentTime());
    return;
  }
  if (!xbus::FrameIsWhole(frame)) {
    ++badFrames_;
    return;
  }
  ModuleFrame(frame);
}

// Handles one reply that FrameIsWhole has already accepted, so the length byte can be trusted to
// lie within the frame. Done marks the steps a reply answers; where HandlePendings follows, the
// next step goes at once, otherwise it waits for a timer tick, an alive or a measurement. Several
// replies have the same id for a query and a setting, and so clear both bits.
void TConZephAttSen::ModuleFrame(ByteSpan frame) {
  moduleDataSeen_ = true;
  const uint8_t mid = frame[2];
  const ByteSpan data = frame.subspan(4, frame[3]);
  const size_t len = data.size();
  switch (mid) {
  case xbus::DeviceID:
    if (len == 4) {
      // Copied backwards to turn the module's byte order round: 01 02 03 04 is kept as 04 03 02
      // 01.
      std::copy(data.rbegin(), data.rend(), devCfg_.begin() + kDevCfgDeviceId);
    }
    break;
  case xbus::SetPeriod + 1:
    Done(stSetPeriod);
    break;
  case xbus::Configuration:
    // Done comes first because TakeDeviceConfig may add the period and skip steps, and
    // HandlePendings comes last so that it already sees them.
    Done(stReqConfiguration);
    TakeDeviceConfig(data);
    HandlePendings();
    break;
  case xbus::GoToMeasurement + 1: {
    // This reply ends an initialisation or a configuration run. Only an initialisation sets
    // initDone_; after WakeUpRestart it is still false, so the next valid alive starts a full
    // initialisation.
    Done(stGoToMeasurement);
    if (initialising_) {
      if (OnPrgInfo) OnPrgInfo(this, Node(), "", 1, 1);
      EndProgress();
      initDone_ = true;
    }
    initialising_ = configuring_ = false;
    if (msgTimer_) msgTimer_->stop();
    break;
  }
  case xbus::FirmwareRev:
    Done(stReqFwRev);
    if (len >= 1 && len <= 11) {
      firmwareRev_.assign(AsText(data));
      Publish(TRecordAt::FirmwareRev, data);
    }
    break;
  case xbus::ProductCode:
    Done(stReqProductCode);
    sent_ &= ~stReqProductCode;
    if (len >= 1 && len <= 20) {
      productCode_.assign(AsText(data));
      std::array<uint8_t, 20> name;
      // Padding to the full 20 bytes keeps the tail of a longer, earlier code from showing behind
      // a shorter one.
      name.fill(' ');
      std::copy(data.begin(), data.end(), name.begin());
      Publish(TRecordAt::ProductCode, ByteSpan(name));
    }
    HandlePendings();
    break;
  case xbus::SelfTestAck:
    Done(stRunSelfTest);
    if (len == 2) {
      selfTest_.assign(AsText(data));
      // The record keeps the result bits least significant byte first.
      const std::array<uint8_t, 2> bits{data[1], data[0]};
      Publish(TRecordAt::SelfTest, ByteSpan(bits));
    }
    break;
  case xbus::GoToConfig + 1:
    DebugLog("ACK RECEIVED: GoToConfig");
    Done(stGoToConfig);
    HandlePendings();
    break;
  case xbus::WakeUp:
    DebugLog("ACK RECEIVED: WakeUp");
    // After a reset asked for by a burst of error 41, the wake-up is acknowledged and the output
    // is set up again after a wait. After any other wake-up the state is just cleared, and the
    // next valid alive starts the initialisation.
    if (resetRequested_) {
      SendModule(xbus::WakeUpAck);
      if (!wakeUpTimer_) {
        wakeUpTimer_ = new QTimer(this);
        wakeUpTimer_->setObjectName("WakeUpTimer");
        wakeUpTimer_->setSingleShot(true);
        wakeUpTimer_->setInterval(kWakeUpWaitMs);
        connect(wakeUpTimer_, &QTimer::timeout, this, &TConZephAttSen::WakeUpRestart);
      }
      // Starting a running timer restarts it, so a second wake-up within the wait postpones
      // WakeUpRestart instead of running it twice.
      wakeUpTimer_->start();
    } else {
      ClearModuleState();
    }
    break;
  case xbus::Reset + 1:
    DebugLog("ACK RECEIVED: Reset");
    retryTicks_ = 0;
    break;
  case xbus::Error: {
    // An error frame without data is logged as code -1.
    const int code = len >= 1 ? data[0] : -1;
    // Counted rather than logged one by one, since it can come in bursts; MsgTimerTick logs the
    // number and decides on a reset.
    if (code == 41)
      ++error41_;
    else
      DebugLog("XSens Error Code = " + std::to_string(code));
    break;
  }
  case xbus::OptionFlags:
    Done(stReqOptionFlags | stSetOptionFlags);
    // The reply holds only the flags that are set, so nothing remains to be cleared. With both
    // words at 0, HandlePendings drops the set step.
    clearFlags_ = 0;
    if (len == 4) {
      setFlags_ = GetBE<uint32_t>(data, 0);
      compass_->OptionFlag = (setFlags_ & 0x10) != 0;
      PublishU32(TRecordAt::SetFlags, setFlags_);
      PublishU32(TRecordAt::ClearFlags, 0);
    }
    break;
  case xbus::FilterProfile:
    Done(stReqFilterProfile | stSetFilterProfile);
    if (len == 2) {
      filterProfile_ = GetBE<uint16_t>(data, 0);
      PublishU16(TRecordAt::FilterProfile, filterProfile_);
    }
    break;
  case xbus::StringOutputType:
    Done(stReqStringOutputType | stSetStringOutputType);
    if (len == 2) {
      stringOutputType_ = GetBE<uint16_t>(data, 0);
      PublishU16(TRecordAt::StringOutputType, stringOutputType_);
    }
    break;
  case 0x91:
    break;
  case xbus::OutputConfiguration: {
    // Read before Done, which clears this bit.
    const bool setOutstanding = (pending_ & stSetOutputConfiguration) != 0;
    Done(stReqOutputConfiguration | stSetOutputConfiguration);
    // The attitude output and its rate, as the configuration dialog shows them.
    bool euler = false;
    // The data is a list of 4-byte entries, a 2-byte output id followed by a 2-byte rate, both
    // most significant byte first. The entry 20 30 00 0A reports the attitude output at rate 10;
    // an incomplete entry at the end is ignored.
    for (size_t at = 0; at + 4 <= len; at += 4)
      if (GetBE<uint16_t>(data, at) == 0x2030) {
        euler = true;
        PublishU16(TRecordAt::Rate, GetBE<uint16_t>(data, at + 2));
      }
    Publish(TRecordAt::BinaryOutput, std::array<uint8_t, 1>{uint8_t(euler ? 1 : 0)});
    // Outside initialisation a changed output is followed by a module reset, which the
    // HandlePendings call below sends.
    if (setOutstanding && !initialising_) resetAfterOutput_ = true;
    HandlePendings();
    break;
  }
  case xbus::SetSkipFactor + 1:
    Done(stSetSkipFactor);
    HandlePendings();
    break;
  case xbus::AlignmentRotation:
    Done(stReqAlignmentRotation);
    if (len == 17) {
      alignParam_ = data[0];
      for (size_t i = 0; i < 4; ++i) alignment_[i] = GetBE<float>(data, 1 + 4 * i);
      // Only the answer for parameter 1, the one SendStep asks for, sets the flag. A first value
      // of 0.998 is 0.002 from 1 and passes as identity; 0.995 is 0.005 away and counts as
      // rotated.
      if (alignParam_ == 1) {
        const float identity[4] = {1, 0, 0, 0};
        bool rotated = false;
        // A value that is not a number is no identity either.
        for (size_t i = 0; i < 4; ++i)
          if (!(std::fabs(alignment_[i] - identity[i]) <= kAlignmentTolerance)) rotated = true;
        compass_->AlignmentRotated = rotated;
      }
    }
    HandlePendings();
    break;
  default:
    DebugLog("XSens Message = " + std::to_string(mid));
    break;
  }
}

// Takes answered steps out of both sets. The retry timer stops once no step that was sent is still
// waiting for its reply.
void TConZephAttSen::Done(uint32_t steps) {
  // Must be tested before the bits are cleared. Only a reply to a step that was pending counts as
  // progress and holds off the timeout in MsgTimerTick.
  if (pending_ & steps) msgTicks_ = 0;
  pending_ &= ~steps;
  sent_ &= ~steps;
  if (!(sent_ & pending_)) {
    retryTicks_ = 0;
    if (retryTimer_) retryTimer_->stop();
  }
}

// Keeps the module's configuration with each field's bytes reversed, settles the rate and shows
// the record. Data shorter than the block changes nothing and counts as a bad frame.
void TConZephAttSen::TakeDeviceConfig(ByteSpan data) {
  if (data.size() < kDevCfgLen) {
    ++badFrames_;
    return;
  }
  std::copy_n(data.begin(), kDevCfgLen, devCfg_.begin());
  size_t at = 0;
  // Each field is reversed by itself, so the order of the fields stays. The sizes add up to 72 and
  // must not exceed kDevCfgLen, or the reversal would run past the array.
  for (size_t size : kDevCfgFields) {
    std::reverse(devCfg_.begin() + ptrdiff_t(at), devCfg_.begin() + ptrdiff_t(at + size));
    at += size;
  }
  const MutableByteSpan cfg(devCfg_);
  // While initialising, the module's own rate is adopted. Later the rate held here wins and is
  // written over the reported one below, so the record shows what the module is being set to.
  if (initialising_) {
    const uint16_t period = GetLE<uint16_t>(cfg, kDevCfgPeriod), skip = GetLE<uint16_t>(cfg, kDevCfgSkip);
    if (!UseRate(period, skip)) {
      // The module runs at a rate no display can follow: it is set to the
      // default rate before it measures again.
      UseRate(kDefaultPeriod, kDefaultSkip);
      pending_ |= stSetPeriod | stSetSkipFactor;
    }
  } else if (!UseRate(period_, skip_)) {
    UseRate(kDefaultPeriod, kDefaultSkip);
  }
  StoreLE(cfg, kDevCfgPeriod, period_);
  StoreLE(cfg, kDevCfgSkip, skip_);
  Publish(TRecordAt::DevCfg, ByteSpan(devCfg_));
  FireBBUser();
}

// The rate is 115200 / (period * (skip + 1)), rounded, and must be 1 to 30. Period 1152 with skip
// 9 gives 115200 / 11520 = 10 and is taken; with skip 0 it gives 100 and is refused. A refusal
// leaves period_, skip_ and rate_ untouched, so the three always change together. Period 0 is
// turned away before the division.
bool TConZephAttSen::UseRate(uint16_t period, uint16_t skip) {
  if (period == 0) return false;
  const int64_t rate = Round(115200.0 / (double(period) * (double(skip) + 1)));
  if (rate < 1 || rate > 30) return false;
  period_ = period;
  skip_ = skip;
  rate_ = uint16_t(rate);
  return true;
}

// ---------------------------------------------------------------------------
// The module: steps

void TConZephAttSen::SendModule(uint8_t mid, ByteSpan data) {
  // Packs the frame as ModuleReceive unpacks it: header, frame length, carrier word, frame. A
  // command without data is a 5-byte frame, so its message has 9 bytes after the header.
  const std::string frame = xbus::Frame(mid, data);
  TConMsg m(uint16_t(frame.size() + kMsgHdrLen + kCarrierHead));
  InitMsg(m, uint16_t(m.Size()));
  InitMsgType(m, mtGenericData);
  const MutableByteSpan b = m.MutableBytes();
  StoreLE<uint16_t>(b, kMsgHdrLen, uint16_t(frame.size()));
  StoreLE<uint16_t>(b, kMsgHdrLen + 2, kCarrierWord);
  std::memcpy(m.Data() + kMsgHdrLen + kCarrierHead, frame.data(), frame.size());
  StampMsg(m);
  SendToLink(m);
}

// Only marks the steps; the first one goes out with the next HandlePendings. The count taken here
// is the base for the progress shown.
void TConZephAttSen::StartInit(const char *from) {
  DebugLog(from);
  initialising_ = true;
  goToConfigAttempts_ = 0;
  if (msgTimer_) msgTimer_->start();
  pending_ = kInitSteps;
  sent_ = 0;
  stepsAtStart_ = CountBits(pending_);
}

// Sends at most one step per call and keeps the rest waiting, so calling it often, as the timers
// and incoming data do, does not flood the module.
void TConZephAttSen::HandlePendings() {
  FlushPending();
  // The flag is cleared before sending, so one changed output leads to one reset.
  if (resetAfterOutput_) {
    resetAfterOutput_ = false;
    SendModule(xbus::Reset);
  }
  const bool configPending = (pending_ & stGoToConfig) != 0;
  // Gives up after more than 5 GoToConfig attempts if that step is no longer pending, or after
  // more than 20 in any case. With the state cleared, the next valid alive begins again.
  if ((goToConfigAttempts_ > 5 && !configPending) || goToConfigAttempts_ > 20) {
    ClearModuleState();
    EndProgress();
    DebugLog("SendXSensReset!! (HandlePendings)");
    return;
  }
  for (const TStepInfo &s : kStepOrder) {
    if (!(pending_ & s.step)) continue;
    // With no flag to set or clear there is nothing to send, so the step is dropped and the loop
    // goes on to the next pending one.
    if (s.step == stSetOptionFlags && setFlags_ == 0 && clearFlags_ == 0) {
      pending_ &= ~stSetOptionFlags;
      continue;
    }
    if (sent_ & s.step) {
      if (retryTimer_ && !retryTimer_->isActive()) retryTimer_->start();
      // A step already sent is left alone until the retry timer has ticked four times, about 2 s,
      // and is then sent again. GoToConfig does not wait: while it is pending, each call repeats
      // it, up to the attempt limit above.
      if (retryTicks_ <= 3 && !configPending) break;
      sent_ = 0;
      retryTicks_ = 0;
    }
    DebugLog(s.name);
    SendStep(s.step);
    sent_ |= s.step;
    break;
  }
  if (initialising_ && OnPrgProgress) {
    // With 11 steps at the start and 8 still pending this reports 11 - 8 - 1 = 2. The result is
    // below zero before the first reply, or when TakeDeviceConfig has added steps, hence the floor
    // at 0.
    const int done = stepsAtStart_ - CountBits(pending_) - 1;
    OnPrgProgress(this, Node(), uint16_t(std::max(done, 0)));
  }
}

// Sends the frame for one step, with values taken from the members at this moment; they must be
// set before the step is marked. For several messages the same id asks when sent without data and
// sets when sent with it.
bool TConZephAttSen::SendStep(uint32_t step) {
  switch (step) {
  case stGoToConfig:
    ++goToConfigAttempts_;
    configuring_ = true;
    if (initialising_ && OnPrgInfo)
      OnPrgInfo(this, Node(), "Processing Configuration Data...Please Wait.", 0, uint16_t(CountBits(pending_)));
    SendModule(xbus::GoToConfig);
    return true;
  case stReqConfiguration: SendModule(xbus::ReqConfiguration); return true;
  case stReqOutputConfiguration: SendModule(xbus::ReqOutputConfiguration); return true;
  case stReqStringOutputType: SendModule(xbus::ReqStringOutputType); return true;
  case stReqFilterProfile: SendModule(xbus::ReqFilterProfile); return true;
  case stReqProductCode: SendModule(xbus::ReqProductCode); return true;
  case stReqFwRev: SendModule(xbus::ReqFwRev); return true;
  case stRunSelfTest: SendModule(xbus::RunSelfTest); return true;
  case stReqOptionFlags: SendModule(xbus::ReqOptionFlags); return true;
  case stSetOptionFlags: {
    std::array<uint8_t, 8> d{};
    // The flags to set go in bytes 0 to 3 and those to clear in bytes 4 to 7, most significant
    // byte first.
    StoreBE(MutableByteSpan(d), 0, setFlags_);
    StoreBE(MutableByteSpan(d), 4, clearFlags_);
    SendModule(xbus::ReqOptionFlags, ByteSpan(d));
    return true;
  }
  case stReqAlignmentRotation: {
    const uint8_t one = 1;
    SendModule(xbus::ReqAlignmentRotation, ByteSpan(&one, 1));
    return true;
  }
  case stSetFilterProfile: SendModule(xbus::ReqFilterProfile, ByteSpan(Be16(filterProfile_))); return true;
  case stSetPeriod: SendModule(xbus::SetPeriod, ByteSpan(Be16(period_))); return true;
  case stSetSkipFactor: SendModule(xbus::SetSkipFactor, ByteSpan(Be16(skip_))); return true;
  case stSetStringOutputType:
    SendModule(xbus::ReqStringOutputType, ByteSpan(Be16(stringOutputType_)));
    return true;
  case stSetOutputConfiguration: {
    std::vector<uint8_t> d;
    // Pairs of output id and rate, in the layout ModuleFrame reads back from the reply. Only the
    // attitude output, 0x2030, follows rate_.
    for (uint16_t v : {uint16_t(0x1020), uint16_t(0xFFFF), uint16_t(0x1060), uint16_t(0xFFFF), uint16_t(0x2030),
                       rate_, uint16_t(0xE020), uint16_t(0xFFFF)}) {
      d.push_back(uint8_t(v >> 8));
      d.push_back(uint8_t(v));
    }
    SendModule(xbus::ReqOutputConfiguration, ByteSpan(d));
    return true;
  }
  case stGoToMeasurement: SendModule(xbus::GoToMeasurement); return true;
  default: return false;
  }
}

// Forgets all progress with the module, so that the next valid alive starts from the beginning.
// The configuration values, the message timer and resetRequested_ are left alone; the last must
// survive until the wake-up that follows a reset.
void TConZephAttSen::ClearModuleState() {
  pending_ = sent_ = 0;
  retryTicks_ = msgTicks_ = silenceTicks_ = error41_ = goToConfigAttempts_ = 0;
  initialising_ = configuring_ = initDone_ = moduleDataSeen_ = bbUserDelivered_ = resetAfterOutput_ = false;
  if (retryTimer_) retryTimer_->stop();
}

// The node's own report is taken back: what other nodes wrote (a head's
// programming failure, say) stays on the window.
void TConZephAttSen::EndProgress() {
  if (OnPrgInfo) OnPrgInfo(this, Node(), "", 0, 0);
}

// Clears the state, reboots and keeps the message timer running. If the module stays silent after
// that, MsgTimerTick comes back here on its eleventh tick.
void TConZephAttSen::ResetModule(const char *why) {
  DebugLog(std::string("SendXSensReset!! (") + why + ")");
  ++resetCount_;
  ClearModuleState();
  Reboot();
  EndProgress();
  if (msgTimer_) msgTimer_->start();
}

// Supervises the module by stage: first error bursts, then a module not heard from at all, then
// unfinished steps, and finally the flow of measurements.
void TConZephAttSen::MsgTimerTick() {
  if (error41_ > 0) {
    DebugLog("XSens Error Code 41 (Msg Cnt = " + std::to_string(error41_) + ")");
    // Taken before the counter is cleared, so it covers the errors since the last tick: 51 or more
    // ask for a reset. resetRequested_ then blocks a second such reset until WakeUpRestart has
    // run.
    const bool burst = error41_ > 50;
    error41_ = 0;
    if (burst && !resetRequested_) {
      resetRequested_ = true;
      ResetModule("from Error Code 41");
      return;
    }
  }
  if (!moduleDataSeen_) {
    if (++silenceTicks_ > 10) ResetModule("MsgTimer 1");
    return;
  }
  if (initialising_ || configuring_) {
    HandlePendings();
    // Seven ticks without an answered step, about 3.5 s, end the wait. If a step is out,
    // forgetting that it was sent makes the next call send it again; if none is out, the module is
    // reset.
    if (++msgTicks_ > 6) {
      msgTicks_ = 0;
      if (sent_ != 0)
        sent_ = 0;
      else
        ResetModule("MsgTimer 2");
    }
    return;
  }
  if (initDone_) {
    if (!bbUserDelivered_) {
      ResetModule("MsgTimer 3");
      return;
    }
    if (AutoGetData()) {
      SendData();
      // ModuleReceive sets this counter to zero with each measurement, so it passes 10 only when
      // eleven requests in a row brought none. Without automatic fetching, silence is not counted.
      if (++silenceTicks_ > 10) ResetModule("MsgTimer 4");
    }
  }
}

// Counts before calling HandlePendings, which compares the count with its limit for sending a step
// again.
void TConZephAttSen::RetryTimerTick() {
  ++retryTicks_;
  HandlePendings();
}

void TConZephAttSen::WakeUpRestart() {
  // Has to come first, since it would wipe the steps marked below.
  ClearModuleState();
  resetRequested_ = false;
  period_ = kDefaultPeriod;
  skip_ = kDefaultSkip;
  rate_ = kDefaultRate;
  // The module has just spoken (its wake-up): its output is set up at once.
  moduleDataSeen_ = true;
  MarkConfig(stSetOutputConfiguration | stGoToMeasurement);
  HandlePendings();
}

// Adds steps to those still waiting, so several changes made together share one run through
// configuration. Nothing is sent here; the message timer, which may have been stopped after the
// last run, is started to send them.
void TConZephAttSen::MarkConfig(uint32_t steps) {
  // Each configuration counts its own GoToConfig attempts.
  if (!configuring_) goToConfigAttempts_ = 0;
  pending_ |= steps;
  configuring_ = true;
  if (msgTimer_ && !msgTimer_->isActive()) msgTimer_->start();
}

// ---------------------------------------------------------------------------
// Edited records

void TConZephAttSen::ApplyDeviceConfig(ByteSpan rec) {
  // Compares an edited record with the values held and marks steps only for what differs. A record
  // shorter than 250 bytes is ignored as a whole.
  if (rec.size() < 250) return;
  const uint32_t setFlags = GetLE<uint32_t>(rec, TRecordAt::SetFlags);
  const uint32_t clearFlags = GetLE<uint32_t>(rec, TRecordAt::ClearFlags);
  if (setFlags != setFlags_ || clearFlags != clearFlags_) {
    setFlags_ = setFlags;
    clearFlags_ = clearFlags;
    MarkConfig(stGoToConfig | stSetOptionFlags | stSetOutputConfiguration | stGoToMeasurement);
  }
  const uint16_t filter = GetLE<uint16_t>(rec, TRecordAt::FilterProfile);
  if (filter != filterProfile_) {
    filterProfile_ = filter;
    MarkConfig(stGoToConfig | stSetFilterProfile | stGoToMeasurement);
  }
  const uint32_t rateSteps = stGoToConfig | stSetPeriod | stSetSkipFactor | stSetOutputConfiguration | stGoToMeasurement;
  const uint16_t period = GetLE<uint16_t>(rec, TRecordAt::Period), skip = GetLE<uint16_t>(rec, TRecordAt::Skip);
  if (period != period_ || skip != skip_) {
    // A period the module would run too fast or too slow with is not taken.
    if (UseRate(period, skip)) {
      // Keeps the stored block in step with the accepted rate, because that block is published at
      // the end.
      StoreLE(MutableByteSpan(devCfg_), kDevCfgPeriod, period_);
      StoreLE(MutableByteSpan(devCfg_), kDevCfgSkip, skip_);
      MarkConfig(rateSteps);
    }
  }
  const uint16_t output = GetLE<uint16_t>(rec, TRecordAt::StringOutputType);
  if (output != stringOutputType_) {
    stringOutputType_ = output;
    MarkConfig(stGoToConfig | stSetStringOutputType | stGoToMeasurement);
  }
  const uint16_t rate = GetLE<uint16_t>(rec, TRecordAt::Rate);
  if (rate != rate_ && rate >= 1 && rate <= 30) {
    rate_ = rate;
    MarkConfig(rateSteps);
  }
  // The unit's record says what the module is being set to, so that the
  // record shown next is the one applied (a record sent again applies
  // nothing more).
  PublishU32(TRecordAt::SetFlags, setFlags_);
  PublishU32(TRecordAt::ClearFlags, clearFlags_);
  PublishU16(TRecordAt::FilterProfile, filterProfile_);
  Publish(TRecordAt::DevCfg, ByteSpan(devCfg_));
  PublishU16(TRecordAt::StringOutputType, stringOutputType_);
  PublishU16(TRecordAt::Rate, rate_);
}

// ---------------------------------------------------------------------------
// The record of head type 42

bool TConZephAttSen::RecordIsNavAhrs() const { return UserCfg()[kRecHeadType] == kNavAhrsHeadType; }

// Offsets count from the start of the body, so the header length is added. Nothing is written if
// the record is of another head type or the bytes would end past 248: 8 bytes at 240 still fit, 9
// do not.
void TConZephAttSen::Publish(size_t at, ByteSpan bytes) {
  if (!RecordIsNavAhrs() || at + bytes.size() > 248) return;
  std::copy(bytes.begin(), bytes.end(), BBUserRec.begin() + ptrdiff_t(kMsgHdrLen + at));
}

// The record holds its numbers least significant byte first, unlike the module's frames.
void TConZephAttSen::PublishU16(size_t at, uint16_t v) {
  std::array<uint8_t, 2> b{};
  StoreLE(MutableByteSpan(b), 0, v);
  Publish(at, ByteSpan(b));
}

void TConZephAttSen::PublishU32(size_t at, uint32_t v) {
  std::array<uint8_t, 4> b{};
  StoreLE(MutableByteSpan(b), 0, v);
  Publish(at, ByteSpan(b));
}

// The listener is called only when the record is of the module's head type, as Publish has filled
// in nothing otherwise.
void TConZephAttSen::FireBBUser() {
  if (RecordIsNavAhrs() && OnBBUser) OnBBUser(this, Node(), UserCfg());
}
