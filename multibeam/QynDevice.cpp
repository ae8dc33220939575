/*
 * Gives an addressable device its outgoing and incoming paths. Outgoing messages are built, or
 * copied from the configuration blocks under their lock, then go through Send, which refuses or
 * stamps them and picks the hub or sonar socket. Incoming replies enter at HandleDeviceReply,
 * which stores flash and version records under RecordLock_, wakes waiting transfers and passes
 * replies to the host. The first version reply for an identifier also triggers the automatic
 * offline configuration.
 */
#include "multibeam/QynDevice.h"

#include "multibeam/LibraryConfig.h"
#include "multibeam/TalmiraNetwork.h"

#include <cstring>

using namespace talmira;

CQynDevice::CQynDevice(CTalmiraNetwork &network, uint16_t id, int headType)
    : Network_(network), Id_(id), HeadType_(headType) {
  // Until a reply arrives, the records hold only the type byte ('D' or 'E') and the protocol
  // version; the rest is zero.
  FlashAck_[0] = 0x44;
  FlashAck_[7] = kProtocolVersion;
  FlashData_[0] = 0x45;
  FlashData_[7] = kProtocolVersion;
}

// The qualified call runs the base part only, since the derived part is already destroyed here.
CQynDevice::~CQynDevice() { CQynDevice::Close(); }

void CQynDevice::RequestClose() {
  // The flags are set before the events, so a thread woken by an event already finds the closing
  // state.
  ClosingFlag_.store(true);
  FpgaAbort_.store(true);
  ClosingEvent_.Set();
  FlashAckEvent.Set();
  FlashDataEvent.Set();
}

void CQynDevice::Close() {
  CQynDevice::RequestClose();
  JoinTransfer();
}

void CQynDevice::DeviceName(char *dst, int len) const {
  if (!dst || len <= 0) return;
  std::memset(dst, 0, static_cast<size_t>(len));
  // The buffer was zeroed and at most len - 1 characters are copied, so the result stays
  // terminated: len 5 gives "Unkn".
  const char *name = len > 9 ? "Unknown Talmira Device" : "Unknown";
  std::strncpy(dst, name, static_cast<size_t>(len - 1));
}

void CQynDevice::SetId(uint16_t id) {
  // The exchange compares and stores in one step; setting the same identifier again keeps the
  // version flag.
  if (Id_.exchange(id) != id) VersionReceived_.store(false);
}

std::array<uint16_t, 6> CQynDevice::VersionInfo() const {
  std::lock_guard<std::mutex> lock(RecordLock_);
  return Version_;
}

void CQynDevice::UseAltAddress(const Ipv4 &address, const Ipv4 &mask) {
  std::lock_guard<std::mutex> lock(AddressLock_);
  // A refused address leaves the earlier one in place, while the mask is stored either way.
  if (address != Ipv4{255, 255, 255, 255} && address != ExcludedAltAddress()) AltAddress_ = address;
  AltMask_ = mask;
}

Ipv4 CQynDevice::AltAddress() const {
  std::lock_guard<std::mutex> lock(AddressLock_);
  return AltAddress_;
}

Ipv4 CQynDevice::AltMask() const {
  std::lock_guard<std::mutex> lock(AddressLock_);
  return AltMask_;
}

Ipv4 CQynDevice::Destination() const {
  return TxToAlt() ? AltAddress() : CTalmiraNetwork::kDefaultDeviceAddress;
}

bool CQynDevice::Send(const Message &message, uint8_t kind) {
  if (message.Size() < kHeaderLength) return false;
  // Read once, so the identifier that is checked is also the one stamped.
  const uint16_t id = Id();
  if ((id == 0 || id == 1) && Network_.SoftwareMode.load() != CTalmiraNetwork::kModeProd) return false;
  const uint8_t type = message.Get8(0);
  if ((type == kPingConfig || type == kZoomConfig) && DeviceState() != 4) return false;
  // Stamping works on a copy; the caller's message keeps its header.
  Message m = message;
  StampHeader(m, DeviceByte(), id, kind);
  if (IsHub()) return Network_.SendToHub(m.Data(), m.Size(), Destination());
  return Network_.SendToSonar(m.Data(), m.Size(), Destination());
}

void CQynDevice::Callback(int type, int length, const void *data) {
  if (!Network_.LineMode()) return;
  if (IsHub())
    Network_.RaiseHubHandler(type, length, data);
  else
    Network_.RaiseHandler(type, length, data);
}

void CQynDevice::CallbackRaw(int type, ByteView d) {
  if (!Network_.LineMode()) return;
  if (IsHub())
    Network_.RaiseHubRaw(type, d.Data(), d.Size());
  else
    Network_.RaiseRaw(type, d.Data(), d.Size());
}

uint8_t CQynDevice::KindFor(uint8_t) const { return kKindNormal; }

void CQynDevice::SetOfflineChoice(int which, bool on) {
  if (which < 0 || which > 1) return;
  OfflineChoices_[which].store(on);
  SetDeviceByte(2);
}

