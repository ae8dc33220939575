/*
 * Runs one sonar's link state, its configuration sending and the start and end of its processing
 * thread. Dispatch routes datagrams by type; a status updates rates and device state and may
 * trigger Reconfigure, which sends the basic settings and marks the computed tables for resending.
 * SendPingConfiguration turns such marks into transfer requests and wakes the processing thread,
 * and TakeGainState feeds gain bits back into the table states. The configuration blocks are
 * reached through EditSonar, whose lock is not recursive, so its callbacks must not call it again.
 * The table holders are tried with a time limit, so a busy one is passed over.
 */
#include "multibeam/QynSonar.h"

#include "multibeam/TalmiraNetwork.h"

#include <cstring>

using namespace talmira;

CQynSonar::CQynSonar(CTalmiraNetwork &network, uint16_t id)
    : CQynDevice(network, id, 0), LineBuffer_(kLineSamplesOffset + 2u * kMaxSamplesPerLine),
      BeamSamples_(kMaxLines), Gc_(std::make_unique<GainCoefficients>()) {
  const TransducerConstants k = Modifiers_.Constants();
  Otf_.HeadType = 0;
  Otf_.ResetLayouts(k.HalfAperture(), TransducerConstants::kBeams, k.ModFrequency(), 0);
}

// Closed here, while the sonar is whole: its threads call its own members.
CQynSonar::~CQynSonar() { CQynSonar::Close(); }

// The closing check and the thread's creation share ProcessingLock_ with Close. A start therefore
// either sees the closing flag or leaves a thread that Close will find and join. A thread whose
// loop has returned stays joinable until then, so it is not started twice.
bool CQynSonar::StartProcessing() {
  std::lock_guard<std::mutex> lock(ProcessingLock_);
  if (Closing() || Processing_.joinable()) return false;
  Processing_ = std::thread([this] {
    Network().EnterLibraryThread();
    ProcessingLoop();
  });
  return true;
}

bool CQynSonar::ProcessingStarted() {
  std::lock_guard<std::mutex> lock(ProcessingLock_);
  return Processing_.joinable();
}

void CQynSonar::RequestClose() {
  // The closing flag first: a transfer that starts after it is refused.
  CQynDevice::RequestClose();
  ModifierAbort_.store(true);
  // A modifier build (on a transfer, the processing or a host thread) ends
  // within one zone rather than after the whole set.
  Modifiers_.Cancel();
  // Each stop flag is stored before its event is set, so a thread woken by the event finds the
  // flag already true.
  Otf_.Stop.store(true);
  Otf_.Wake.Set();
  BeamTableStop_.store(true);
  BeamTableAck_.Set();
  std::lock_guard<std::mutex> lock(TransferLock_);
  if (Transfer_) Transfer_->Abort();
}

void CQynSonar::Close() {
  CQynSonar::RequestClose();
  std::thread processing;
  {
    std::lock_guard<std::mutex> lock(ProcessingLock_);
    // The handle is moved out so that the join happens without the lock, which ProcessingStarted
    // also takes. A second Close finds an empty handle and skips the join.
    processing = std::move(Processing_);
  }
  if (processing.joinable()) processing.join();
  CQynDevice::Close();
}

void CQynSonar::DeviceName(char *dst, int len) const {
  if (!dst || len <= 0) return;
  const int type = HeadType();
  const char *name = len <= 9 ? ModelCode(type) : ModelName(type);
  if (!name) return CQynDevice::DeviceName(dst, len);
  std::memset(dst, 0, size_t(len));
  std::strncpy(dst, name, size_t(len - 1));
}

uint8_t CQynSonar::KindFor(uint8_t type) const {
  if (IsYubClass(HeadType()) && (type == kPingConfig || type == kDiagnosticRequest || type == kProductionTest ||
                                 type == kTestResultRequest || type == kAbortProductionTest))
    return kKindYub;
  return kKindNormal;
}

