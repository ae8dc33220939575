// Fuzz target: datagrams from multibeam sonars, hubs and KOLT devices. The
// input is a byte of software mode (bits 0-2), head type (bits 3-4: imager,
// profiler, Yub-class) and roll correction (bit 5), KOLT traffic (bit 6)
// and relayed serial ports (bit 7), then datagrams each preceded by a
// 16-bit big-endian length; they go through the receive paths of an
// unstarted network (so nothing is sent) to the sonar of identifier 7, a
// sonar of identifier 1 and a hub, and through every reader. The network
// and its devices are made once per process (a sonar of each head type,
// the chosen one given identifier 7 for the input), so that the run spends
// its time on the inputs. The handler touches every byte it is given, so
// that a record or a length that overstates its data shows under the
// address sanitizer; image frames are checked against their beam count.
// The message handler and the hub handler are given -1 exactly for the
// messages passed as they came; the sized handler their byte count.
#include "multibeam/ImageFrames.h"
#include "multibeam/Kolt.h"
#include "multibeam/Protocol.h"
#include "multibeam/QynHub.h"
#include "multibeam/QynSonar.h"
#include "multibeam/SerialRelay.h"
#include "multibeam/SurveyNetwork.h"
#include "multibeam/TalmiraNetwork.h"

#include <cstdlib>
#include <vector>

namespace {

volatile uint8_t gSink;

void Touch(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; ++i) gSink = gSink ^ p[i];
}

// The types whose data is a message passed as it came: the message and hub
// handlers get the length -1 for them, and only for them.
bool PassedAsItCame(int type) {
  switch (type) {
  case QYN_MSG_PING_HEAD:
  case QYN_MSG_PING_TAIL:
  case QYN_MSG_STATUS:
  case QYN_MSG_REPLY_I:
  case QYN_MSG_FLASH_ACK:
  case QYN_MSG_FLASH_DATA:
  case QYN_MSG_REPLY_J:
  case QYN_MSG_TAIL_STATISTICS:
  case QYN_MSG_UNKNOWN:
  case QYN_MSG_REPLY_G:
  case QYN_MSG_REPLY_K:
  case QYN_MSG_REPLY_L:
  case QYN_MSG_VERSION:
  case QYN_MSG_REPLY_N:
  case QYN_MSG_RELAY_ACK:
  case QYN_MSG_REPLY_S:
  case QYN_MSG_ZOOM_PING_HEAD:
  case QYN_MSG_ZOOM_PING_TAIL:
  case QYN_MSG_ZOOM_TAIL_STATISTICS:
  case QYN_MSG_HUB_STATUS:
  case QYNHUB_MSG_COMMAND_ACK:
  case QYNHUB_MSG_REPLY_A3: return true;
  default: return false;
  }
}

// The message handler and the hub handler: the interface's lengths.
void MessageHandler(int type, int length, const void *) {
  if ((length == -1) != PassedAsItCame(type) || length < -1) std::abort();
}

void HubHandler(int type, int length, const void *data) {
  MessageHandler(type, length, data);
  if (length > 0) Touch(data, size_t(length));
}

// The sized handler: every raise carries its real length.
void Handler(int type, int length, const void *data) {
  if (length < 0) std::abort();
  switch (type) {
  case QYN_MSG_PING_LINE:
  case QYN_MSG_ZOOM_PING_LINE:
    Touch(data, TQYN_LINE_HEADER_SIZE + size_t(length) * 2);
    break;
  case QYN_MSG_BEAM:
  case QYN_MSG_ZOOM_BEAM: {
    const auto *b = static_cast<const TQynBeamRecord *>(data);
    if (b->LineCount != length) std::abort();
    Touch(b, sizeof *b);
    Touch(b->Samples, size_t(length));
    break;
  }
  case QYN_MSG_IMAGE_FRAME:
    Touch(data, 44 + 8 * size_t(length));
    break;
  case QYN_MSG_TAIL_STATISTICS:
  case QYN_MSG_ZOOM_TAIL_STATISTICS:
    if (length != int(sizeof(TQynTailStatistics))) std::abort();
    Touch(data, size_t(length));
    break;
  default:
    Touch(data, size_t(length));
    break;
  }
}

