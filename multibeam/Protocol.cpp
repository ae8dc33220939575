/*
 * Builds the datagrams the host sends and reads those it receives, with no state kept between
 * calls. Most builders start from MakeMessage, which writes the type at byte 0 and the protocol
 * version at byte 7, and then set fields at fixed offsets; StampHeader fills in the device byte,
 * identifier and kind. The parsers check the length before reading, return false for a datagram
 * that is too short and otherwise copy the fields into a plain structure. Table builders cut or
 * pad their data to blocks of fixed size, and DecodeRunLength expands packed line samples.
 */
#include "multibeam/Protocol.h"

#include <cmath>
#include <cstring>

namespace talmira {

// A length below the header's is raised to it, so the two header bytes written here fit.
Message MakeMessage(uint8_t type, size_t length) {
  Message m(length < kHeaderLength ? kHeaderLength : length);
  m.U8(0, type).U8(7, kProtocolVersion);
  return m;
}

// Leaves bytes 0 and 7 from MakeMessage alone, so it can be applied to a finished message.
void StampHeader(Message &m, uint8_t deviceByte, uint16_t id, uint8_t kind) {
  m.U8(1, deviceByte).LE16(2, id).U8(6, kind);
}

uint32_t BaudCode(int baud) {
  switch (baud) {
  case 2400: return 0xC3501458;
  case 4800: return 0xC3500A2C;
  case 19200: return 0xC350028B;
  case 38400: return 0x61A80145;
  case 57600: return 0x30D400D9;
  case 115200: return 0x186A006C;
  // Any rate not listed, 9600 included, gets the code for 9600.
  default: return kBaud9600Code;
  }
}

Message DefaultPingConfiguration() {
  Message m = MakeMessage(kPingConfig, ping::Length);
  m.LE16(ping::ExtMode, 4)
      .LE16(ping::EndRange, 33)
      .LE32(ping::InterPingPeriod, 200000)
      .LE16(ping::TXLength, 4)
      .LE16(ping::MainGain, 1000)
      .LE32(ping::SoftGain, 0xFF00)
      .LE16(ping::SpreadGain, 250)
      .LE16(ping::ShadeBank, 1)
      .LE16(ping::SpeedOfSound, 15000)
      .LE16(ping::VelocimeterMode, 1)
      .U8(ping::VelocimeterTXLength, 1)
      .U8(ping::SourceLevelCode, 29)
      .U8(ping::PowerManagement, 1)
      .U8(ping::VelocimeterTXPeriod, 30)
      .U8(ping::VelocimeterTXMark, 17);
  return m;
}

Message DefaultZoomConfiguration() {
  Message m = MakeMessage(kZoomConfig, zoom::Length);
  m.LE16(zoom::EndRange, 33).LE16(zoom::EndBeam, 255).LE16(zoom::Magnification, 1);
  return m;
}

Message DefaultNetworkConfiguration() {
  Message m = MakeMessage(kNetworkConfig, net::Length);
  m.U8(net::IFG1, 15).U8(net::IFG2, 15).LE32(net::BaudCode, kBaud9600Code).LE16(net::RS232Routing, 256).LE16(
      net::Reserved, 10000);
  return m;
}

Message DefaultSerialConfiguration(uint8_t port) {
  Message m = MakeMessage(kSerialConfig, serial::Length);
  m.U8(serial::Port, port).LE32(serial::BaudCode, kBaud9600Code).U8(serial::TimeStamps, 1).LE16(serial::Reserved,
                                                                                                   10000);
  return m;
}

Message DefaultOfflineConfiguration() { return MakeMessage(kOfflineConfig, kOfflineConfigLength); }

Message DefaultMdioBlock() {
  Message m = MakeMessage(kMdio, kMdioBlockLength);
  m.LE16(8, 2);
  return m;
}

Message MakeStayAlive() { return MakeMessage(kStayAlive, 8); }

// The datagram has a fixed size of 16 + 1024 bytes. The fill comes before the copy, so short data
// are padded with 0xFF: 100 bytes take 16 to 115 and the rest up to 1039 stays 0xFF. Data beyond
// 1024 bytes are cut off.
Message MakeTransferBlockWrite(uint32_t address, uint32_t writeFlag, const uint8_t *data, size_t size) {
  Message m = MakeMessage(kTransferBlockWrite, 1040);
  m.LE32(8, address).LE32(12, writeFlag).Fill(16, 1024, 0xFF).Copy(16, data, size < 1024 ? size : 1024);
  return m;
}

Message MakeTransferReadRequest(uint32_t address) { return MakeMessage(kTransferReadRequest, 12).LE32(8, address); }

// Three requests share this message type, and the word at 8 tells them apart: 0 here, 1 for the
// velocimeter coefficients, 2 for the alternative address.
Message MakeProgramDeviceId(uint32_t newId, uint32_t flagWord) {
  Message m = MakeMessage(kDeviceProgramming, 28);
  m.LE32(8, 0).LE32(16, newId).LE32(20, flagWord);
  return m;
}

Message MakeVelocimeterCoefficients(uint32_t first, uint32_t second) {
  Message m = MakeMessage(kDeviceProgramming, 152);
  // The second value goes first on the wire, at 16, and the first follows at 20.
  m.LE32(8, 1).LE32(16, second).LE32(20, first);
  return m;
}

Message MakeAlternativeAddress(uint32_t address, uint32_t mask, uint32_t flag) {
  Message m = MakeMessage(kDeviceProgramming, 152);
  // The last byte of the mask is cleared, so 0xFFFFFF80 goes out as 0xFFFFFF00.
  m.LE32(8, 2).LE32(16, address).LE32(20, mask & 0xFFFFFF00u).LE32(24, flag);
  return m;
}

Message MakeFlashInfoRead(uint16_t block) { return MakeMessage(kFlashInfoRead, 12).LE16(8, block); }

// The layout fills 516 bytes (126 flag words twice and two closing words);
// the datagram is 518 bytes long as the devices expect, the last two zero.
Message MakeChannelMask(const std::vector<bool> &selected) {
  constexpr size_t kChannels = 126;
  Message m = MakeMessage(kChannelMask, 518);
  // The flags are written twice, from byte 8 and from byte 260. Channels beyond the end of the
  // list count as not selected, and entries past 126 are ignored.
  for (size_t i = 0; i < kChannels; ++i) {
    const uint16_t word = i < selected.size() && selected[i] ? 0xFFFF : 0;
    m.LE16(8 + 2 * i, word).LE16(8 + 2 * (kChannels + i), word);
  }
  m.LE16(8 + 4 * kChannels, 0xFFFF).LE16(10 + 4 * kChannels, 0xFFFF);
  return m;
}

Message MakeReboot(uint8_t code) { return MakeMessage(kReboot, 12).U8(8, code); }
Message MakeTestResultRequest() { return MakeMessage(kTestResultRequest, 12); }

Message MakeProductionTest(uint32_t a, uint32_t b, bool flag) {
  Message m = MakeMessage(kProductionTest, 24);
  // When both values are 0 neither field is written; otherwise bit 31 of the second is set,
  // whatever b holds.
  if (a != 0 || b != 0) m.LE32(8, a).LE32(12, b | 0x80000000u);
  m.U8(16, flag ? 1 : 0);
  return m;
}

Message MakePowerOnSelfTest() { return MakeMessage(kPowerOnSelfTest, 12); }
Message MakeAbortProductionTest() { return MakeMessage(kAbortProductionTest, 12); }

Message MakeRetryRequest(uint16_t retryType, uint16_t firstLine, uint16_t count) {
  return MakeMessage(kRetryRequest, 16).LE16(8, retryType).LE16(10, firstLine).LE16(12, count);
}

Message MakeTransmitDriveInput(uint16_t value) { return MakeMessage(kTransmitDriveInput, 12).LE16(8, value); }
Message MakeOutputWrite(uint16_t word) { return MakeMessage(kOutputWrite, 12).LE16(8, word); }
Message MakeInputRead() { return MakeMessage(kInputRead, 12); }
Message MakeDiagnosticRequest() { return MakeMessage(kDiagnosticRequest, 12); }
Message MakeOfflineConfiguration(uint8_t flags) { return MakeMessage(kOfflineConfig, kOfflineConfigLength).U8(8, flags); }
Message MakeResetMaxTemps() { return MakeMessage(kResetMaxTemps, 10).LE16(8, 0xFFFF); }

Message MakeRelayAck(int port, uint8_t sequence) {
  return MakeMessage(port == 0 ? kRelayAck0 : kRelayAck1, 10).U8(8, port == 0 ? 'H' : 'Y').U8(9, sequence);
}

Message MakeDigitisationGates(const std::vector<std::pair<uint16_t, uint16_t>> &gates) {
  Message m = MakeMessage(kDigitisationGates, 1034);
  // Pairs start at byte 10 and take 4 bytes each, so 256 of them end exactly at 1034; further ones
  // are dropped.
  for (size_t i = 0; i < gates.size() && i < 256; ++i) m.LE16(10 + 4 * i, gates[i].first).LE16(12 + 4 * i, gates[i].second);
  return m;
}

Message MakeFrameRetryRequest(uint32_t frame) { return MakeMessage(kFrameRetryRequest, 16).LE32(8, frame); }

Message MakeModifierTableBlock(uint16_t block, bool last, const uint8_t *data, size_t size) {
  Message m = MakeMessage(kModifierBlock, 1034);
  // Bit 15 marks the last block, which leaves 15 bits for the number: block 5 as the last goes out
  // as 0x8005.
  m.LE16(8, static_cast<uint16_t>((block & 0x7FFF) | (last ? 0x8000 : 0)))
      .Fill(10, 1024, 0xFF)
      .Copy(10, data, size < 1024 ? size : 1024);
  return m;
}

Message MakePhaseFilterCoefficients(uint8_t value) { return MakeMessage(kPhaseFilter, 10).U8(8, value); }
Message MakeLedTest(bool on) { return MakeMessage(kLedTest, 10).U8(9, on ? 1 : 0); }

Message MakeGainTableBlock(int table, uint8_t block, const std::vector<std::pair<uint32_t, uint32_t>> &entries) {
  Message m = MakeMessage(table == 1 ? kGainTable1 : kGainTable2, 1033);
  m.U8(8, block);
  // An entry packs into one word, the second member in the low 6 bits and the first above them: 3
  // and 5 give 3 * 64 + 5 = 197. For table 2 the 26 bits allowed fill the word exactly; table 1
  // takes 12.
  const uint32_t valueMask = table == 1 ? 0xFFF : 0x3FFFFFF;
  for (size_t i = 0; i < entries.size() && i < 256; ++i)
    m.LE32(9 + 4 * i, (entries[i].second & 0x3F) + (entries[i].first & valueMask) * 64);
  return m;
}

Message MakeCoefficientBlock(uint8_t type, uint8_t sequence, const uint8_t *data, size_t size) {
  Message m = MakeMessage(type, 1033);
  m.U8(8, sequence).Copy(9, data, size < 1024 ? size : 1024);
  return m;
}

Message MakeBroadcastFlashLed() { return MakeMessage(kBroadcastFlashLed, 8); }

// Splits the values into blocks of 256, each carrying the total count. 300 values give two blocks
// numbered 0x00 and 0x81, where bit 7 marks the last. The acknowledgement repeats this byte, which
// is what BeamTableStep compares.
std::vector<Message> MakeBeamTableBlocks(const std::vector<double> &values) {
  std::vector<Message> blocks;
  const size_t count = values.size();
  // An empty list still gives one block, marked as last, with a count of 0.
  const size_t blockCount = count == 0 ? 1 : (count + 255) / 256;
  for (size_t block = 0; block < blockCount; ++block) {
    const size_t first = block * 256;
    Message m = MakeMessage(kBeamTableBlock, 1035);
    m.U8(8, static_cast<uint8_t>((block & 0x7F) | (block + 1 == blockCount ? 0x80 : 0)))
        .LE16(9, static_cast<uint16_t>(count));
    for (size_t i = 0; i < 256 && first + i < count; ++i) {
      // Fixed point with 23 fractional bits, cut toward zero and kept to 26 bits, negatives in
      // two's complement: -0.5 becomes -4194304 and goes out as 0x3C00000.
      const double scaled = std::trunc(values[first + i] * 8388608.0);
      // Converting a value outside the integer's range is undefined, so such values become 0. NaN
      // fails the comparison and becomes 0 too.
      const int64_t whole = std::fabs(scaled) < 9.0e18 ? static_cast<int64_t>(scaled) : 0;
      m.LE32(11 + 4 * i, static_cast<uint32_t>(whole) & 0x3FFFFFFu);
    }
    blocks.push_back(std::move(m));
  }
  return blocks;
}

Message MakeBmgRescaleCurve(uint8_t percentGainCode, const uint8_t *curve256, const uint8_t *difference256) {
  Message m = MakeMessage(kBmgRescaleCurve, 521);
  m.U8(8, percentGainCode).Copy(9, curve256, 256).Copy(265, difference256, 256);
  return m;
}

// Requests to the other device family go out as they are, without the
// stamped header.
Message MakeKoltInterrogate() { return Message(8).U8(0, 1).U8(7, 1); }
Message MakeKoltStatusRequest() { return Message(8).U8(0, 2).U8(7, 1); }

// Gives the size a datagram needs before its fields are read. Types not listed need just the
// header.
size_t MinimumLength(uint8_t type) {
  switch (type) {
  case kStatus: return 112; // the status record the host reads
  case kPingHead: return 46;
  case kZoomHead: return 50;
  case kPingLine:
  case kZoomLine: return kLineSamplesOffset;
  case kPingTail:
  case kZoomTail: return 12;
  case kFlashAck: return 16;
  case kFlashData: return 1040;
  case kVersionInfo: return 20;
  case kRelayAck: return 10;
  case kRelayIn0:
  case kRelayIn1: return 10;
  case kModifierAck: return 10;
  case kTableAckW:
  case kTableAckX:
  case kCoefficientAck:
  case kBmgAck:
  case kBeamTableAck: return 9;
  case kHubStatus: return 56;
  case kHubSerialData: return 16;
  case kFramePart1: return 44;
  case kFramePart2: return 20;
  default: return kHeaderLength;
  }
}

// The header length is tested first, so the type byte is not read from an empty datagram.
bool LongEnough(ByteView d) { return d.Size() >= kHeaderLength && d.Size() >= MinimumLength(d.U8(0)); }

// Each term holds two byte factors that are multiplied, and the products are added: 0x0A14 and 0
// give (20 * 10 + 0) * 0.0675 = 13.5.
double LinkRate(uint16_t termA, uint16_t termB) {
  const unsigned a1 = termA & 0xFF, a2 = termA >> 8, b1 = termB & 0xFF, b2 = termB >> 8;
  return double(b1 * b2 + a1 * a2) * 67500.0 / 1000000.0;
}

bool ParseStatus(ByteView d, StatusInfo &out) {
  if (d.Size() < MinimumLength(kStatus) || d.U8(0) != kStatus) return false;
  out.DeviceByte = d.U8(1);
  out.Version = d.U8(7);
  out.StatusFlags = d.LE16(24);
  out.ConfigState = d.LE32(68);
  out.StatusWord = d.LE16(72);
  out.LinkFlags = d.LE16(94);
  out.Rate1 = LinkRate(d.LE16(96), d.LE16(98));
  out.Rate2 = LinkRate(d.LE16(106), d.LE16(108));
  return true;
}

bool ParsePingHead(ByteView d, PingHead &out) {
  if (d.Size() < MinimumLength(kPingHead)) return false;
  out.Id = d.LE16(2);
  out.PingNumber = d.U8(8);
  out.PingFlags = d.LE16(10);
  out.FirstLine = d.LE16(20);
  out.EndLine = d.LE16(22);
  out.SamplesPerLine = d.LE16(28);
  out.RunLength = d.U8(44);
  // Three bits allow codes up to 7; PingHead scales the lines for 1 to 4 alone.
  out.CompressionCode = d.U8(45) & 7;
  return true;
}

// Takes out bytes 24 to 27, which a main head does not have, so the later fields move down by
// four: the word at 32 lands at 28, where ParsePingHead reads the samples per line. The minimum of
// 50 bytes becomes 46, just what that parser asks for. The type byte stays that of a zoom head.
Message RebuildZoomHead(ByteView z) {
  if (z.Size() < MinimumLength(kZoomHead)) return Message();
  Message m(z.Data(), 24);
  m.Resize(z.Size() - 4);
  m.Copy(24, z.Data() + 28, z.Size() - 28);
  return m;
}

bool ParsePingLine(ByteView d, PingLine &out) {
  if (d.Size() < kLineSamplesOffset) return false;
  out.PingNumber = d.U8(9);
  const uint16_t word = d.LE16(10);
  out.LineNumber = word & 0x7FFF;
  out.Resent = (word & 0x8000) != 0;
  out.LineFlags = d.LE16(14);
  return true;
}

bool ParsePingTail(ByteView d, PingTail &out) {
  if (d.Size() < MinimumLength(kPingTail)) return false;
  out.PingNumber = d.U8(8);
  out.Final = (d.U8(9) & 0x80) != 0;
  return true;
}

// A 0 is followed by a count of zeros, a 1 stands for a single zero, and other bytes are copied:
// 7, 0, 3, 1, 9 becomes 7, 0, 0, 0, 0, 9. It returns the number of samples written and leaves the
// rest of dst untouched, so the caller must deal with a short line.
size_t DecodeRunLength(const uint8_t *src, size_t srcSize, uint8_t *dst, size_t dstCapacity) {
  size_t in = 0, out = 0;
  while (in < srcSize && out < dstCapacity) {
    const uint8_t v = src[in++];
    if (v == 0) {
      // A 0 at the very end has no count and adds nothing.
      if (in >= srcSize) break;
      size_t n = src[in++];
      // A run is cut at the space left, so a wrong count cannot write past dst.
      if (n > dstCapacity - out) n = dstCapacity - out;
      std::memset(dst + out, 0, n);
      out += n;
    } else if (v == 1) {
      dst[out++] = 0;
    } else {
      dst[out++] = v;
    }
  }
  return out;
}

bool ParseVersionInfo(ByteView d, VersionWords &out) {
  if (d.Size() < MinimumLength(kVersionInfo)) return false;
  // The words are not taken in wire order: the third comes from 16, ahead of those at 12 and 14.
  const size_t offsets[6] = {8, 10, 16, 12, 14, 18};
  for (int i = 0; i < 6; ++i) out.Words[i] = d.LE16(offsets[i]);
  return true;
}

} // namespace talmira