void CQynSonar::Dispatch(ByteView d) {
  const uint8_t type = d.U8(0);
  if (d.Size() < MinimumLength(type)) return;
  const bool mine = DeviceId(d) == Id();
  switch (type) {
  case kStatus: HandleStatus(d); break;
  case kPingHead: PingHead(d, false); break;
  case kPingLine:
    if (mine) PingLine(d, false);
    break;
  case kPingTail:
    if (mine) {
      PingTail(d, false);
      LinkPacing();
    }
    break;
  case kZoomHead: PingHead(d, true); break;
  case kZoomLine:
    if (mine) PingLine(d, true);
    break;
  case kZoomTail:
    if (mine) PingTail(d, true);
    break;
  case kFlashAck:
  case kFlashData:
  case kReplyI:
  case kReplyJ:
  case kReplyK:
  case kVersionInfo: HandleDeviceReply(d); break;
  case kIgnoredF: break;
  case kReplyG: PassThrough(kGateG, QYN_MSG_REPLY_G, d); break;
  case kRelayIn0: RelayData(0, d); break;
  case kRelayIn1: RelayData(1, d); break;
  case kReplyL: PassThrough(kGateL, QYN_MSG_REPLY_L, d); break;
  case kReplyN: PassThrough(kGateN, QYN_MSG_REPLY_N, d); break;
  case kReplyS: PassThrough(kGateS, QYN_MSG_REPLY_S, d); break;
  case kRelayAck: RelayAcknowledged(d); break;
  case kFramePart1: FramePart(d, true); break;
  case kFramePart2: FramePart(d, false); break;
  case kModifierAck:
  case kBmgAck:
  case kTableAckW:
  case kTableAckX:
  case kCoefficientAck:
  case kBeamTableAck: TableAcknowledgement(d); break;
  default: CallbackRaw(QYN_MSG_UNKNOWN, d); break;
  }
  // Copies the receive side's flag into an atomic, so the sending side can read it without
  // touching the ping assembly.
  if (type == kPingHead || type == kPingTail) MainWaitingForTail_.store(Main_.WaitingForTail);
}

void CQynSonar::PassThrough(int gate, int type, ByteView d) {
  CallbackGate::Pass pass(Gates_[gate]);
  if (!pass) return;
  CallbackRaw(type, d);
}

// A low link rate or a link fault: the modem is given its profile again.
void CQynSonar::ReselectVdslProfile() { SelectVdslProfile(-1); }

void CQynSonar::HandleStatus(ByteView d) {
  StatusInfo s;
  if (!ParseStatus(d, s) || s.Ignored()) return;
  if (s.LinkFlags & 1) {
    Rate1_.store(s.Rate1);
    Rate2_.store(s.Rate2);
    // With bit 0 set the status carries its own rates; either one below 2.0 reselects the profile
    // unless bit 3 is set.
    if (!(s.LinkFlags & 8) && (s.Rate1 < 2.0 || s.Rate2 < 2.0)) ReselectVdslProfile();
  } else {
    static constexpr double kSpeeds[4] = {10, 100, 1000, 0};
    // Bits 8 and 9 pick the speed: flags of 0x200 give index 2, hence 1000 for both rates.
    const double rate = kSpeeds[(s.LinkFlags >> 8) & 3];
    Rate1_.store(rate);
    Rate2_.store(rate);
  }

  const int f = s.StateCode();
  CTalmiraNetwork &net = Network();
  if (f != LastFlags_) {
    net.Counters[CTalmiraNetwork::kStatusCount].store(0);
    // Bits 1, 2 and 3 are tested in that order and the first one set decides: a code of 5 (bits 0
    // and 2) gives state 3. Without bit 0 the state stays as it was.
    if (f & 1) SetDeviceState((f & 2) ? 4 : (f & 4) ? 3 : (f & 8) ? 2 : 0);
  }
  switch (DeviceState()) {
  case 0:
    // The counter restarts when the state code changes, so state 0 normally lasts until the second
    // status and then becomes 4.
    if (net.Counters[CTalmiraNetwork::kStatusCount].fetch_add(1) + 1 >= 2) SetDeviceState(4);
    SendDiagnosticRequest();
    break;
  case 2: SendDiagnosticRequest(); break;
  case 3: ReselectVdslProfile(); break;
  default: break;
  }
  LastFlags_ = f;
  SetDeviceByte(s.DeviceByte);
  TimeStampedSerial_.store((s.StatusFlags & 1) != 0);
  StatusWord_.store(s.StatusWord);

  if (!TxToAlt()) return;
  if (!VersionReceived()) SendDiagnosticRequest();
  std::unique_lock<TimedRecursiveMutex> lock(LinkActivityLock_, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(5))) return;
  if (s.Configured()) {
    // The counter stands at its limit after an unconfigured status, so the first configured one
    // resends once and later ones do not.
    if (LinkActivity_.load() >= kLinkActivityLimit) Reconfigure();
    LinkActivity_.store(0);
  } else {
    LinkActivity_.store(kLinkActivityLimit);
  }
}

