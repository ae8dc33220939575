/*
 * Handles a hub's incoming datagrams and its outgoing port set-up and serial commands. Dispatch
 * checks length and, for most hub replies, the identifier, then resends configurations on a
 * status, passes serial bytes to the host and the survey output, or signals CommandAck_, for which
 * SendSerialCommand waits on its caller's thread. PortLock_ guards the stored port messages and
 * character times, and CommandLock_ lets one command run at a time. Closing goes through the base
 * first and then sets the event, so a waiting command gives up.
 */
#include "multibeam/QynHub.h"

#include "multibeam/SurveyNetwork.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>
#include <cstring>

using namespace talmira;

namespace {

constexpr uint8_t kHubPortConfig = 0xB0;
constexpr uint8_t kHubSerialCommand = 0xB1;
constexpr uint8_t kHubCommandAck = 0xA2;
constexpr uint8_t kHubReplyA3 = 0xA3;
constexpr int kBauds[10] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

// The first CR LF only arms the port; a later one completes a line. A buffer that reaches 1024
// bytes without completing one is dropped and the port disarmed. After true the caller must zero
// Fill before the next call: a line ending on byte 1024 leaves Fill at 1024, one past the last
// index.
bool CHubSerialPort::Add(uint8_t byte, uint32_t low, uint16_t high) {
  Buffer[Fill] = byte;
  if (Fill == 0) {
    StampLow = low;
    StampHigh = high;
  }
  bool complete = false;
  if (Fill >= 1 && Buffer[Fill - 1] == '\r' && Buffer[Fill] == '\n') {
    complete = Armed;
    Armed = true;
  }
  ++Fill;
  if (!complete && Fill >= kLine) {
    Fill = 0;
    Armed = false;
  }
  return complete;
}

CQynHub::CQynHub(CTalmiraNetwork &network, uint16_t id) : CQynDevice(network, id, kHubHeadType) {
  for (auto &m : PortConfig_) m = MakeMessage(kHubPortConfig, 14);
}

// Closed here, while the hub is whole: its programming thread sends through
// the hub's own members (a base destructor would wait for it too late).
CQynHub::~CQynHub() { CQynHub::Close(); }

void CQynHub::RequestClose() {
  CQynDevice::RequestClose();
  CommandAck_.Set();
}

void CQynHub::Close() {
  CQynHub::RequestClose();
  CQynDevice::Close();
}

void CQynHub::DeviceName(char *dst, int len) const {
  if (!dst || len <= 0) return;
  const int type = HeadType();
  // The long name needs 12 bytes with its terminator, so a buffer of up to 9 gets the short one.
  // Any other head type leaves dst untouched.
  const char *name = type == kHubHeadType ? (len <= 9 ? "Hub" : "Talmira Hub") : type == kKoltHubHeadType ? "KOLT Hub"
                                                                                                          : nullptr;
  if (!name) return;
  std::memset(dst, 0, size_t(len));
  std::strncpy(dst, name, size_t(len - 1));
}

void CQynHub::Dispatch(ByteView d) {
  const uint8_t type = d.U8(0);
  if (d.Size() < MinimumLength(type)) return;
  const bool mine = DeviceId(d) == Id();
  switch (type) {
  case kFlashAck:
  case kFlashData:
  case kReplyI:
  case kReplyJ:
  case kReplyK:
  case kVersionInfo: HandleDeviceReply(d); break;
  case kIgnoredF: break;
  case kHubStatus: HubStatus(d); break;
  case kHubSerialData:
    if (mine) SerialData(d);
    break;
  case kHubCommandAck:
    if (mine) {
      CallbackGate::Pass pass(Gates_[kGateCommandReply]);
      // Set before the host callback and whether or not the gate passes, so a waiting command does
      // not depend on the host.
      CommandAck_.Set();
      if (pass) CallbackRaw(QYNHUB_MSG_COMMAND_ACK, d);
    }
    break;
  case kHubReplyA3:
    if (mine) {
      CallbackGate::Pass pass(Gates_[kGateA3]);
      if (pass) CallbackRaw(QYNHUB_MSG_REPLY_A3, d);
    }
    break;
  default: CallbackRaw(QYN_MSG_UNKNOWN, d); break;
  }
}

void CQynHub::HubStatus(ByteView d) {
  SetDeviceByte(d.U8(1));
  if (!TxToAlt()) return;
  if (!VersionReceived()) SendDiagnosticRequest();
  std::unique_lock<TimedRecursiveMutex> lock(LinkActivityLock_, std::defer_lock);
  // After 5 ms a busy lock skips this status; LinkActivity_ keeps its value, so a later status can
  // still trigger the resend.
  if (!lock.try_lock_for(std::chrono::milliseconds(5))) return;
  // Any other value of these nine bits puts the counter at its limit, so the next matching status
  // resends everything once and then zeroes it.
  if ((d.LE32(52) & 0x1FF) == 0x105) {
    if (LinkActivity_.load() >= kLinkActivityLimit) {
      SendAutomaticOfflineConfig();
      SendPortConfigurations();
      SendPortConfigurations();
    }
    LinkActivity_.store(0);
  } else {
    LinkActivity_.store(kLinkActivityLimit);
  }
}

void CQynHub::SendPortConfigurations() {
  for (int port = 0; port < kPorts; ++port) Send(PortConfiguration(port), kKindNormal);
}

void CQynHub::SerialData(ByteView d) {
  CallbackGate::Pass pass(Gates_[kGateSerial]);
  if (!pass) return;
  Callback(QYNHUB_MSG_SERIAL_DATA, int(d.Size()), d.Data());
  CSurveyNetwork *survey = Network().Survey();
  const uint16_t mode = SurveyMode();
  if (!survey || (mode != 1 && mode != 2)) return;
  const SurveyHubSource source{Id(), [this](int port) { return CharacterTime(port); }};
  if (mode == 1) {
    survey->HubData(source, d);
    return;
  }
  const size_t present = d.Size() >= 16 ? (d.Size() - 16) / 8 : 0;
  // The count in the datagram is capped by the records that fit: 40 bytes hold (40 - 16) / 8 = 3,
  // so a count of 5 still reads 3.
  const size_t records = std::min<size_t>(d.LE16(10), present);
  for (size_t r = 0; r < records; ++r) {
    const size_t at = 16 + 8 * r;
    const uint8_t port = d.U8(at), byte = d.U8(at + 1);
    const uint32_t low = d.LE32(at + 2);
    const uint16_t high = d.LE16(at + 6);
    // Port 255 bypasses line assembly and goes out byte by byte; ports 8 to 254 are skipped.
    if (port == 255) {
      survey->HubLine(source, 255, &byte, 1, low, high);
    } else if (port < kPorts) {
      CHubSerialPort &line = Lines_[port];
      if (line.Add(byte, low, high)) {
        survey->HubLine(source, port, line.Buffer.data(), line.Fill, line.StampLow, line.StampHigh);
        line.Fill = 0;
      }
    }
  }
}

void CQynHub::ConfigPort(int port, uint8_t baudIndex, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                         uint8_t mode) {
  if (port < 0 || port >= kPorts) return;
  Message m;
  {
    std::lock_guard<std::mutex> lock(PortLock_);
    PortConfig_[size_t(port)]
        .U8(8, uint8_t(port))
        .U8(9, baudIndex)
        .U8(10, dataBits)
        .U8(11, parity)
        .U8(12, stopBits)
        .U8(13, mode);
    // A baud index above 9 is still stored and sent but leaves the character time as it was. For
    // index 5 (9600), dataBits 4 and stopBits 1 the time is (9 + 1) / 9600, about 1.04 ms.
    if (baudIndex <= 9) {
      const double bits = (dataBits >= 1 && dataBits <= 4 ? 5.0 + dataBits : 1.0) +
                          (stopBits == 1 ? 1.0 : stopBits == 2 ? 1.5 : stopBits == 3 ? 2.0 : 0.0);
      CharacterTime_[size_t(port)] = bits / kBauds[baudIndex];
    }
    m = PortConfig_[size_t(port)];
  }
  Send(m, kKindNormal);
}

Message CQynHub::PortConfiguration(int port) const {
  std::lock_guard<std::mutex> lock(PortLock_);
  return PortConfig_[size_t(port & 7)];
}

double CQynHub::CharacterTime(int port) const {
  if (port < 0 || port >= kPorts) return 0;
  std::lock_guard<std::mutex> lock(PortLock_);
  return CharacterTime_[size_t(port)];
}

int CQynHub::SendSerialCommand(int port, const uint8_t *data, int length) {
  // An oversized command returns the limit itself, 1022, and sends nothing; the invalid arguments
  // below return 0. A length of zero is accepted, even with null data.
  if (length > int(kMaxCommand)) return int(kMaxCommand);
  if (length < 0 || (length > 0 && !data) || port < 0 || port >= kPorts) return 0;
  std::lock_guard<std::mutex> lock(CommandLock_);
  CTalmiraNetwork &net = Network();
  Message m = MakeMessage(kHubSerialCommand, 14 + size_t(length));
  m.U8(8, uint8_t(port)).LE16(10, uint16_t(length)).LE16(12, net.HubCommandSequence(port)).Copy(14, data, size_t(length));
  // Clears an acknowledgement left from an earlier command, which would otherwise end the first
  // wait at once. Each try sends the same message with the same sequence number, so at 20 ms a
  // wait, 50 tries take about a second.
  CommandAck_.Reset();
  for (int i = 0; i < kCommandTries && !Closing(); ++i) {
    Send(m, kKindNormal);
    if (CommandAck_.WaitFor(CommandWait.load()) && !Closing()) {
      net.AdvanceHubCommandSequence(port);
      return 1;
    }
  }
  // No acknowledgement: the hub socket is opened afresh, and the caller is
  // told the command was given up (a hub being closed just gives up).
  if (Closing()) return -2;
  net.ReopenHubSendSocket();
  // The sequence number moves on after a failure too, so the next command does not reuse this
  // one's.
  net.AdvanceHubCommandSequence(port);
  return -2;
}