uint8_t CQynDevice::OfflineFlags() const {
  return uint8_t((OfflineChoices_[0].load() ? 1 : 0) | (OfflineChoices_[1].load() ? 2 : 0));
}

bool CQynDevice::SendNetworkConfig() {
  const Message m = EditConfig([](ConfigBlocks &c) {
    uint8_t flags = 0;
    // One bit per nonzero entry: {1, 0, 1, 0} gives 0x05, and the next send gives 0x04 because
    // entry 0 is cleared after the copy.
    for (int i = 0; i < 4; ++i)
      if (c.RateAdaption[i]) flags |= uint8_t(1u << i);
    c.Network.U8(net::RateAdaption, flags);
    Message copy = c.Network;
    c.RateAdaption[0] = 0; // the retrigger is asked for once
    return copy;
  });
  // Sent from the copy, after the configuration lock is released.
  return Send(m, kKindNormal);
}

bool CQynDevice::SendStayAlive() { return Send(MakeStayAlive(), kKindNormal); }

bool CQynDevice::SendDiagnosticRequest() { return Send(MakeDiagnosticRequest(), KindFor(kDiagnosticRequest)); }

void CQynDevice::SendAutomaticOfflineConfig() {
  if (!VersionReceived()) return;
  const auto v = VersionInfo();
  const bool vel = v[2] >= kVelConfigVersion, vga = v[3] >= kVgaPowerUpVersion;
  if (!vel && !vga) return;
  // Word 2 at 1700 and word 3 at 1000 give flags 1; both at or above their limits give 3.
  const uint8_t flags = uint8_t((vel ? 1 : 0) | (vga ? 2 : 0));
  const Message m = EditConfig([flags](ConfigBlocks &c) {
    c.Offline.U8(8, flags);
    return c.Offline;
  });
  Send(m, kKindNormal);
}

void CQynDevice::LinkActivityTick() {
  // A tick that finds the lock held by another thread is dropped instead of waiting.
  std::unique_lock<TimedRecursiveMutex> lock(LinkActivityLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (LinkActivity_.load() < kLinkActivityLimit) LinkActivity_.fetch_add(1);
}

std::array<uint8_t, 16> CQynDevice::FlashAckRecord() const {
  std::lock_guard<std::mutex> lock(RecordLock_);
  return FlashAck_;
}

std::array<uint8_t, 1040> CQynDevice::FlashDataRecord() const {
  std::lock_guard<std::mutex> lock(RecordLock_);
  return FlashData_;
}

bool CQynDevice::HandleDeviceReply(ByteView d) {
  Reply kind;
  switch (d.U8(0)) {
  case kFlashAck: kind = kGateFlashAck; break;
  case kFlashData: kind = kGateFlashData; break;
  case kReplyI: kind = kGateI; break;
  case kReplyJ: kind = kGateJ; break;
  case kReplyK: kind = kGateK; break;
  case kVersionInfo: kind = kGateVersion; break;
  default: return false;
  }
  // The fixed-size copies below rely on this check. A short or gated reply still returns true,
  // because its type belongs here.
  if (d.Size() < MinimumLength(d.U8(0))) return true;
  CallbackGate::Pass pass(ReplyGates_[kind]);
  if (!pass) return true;
  const bool mine = DeviceId(d) == Id();
  switch (kind) {
  case kGateFlashAck:
    {
      std::lock_guard<std::mutex> lock(RecordLock_);
      std::memcpy(FlashAck_.data(), d.Data(), FlashAck_.size());
    }
    // Set after the record is stored and for any device's reply, so a waiter must check the
    // identifier and address in the record itself.
    FlashAckEvent.Set();
    if (mine) CallbackRaw(QYN_MSG_FLASH_ACK, d);
    break;
  case kGateFlashData:
    {
      std::lock_guard<std::mutex> lock(RecordLock_);
      std::memcpy(FlashData_.data(), d.Data(), FlashData_.size());
    }
    FlashDataEvent.Set();
    if (mine) CallbackRaw(QYN_MSG_FLASH_DATA, d);
    break;
  case kGateI: CallbackRaw(QYN_MSG_REPLY_I, d); break;
  case kGateJ: CallbackRaw(QYN_MSG_REPLY_J, d); break;
  case kGateK: CallbackRaw(QYN_MSG_REPLY_K, d); break;
  case kGateVersion:
    if (mine) {
      VersionWords v;
      ParseVersionInfo(d, v);
      {
        std::lock_guard<std::mutex> lock(RecordLock_);
        Version_ = v.Words;
      }
      // The words are stored before the flag is raised, as the configuration call tests the flag
      // and then reads them. The exchange lets only the first reply through until SetId clears the
      // flag.
      if (!VersionReceived_.exchange(true)) SendAutomaticOfflineConfig();
    }
    CallbackRaw(QYN_MSG_VERSION, d);
    break;
  case kReplies: break;
  }
  return true;
}