void CQynSonar::Reconfigure() {
  SendNetworkConfig();
  SendAutomaticOfflineConfig();
  {
    std::unique_lock<TimedRecursiveMutex> gates(GatesLock_, std::defer_lock);
    if (gates.try_lock_for(std::chrono::milliseconds(5))) {
      // Gates go out only if they were set for the identifier the sonar has now; otherwise the
      // empty message suppresses the send.
      const Message m = EditSonar([this](SonarBlocks &b) { return b.GatesId == Id() ? b.Gates : Message(); });
      if (!m.Empty()) Send(m, kKindNormal);
    }
  }
  if (IsYubClass(HeadType())) {
    std::unique_lock<TimedRecursiveMutex> lock(Bmg_.Mutex, std::defer_lock);
    // Only a mark: SendPingConfiguration turns it into a request at a later ping send, once the
    // curve's state is idle.
    if (lock.try_lock_for(kHolderWait)) Bmg_.Changed = true;
    Gc_->MarkForResend();
  } else {
    std::unique_lock<TimedRecursiveMutex> lock(Otf_.Mutex, std::defer_lock);
    if (lock.try_lock_for(kHolderWait)) {
      Otf_.Requested.Resend = true;
      Otf_.GainRequested.Changed = true;
    }
  }
}

bool CQynSonar::SendZoomConfiguration() {
  const Message m = EditSonar([](SonarBlocks &b) {
    const uint16_t end = b.Zoom.Get16(zoom::EndRange);
    const uint16_t pingEnd = b.Ping.Get16(ping::EndRange);
    // The end is clipped in the outgoing copy only, while the start is changed in the stored
    // block. With zoom 400 to 900 and a ping end of 600, 400 to 600 is sent and 900 is kept for a
    // longer ping range. A start of 700 becomes 600, which leaves nothing to zoom and switches it
    // off.
    const uint16_t clippedEnd = end < pingEnd ? end : pingEnd;
    uint16_t start = b.Zoom.Get16(zoom::StartRange);
    if (start > clippedEnd) start = clippedEnd;
    b.Zoom.LE16(zoom::StartRange, start);
    if (start == clippedEnd) {
      b.ZoomActive = false;
      b.Zoom.LE16(zoom::Active, 0);
    }
    Message copy = b.Zoom;
    copy.LE16(zoom::EndRange, clippedEnd);
    return copy;
  });
  return Send(m, kKindNormal);
}

