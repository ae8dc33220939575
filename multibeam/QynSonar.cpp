#include "multibeam/QynSonar.h"

#include "multibeam/TalmiraNetwork.h"

using namespace talmira;

CQynSonar::CQynSonar(CTalmiraNetwork &network, uint16_t id)
    : CQynDevice(network, id, 0), LineBuffer_(kLineSamplesOffset + 2u * kMaxSamplesPerLine),
      BeamSamples_(kMaxLines) {}

CQynSonar::~CQynSonar() = default;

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
  case kRelayIn0: HandleRelayData(0, d); break;
  case kRelayIn1: HandleRelayData(1, d); break;
  case kReplyL: PassThrough(kGateL, QYN_MSG_REPLY_L, d); break;
  case kReplyN: PassThrough(kGateN, QYN_MSG_REPLY_N, d); break;
  case kReplyS: PassThrough(kGateS, QYN_MSG_REPLY_S, d); break;
  case kRelayAck: PassThrough(kGateO, QYN_MSG_RELAY_ACK, d); break;
  // Image frame parts, table and coefficient acknowledgements: taken by the
  // image-frame and table-transfer machinery, never passed on raw.
  case kFramePart1:
  case kFramePart2:
  case kModifierAck:
  case kBmgAck:
  case kTableAckW:
  case kTableAckX:
  case kCoefficientAck:
  case kBeamTableAck: break;
  default: Callback(QYN_MSG_UNKNOWN, static_cast<int>(d.Size()), d.Data()); break;
  }
}

void CQynSonar::PassThrough(int gate, int type, ByteView d) {
  CallbackGate::Pass pass(Gates_[gate]);
  if (!pass) return;
  Callback(type, static_cast<int>(d.Size()), d.Data());
}

void CQynSonar::HandleRelayData(int port, ByteView d) {
  PassThrough(port == 0 ? kGateRelay0 : kGateRelay1, QYN_MSG_SERIAL_DATA, d);
}

// The link profiles of the sonar's modem come with the configuration rules
// of the head types; until a head type has them there is nothing to send.
void CQynSonar::ReselectVdslProfile() {}

void CQynSonar::HandleStatus(ByteView d) {
  StatusInfo s;
  if (!ParseStatus(d, s) || s.Ignored()) return;
  if (s.LinkFlags & 1) {
    Rate1_.store(s.Rate1);
    Rate2_.store(s.Rate2);
    if (!(s.LinkFlags & 8) && (s.Rate1 < 2.0 || s.Rate2 < 2.0)) ReselectVdslProfile();
  } else {
    static constexpr double kSpeeds[4] = {10, 100, 1000, 0};
    const double rate = kSpeeds[(s.LinkFlags >> 8) & 3];
    Rate1_.store(rate);
    Rate2_.store(rate);
  }

  const int f = s.StateCode();
  CTalmiraNetwork &net = Network();
  if (f != LastFlags_) {
    net.Counters[CTalmiraNetwork::kStatusCount].store(0);
    if (f & 1) SetDeviceState((f & 2) ? 4 : (f & 4) ? 3 : (f & 8) ? 2 : 0);
  }
  switch (DeviceState()) {
  case 0:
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
    if (LinkActivity_.load() >= kLinkActivityLimit) Reconfigure();
    LinkActivity_.store(0);
  } else {
    LinkActivity_.store(kLinkActivityLimit);
  }
}

void CQynSonar::Reconfigure() {
  SendNetworkConfig();
  SendAutomaticOfflineConfig();
  const Message gates = EditSonar([this](SonarBlocks &b) { return b.GatesId == Id() ? b.Gates : Message(); });
  if (!gates.Empty()) Send(gates, kKindNormal);
}

void CQynSonar::SendZoomConfiguration() {
  const Message m = EditSonar([](SonarBlocks &b) {
    const uint16_t end = b.Zoom.Get16(zoom::EndRange);
    const uint16_t pingEnd = b.Ping.Get16(ping::EndRange);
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
  Send(m, kKindNormal);
}

void CQynSonar::SendPingConfiguration() {
  if (EditSonar([](SonarBlocks &b) { return b.ZoomActive; })) SendZoomConfiguration();
  const Message m = EditSonar([](SonarBlocks &b) { return b.Ping; });
  Send(m, KindFor(kPingConfig));
}

void CQynSonar::Poll(int) {}
