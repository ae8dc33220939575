// The sonar's two serial-port relays: data queued for the sonar and sent
// until acknowledged, data from the sonar acknowledged and passed to the
// host or to a host serial port, and bytes from a host serial port sent on.
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <thread>

using namespace talmira;

namespace {

uint8_t RelayType(int port) { return port == 0 ? kRelayData0 : kRelayData1; }
// Smaller than the 1024 data bytes of a send slot, so each block read and queued takes exactly one
// slot.
constexpr size_t kHostRead = 250;

} // namespace

int CQynSonar::QueueRelay(int port, const char *data, int length) {
  if ((port != 0 && port != 1) || !data || length <= 0) return 0;
  // Queue takes all the bytes or none, so the result is either length or 0; sending happens later,
  // in RelaySendPass.
  return int(Relays_[size_t(port)].Queue(reinterpret_cast<const uint8_t *>(data), size_t(length)));
}

int CQynSonar::RelayRetryCount(int port, bool send) const {
  if (port != 0 && port != 1) return 0;
  const SerialportHandler &h = Relays_[size_t(port)];
  return int(send ? h.SendRetries() : h.ReceiveRepeats());
}

int CQynSonar::OpenRelayPort(int port, int comNumber, int baud, bool raw, bool forward) {
  if ((port != 0 && port != 1) || comNumber <= 0) return 0;
  return Relays_[size_t(port)].Open(Network().ComPortDevice(comNumber), baud, raw ? 1 : 0, forward ? 1 : 0) ? 1 : 0;
}

// Gives -1 for bad arguments, -2 when the port is closed, otherwise the CSerial error code with 0
// for success.
int CQynSonar::WriteRelayPort(int port, const void *data, int length) {
  if (port != 0 && port != 1) return -1;
  if (!data || length < 0) return -1;
  return int(Relays_[size_t(port)].WriteHost(data, size_t(length)));
}

// With device byte 2 the acknowledgement goes out before the repeat check, so a repeated message
// is acknowledged again although its data is not delivered twice.
void CQynSonar::RelayData(int port, ByteView d) {
  CallbackGate::Pass pass(Gates_[port == 0 ? kGateRelay0 : kGateRelay1]);
  if (!pass) return;
  bool accept = true;
  const uint8_t form = DeviceByte();
  if (form == 2) {
    if (DeviceId(d) == Id())
      Send(MakeRelayAck(port, d.U8(9)), kKindNormal);
    else
      accept = false;
  }
  SerialportHandler &h = Relays_[size_t(port)];
  // The result is false for a repeat, which keeps the callback below from seeing the same data a
  // second time.
  accept = h.StoreReceived(d, form, TimeStampedSerial(), accept);
  if (accept && !h.Forward()) Callback(QYN_MSG_SERIAL_DATA, int(d.Size()), d.Data());
}

// Byte 8 names the port and byte 9 the sequence number. The raw callback follows even when the
// number matched no waiting message.
void CQynSonar::RelayAcknowledged(ByteView d) {
  CallbackGate::Pass pass(Gates_[kGateO]);
  if (!pass) return;
  const uint8_t code = d.U8(8);
  if (code == kRelayData0) Relays_[0].Acknowledge(d.U8(9));
  if (code == kRelayData1) Relays_[1].Acknowledge(d.U8(9));
  CallbackRaw(QYN_MSG_RELAY_ACK, d);
}

// Each port gives at most one message per pass.
void CQynSonar::RelaySendPass() {
  for (int port = 0; port < 2; ++port) {
    Message m;
    if (Relays_[size_t(port)].SendPass(RelayType(port), m)) Send(m, kKindNormal);
  }
}

void CQynSonar::RelayHostToSonar() {
  for (int port = 0; port < 2; ++port) {
    SerialportHandler &h = Relays_[size_t(port)];
    if (!h.PortOpen()) continue;
    uint8_t buffer[kHostRead];
    for (;;) {
      const size_t n = h.ReadHost(buffer, sizeof buffer);
      if (n == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (h.Raw())
        Network().RaiseHandler(QYN_MSG_LOCAL_SERIAL, int(n), buffer);
      else
        h.Queue(buffer, n);
      // A short read means the port is drained. With 600 bytes waiting the reads give 250, 250 and
      // 100, and the third ends the loop.
      if (n < sizeof buffer) break;
    }
  }
}

void CQynSonar::RelaySonarToHost() {
  for (int port = 0; port < 2; ++port) {
    SerialportHandler &h = Relays_[size_t(port)];
    std::vector<uint8_t> block;
    while (h.NextForHost(block)) {
      // A closed port counts as a success, so its blocks are discarded instead of filling the
      // receive ring.
      const bool ok = !h.PortOpen() || h.WriteHost(block.data(), block.size()) == CSerial::kOk;
      h.HostWriteDone(ok);
      if (!ok) break; // tried again at the next pass
    }
  }
}