void Readers(const uint8_t *data, size_t size) {
  using namespace talmira;
  const ByteView d(data, size);
  StatusInfo s;
  PingHead h;
  PingLine l;
  PingTail t;
  VersionWords v;
  ParseStatus(d, s);
  ParsePingHead(d, h);
  ParsePingLine(d, l);
  ParsePingTail(d, t);
  ParseVersionInfo(d, v);
  const Message z = RebuildZoomHead(d);
  if (!z.Empty()) ParsePingHead(z.View(), h);
  std::vector<uint8_t> out(64);
  if (DecodeRunLength(data, size, out.data(), out.size()) > out.size()) std::abort();
  CDMGBuf slot;
  if (slot.Store(d, d.U8(0) == kFramePart1)) {
    if (slot.Frame.size() != kFrameHeader + kFrameEntry * slot.BeamCount) std::abort();
    // The survey records of the frame.
    const SurveyFrame f = ReadSurveyFrame(slot.Frame.data(), slot.BeamCount);
    SurveySonarValues values;
    values.ModFrequency = 90422;
    values.Frequency = 723380;
    values.Angles.assign(d.U8(1), 0.25);
    const auto r = RangeThetaRecord(f, values, 30000, true, 1, 2);
    const auto b = BeamRecord(f, values, 1, 2, true, 3);
    if (r.size() != 72 + 4 * slot.BeamCount + (slot.BeamCount + 1) / 2 + 2 || b.size() != 112 + 12 * slot.BeamCount)
      std::abort();
  }
  // Relay data in both forms.
  SerialportHandler relay;
  relay.StoreReceived(d, 1 + (d.U8(1) & 1), (d.U8(1) & 2) != 0, true);
  // A hub port's line assembler over the bytes, emptied after each line as
  // the hub empties it.
  CHubSerialPort line;
  for (size_t i = 0; i < size; ++i)
    if (line.Add(data[i], uint32_t(i), 0)) line.Fill = 0;
  if (line.Fill > CHubSerialPort::kLine) std::abort();
}

void Roll(double, unsigned short, float *roll) { *roll = float(gSink % 90) - 45; }
void Sector(unsigned short, float *start, float *end) {
  *start = -float(gSink % 70);
  *end = float(gSink % 80);
}

// Made once: the network, one sonar of each head type (the chosen one takes
// identifier 7 for an input, the others park on identifiers of their own),
// the sonar of identifier 1, the hub and two KOLT devices.
struct Setup {
  static constexpr int kHeadTypes[4] = {0, 3, 33, 30};
  CTalmiraNetwork Net;
  std::shared_ptr<CQynSonar> Sonars[4];
  std::shared_ptr<CQynHub> Hub;

  Setup() {
    Net.Handler.store(MessageHandler);
    Net.SizedHandler.store(Handler);
    Net.HubHandler.store(HubHandler);
    Net.RollSync.store(Roll);
    Net.SectorAngleSync.store(Sector);
    for (int i = 0; i < 4; ++i) {
      Sonars[i] = Net.FindOrCreateSonar(uint16_t(100 + i));
      Sonars[i]->SetBeamRange(0, 2047);
      Sonars[i]->SetHeadType(kHeadTypes[i]);
    }
    Net.FindOrCreateSonar(1);
    Hub = Net.FindOrCreateHub(7);
    Net.FindOrCreateKolt(7);
    Net.FindOrCreateKolt(9);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static Setup setup;
  CTalmiraNetwork &net = setup.Net;
  net.SoftwareMode.store(1 + (data[0] & 7) % 5);
  net.ActiveRollCorrection.store((data[0] >> 5) & 1);
  net.KoltTraffic.store((data[0] & 0x40) != 0);
  const int chosen = (data[0] >> 3) & 3;
  for (int i = 0; i < 4; ++i) setup.Sonars[i]->SetId(uint16_t(i == chosen ? 7 : 100 + i));
  CQynSonar &sonar = *setup.Sonars[chosen];
  setup.Hub->SetSurveyMode(uint16_t(1 + (data[0] >> 7)));
  SerialportHandler &relay = sonar.Relay(0);
  const bool relayed = (data[0] & 0x80) != 0;
  if (relayed && !relay.PortOpen()) relay.Open("/dev/null", 9600, 0, 1);
  if (!relayed && relay.PortOpen()) relay.Close();
  size_t at = 1;
  while (at + 2 <= size) {
    size_t len = (size_t(data[at]) << 8) | data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    // Each datagram in a buffer of its own size, as the receive thread has it.
    std::vector<uint8_t> datagram(data + at, data + at + len);
    Readers(datagram.data(), datagram.size());
    net.ReceiveSonarDatagram(datagram.data(), datagram.size());
    net.ReceiveHubDatagram(datagram.data(), datagram.size());
    net.RetryServiceCycle();
    at += len;
  }
  return 0;
}