bool CQynSonar::SendPingConfiguration() {
  const int type = HeadType();
  const bool profiler = IsProfilerType(type), yub = IsYubClass(type);

  // Bring the holders and the ping configuration into step.
  std::unique_lock<TimedRecursiveMutex> holders(Otf_.Mutex, std::defer_lock);
  // If taken, this lock is held until after the send, so the holders that BeforePingSend applied
  // are the ones AfterPingSend records. If it is busy, the ping still goes out without either
  // step.
  if (profiler && holders.try_lock_for(kHolderWait)) {
    EditSonar([this](SonarBlocks &b) {
      Otf_.BeforePingSend(b.Ping);
      return 0;
    });
  }

  if (profiler) {
    const double sampleRate = Modifiers_.Constants().ModFrequency();
    EditSonar([&](SonarBlocks &b) {
      ArmFrameCountdown(b.Ping, sampleRate);
      return 0;
    });
  } else if (yub) {
    int bmgState = 0;
    {
      std::unique_lock<TimedRecursiveMutex> lock(Bmg_.Mutex, std::defer_lock);
      if (lock.try_lock_for(kHolderWait)) bmgState = Bmg_.State;
    }
    const int gcState = Gc_->GetTransferState();
    const Message ping = PingConfiguration();
    Gc_->TakePingConfiguration(ping);
    const auto pending = [](int s) { return s == kTransferRequested || s == kTransferSending; };
    // The gain flag 0x1000 is set for a taken beam table, or when the curve or the coefficients
    // are delivered and neither is requested or sending. A delivered curve with coefficients still
    // sending therefore waits, unless a beam table was taken.
    const bool forced = BeamTableTaken_.load() || ((bmgState == kTransferDelivered || gcState == kTransferDelivered) &&
                                                   !pending(bmgState) && !pending(gcState));
    if (forced)
      EditSonar([](SonarBlocks &b) {
        b.Ping.LE16(ping::MainGain, uint16_t(b.Ping.Get16(ping::MainGain) | 0x1000));
        return 0;
      });
  }

  // The test releases the configuration lock before the zoom send, which takes it again itself.
  if (EditSonar([](SonarBlocks &b) { return b.ZoomActive; })) SendZoomConfiguration();
  // Copying before clearing makes the flag last for one message: a gain of 0x1042 is sent as such,
  // and the block is left with 0x0042.
  const Message m = EditSonar([](SonarBlocks &b) {
    Message copy = b.Ping;
    b.Ping.LE16(ping::MainGain, uint16_t(b.Ping.Get16(ping::MainGain) & ~0x1000));
    return copy;
  });
  const bool sent = Send(m, KindFor(kPingConfig));

  // Let the holders record what was sent.
  if (profiler && holders.owns_lock()) {
    if (Otf_.AfterPingSend()) WakeProcessing();
  }
  if (holders.owns_lock()) holders.unlock();
  if (yub) {
    bool wake = false;
    {
      std::unique_lock<TimedRecursiveMutex> lock(Bmg_.Mutex, std::defer_lock);
      // A changed curve is requested only from the idle state. While an earlier one is in progress
      // or delivered, Changed stays set for a later ping send.
      if (lock.try_lock_for(kHolderWait) && Bmg_.State == kTransferIdle && Bmg_.Changed) {
        Bmg_.Changed = false;
        Bmg_.State = kTransferRequested;
        wake = true;
      }
    }
    if (Gc_->TakeChange()) wake = true;
    if (BeamTableTaken_.exchange(false)) wake = true;
    if (wake) WakeProcessing();
  }
  return sent;
}

void CQynSonar::TakeGainState(bool bitA, bool bitB) {
  {
    std::unique_lock<TimedRecursiveMutex> lock(Otf_.Mutex, std::defer_lock);
    if (lock.try_lock_for(kHolderWait)) Otf_.TakeGainStateBits(bitA, bitB);
  }
  {
    std::unique_lock<TimedRecursiveMutex> lock(Bmg_.Mutex, std::defer_lock);
    if (lock.try_lock_for(kHolderWait)) {
      // The first call only records the bit. After that, a flip while the curve is delivered
      // returns it to idle, which lets a pending change be requested. If the lock was busy,
      // LastGainBit keeps its old value, so the flip can still be noticed on the next call.
      if (Bmg_.FirstPingSeen && bitA != Bmg_.LastGainBit && Bmg_.State == kTransferDelivered)
        Bmg_.State = kTransferIdle;
      Bmg_.FirstPingSeen = true;
      Bmg_.LastGainBit = bitA;
    }
  }
  Gc_->SetGainStateBit(bitA);
}

// The period selects the work, so a caller must pass exactly 1, 10 or 25; other values do nothing.
void CQynSonar::Poll(int periodMs) {
  switch (periodMs) {
  case 1: RelaySendPass(); break;
  case 10:
    FrameCountdownTick();
    RelayHostToSonar();
    break;
  case 25: RelaySonarToHost(); break;
  default: break;
  }
}
