// The multibeam UDP protocol: message types, the common header, the
// configuration blocks with their defaults, builders for every message sent
// to a device, and readers for every message a device sends. All fields are
// little-endian unless a reader says otherwise.
#pragma once

#include "multibeam/Bytes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace talmira {

// Largest datagram either side sends or receives.
constexpr size_t kMaxDatagram = 2048;
constexpr size_t kHeaderLength = 8;
constexpr uint8_t kProtocolVersion = 1;
constexpr uint8_t kKindNormal = 2;
constexpr uint8_t kKindYub = 30;

// Messages to the devices.
enum ToDevice : uint8_t {
  kStayAlive = 0x20,
  kPingConfig = 0x21,
  kTransferBlockWrite = 0x22,
  kTransferReadRequest = 0x23,
  kDeviceProgramming = 0x24,
  kFlashInfoRead = 0x25,
  kChannelMask = 0x27,
  kRelayData0 = 0x2A,
  kReboot = 0x2B,
  kTestResultRequest = 0x2C,
  kProductionTest = 0x2D,
  kPowerOnSelfTest = 0x2E,
  kAbortProductionTest = 0x2F,
  kRetryRequest = 0x30,
  kNetworkConfig = 0x31,
  kMdio = 0x32,
  kTransmitDriveInput = 0x33,
  kOutputWrite = 0x34,
  kInputRead = 0x35,
  kDiagnosticRequest = 0x36,
  kOfflineConfig = 0x37,
  kResetMaxTemps = 0x38,
  kRelayAck0 = 0x39,
  kDigitisationGates = 0x3A,
  kFrameRetryRequest = 0x3B,
  kModifierBlock = 0x3C,
  kPhaseFilter = 0x3F,
  kLedTest = 0xB3,
  kRelayData1 = 0xB5,
  kSerialConfig = 0xB6,
  kRelayAck1 = 0xB7,
  kGainTable1 = 0xC0,
  kGainTable2 = 0xC1,
  kCoefficientBlock3 = 0xC4,
  kBroadcastFlashLed = 0xC7,
  kZoomConfig = 0xC9,
  kBmgRescaleCurve = 0xCB,
  kBeamTableBlock = 0xCC,
};

// Messages from the devices.
enum FromDevice : uint8_t {
  kStatus = 0x40,
  kPingHead = 'A',
  kPingLine = 'B',
  kPingTail = 'C',
  kFlashAck = 'D',
  kFlashData = 'E',
  kIgnoredF = 'F',
  kReplyG = 'G',
  kRelayIn0 = 'H',
  kReplyI = 'I',
  kReplyJ = 'J',
  kReplyK = 'K',
  kReplyL = 'L',
  kVersionInfo = 'M',
  kReplyN = 'N',
  kRelayAck = 'O',
  kFramePart1 = 'P',
  kFramePart2 = 'R',
  kReplyS = 'S',
  kModifierAck = 'T',
  kTableAckW = 'W',
  kTableAckX = 'X',
  kRelayIn1 = 'Y',
  kCoefficientAck = '[',
  kHubStatus = 0xA0,
  kHubSerialData = 0xA1,
  kZoomHead = 0xD5,
  kZoomLine = 0xD6,
  kZoomTail = 0xD7,
  kBmgAck = 0xD9,
  kBeamTableAck = 0xDA,
};

// Retry request types.
enum RetryType : uint16_t { kRetryLines = 1, kRetryTail = 2, kRetryZoomLines = 5, kRetryZoomTail = 6 };

// Field offsets of the configuration blocks.
namespace ping {
constexpr size_t RXAddress1 = 8, TXAddress1 = 10, RXAddress2 = 12, TXAddress2 = 14, RunMode = 16, ExtMode = 18,
                 StartRange = 20, EndRange = 22, InterPingPeriod = 24, TXLength = 28, TXAngle = 30, MainGain = 32,
                 AbsorbGain = 34, SoftGain = 36, SpreadGain = 40, AutoGain = 42, FilterBank = 44, ShadeBank = 46,
                 SpeedOfSound = 48, VelocimeterMode = 50, RangeCompression = 52, RLEThreshold = 54,
                 ChannelSample = 56, VelocimeterGain = 58, VelocimeterTXLength = 60, SourceLevelCode = 61,
                 PowerManagement = 64, SoftwareGainRamp = 65, VelocimeterTXPeriod = 66, VelocimeterTXMark = 67;
constexpr size_t Length = 68;
} // namespace ping
namespace zoom {
constexpr size_t Active = 8, StartRange = 10, EndRange = 12, StartBeam = 14, EndBeam = 16, RangeCompression = 18,
                 RLEThreshold = 20, XPos = 22, YPos = 24, Magnification = 26;
constexpr size_t Length = 28;
} // namespace zoom
namespace net {
constexpr size_t IFG1 = 8, IFG2 = 9, AdvertiseGigaBit = 10, RateAdaption = 11, BaudCode = 12, InterPacketGap = 16,
                 RS232Routing = 18, Reserved = 20;
constexpr size_t Length = 22;
} // namespace net
namespace serial {
constexpr size_t Port = 8, BaudCode = 9, TimeStamps = 14, Reserved = 15;
constexpr size_t Length = 17;
} // namespace serial
constexpr size_t kOfflineConfigLength = 9;
constexpr size_t kMdioEntryBytes = 2048;
constexpr size_t kMdioBlockLength = 10 + kMdioEntryBytes;

// The common header: type and version; the device byte, identifier and kind
// are stamped at send.
Message MakeMessage(uint8_t type, size_t length);
void StampHeader(Message &m, uint8_t deviceByte, uint16_t id, uint8_t kind);

// RS232 baud code: divider 50 MHz / (4 x baud) and a time-out count; any
// rate not in the table gives the 9600 code.
uint32_t BaudCode(int baud);
constexpr uint32_t kBaud9600Code = 0xC3500516;

// Configuration blocks as the device is created with them.
Message DefaultPingConfiguration();
Message DefaultZoomConfiguration();
Message DefaultNetworkConfiguration();
Message DefaultSerialConfiguration(uint8_t port);
Message DefaultOfflineConfiguration();
Message DefaultMdioBlock();

// Commands.
Message MakeStayAlive();
Message MakeTransferBlockWrite(uint32_t address, uint32_t writeFlag, const uint8_t *data, size_t size);
Message MakeTransferReadRequest(uint32_t address);
Message MakeProgramDeviceId(uint32_t newId, uint32_t flagWord);
Message MakeVelocimeterCoefficients(uint32_t first, uint32_t second);
Message MakeAlternativeAddress(uint32_t address, uint32_t mask, uint32_t flag);
Message MakeFlashInfoRead(uint16_t block);
Message MakeChannelMask(const std::vector<bool> &selected);
Message MakeReboot(uint8_t code);
Message MakeTestResultRequest();
Message MakeProductionTest(uint32_t a, uint32_t b, bool flag);
Message MakePowerOnSelfTest();
Message MakeAbortProductionTest();
Message MakeRetryRequest(uint16_t retryType, uint16_t firstLine, uint16_t count);
Message MakeTransmitDriveInput(uint16_t value);
Message MakeOutputWrite(uint16_t word);
Message MakeInputRead();
Message MakeDiagnosticRequest();
Message MakeOfflineConfiguration(uint8_t flags);
Message MakeResetMaxTemps();
Message MakeRelayAck(int port, uint8_t sequence);
Message MakeDigitisationGates(const std::vector<std::pair<uint16_t, uint16_t>> &gates);
Message MakeFrameRetryRequest(uint32_t frame);
Message MakeModifierTableBlock(uint16_t block, bool last, const uint8_t *data, size_t size);
Message MakePhaseFilterCoefficients(uint8_t value);
Message MakeLedTest(bool on);
// Gain table block (table 1 or 2): entries are run-length pairs (v, w).
Message MakeGainTableBlock(int table, uint8_t block, const std::vector<std::pair<uint32_t, uint32_t>> &entries);
Message MakeCoefficientBlock(uint8_t type, uint8_t sequence, const uint8_t *data, size_t size);
Message MakeBroadcastFlashLed();
std::vector<Message> MakeBeamTableBlocks(const std::vector<double> &values);
Message MakeBmgRescaleCurve(uint8_t percentGainCode, const uint8_t *curve256, const uint8_t *difference256);
Message MakeKoltInterrogate();
Message MakeKoltStatusRequest();

// Smallest datagram of each type that the library reads; shorter ones are
// dropped before any field is read.
size_t MinimumLength(uint8_t type);
bool LongEnough(ByteView d);

inline uint16_t DeviceId(ByteView d) { return d.LE16(2); }

// Sonar status (0x40).
struct StatusInfo {
  uint8_t DeviceByte = 0;
  uint8_t Version = 0;
  uint16_t StatusFlags = 0; // word 24
  uint32_t ConfigState = 0; // 32-bit at 68
  uint16_t StatusWord = 0;  // word 72
  uint16_t LinkFlags = 0;   // word 94
  double Rate1 = 0, Rate2 = 0;

  bool Ignored() const { return (Version & 0x1C) != 0; }
  bool Configured() const {
    const uint32_t mask = Version == 2 ? 0xFF : 0x1FF;
    return (ConfigState & mask) == (0x105 & mask);
  }
  int StateCode() const { return LinkFlags & 0x0F; }
};
bool ParseStatus(ByteView d, StatusInfo &out);

// Ping head ('A', or a zoom head rebuilt to the 'A' layout).
struct PingHead {
  uint16_t Id = 0;
  uint8_t PingNumber = 0;
  uint16_t PingFlags = 0;
  uint16_t FirstLine = 0;
  uint16_t EndLine = 0;
  uint16_t SamplesPerLine = 0;
  uint8_t RunLength = 0;
  uint8_t CompressionCode = 0;

  bool OneBytePerSample() const { return (PingFlags & 4) != 0; }
};
bool ParsePingHead(ByteView d, PingHead &out);
// The zoom head carries four more bytes after byte 23; drop them to read it
// with the main head's layout.
Message RebuildZoomHead(ByteView zoomHead);

struct PingLine {
  uint8_t PingNumber = 0;
  uint16_t LineNumber = 0; // bits 0-14
  bool Resent = false;     // bit 15
  uint16_t LineFlags = 0;
};
constexpr size_t kLineSamplesOffset = 16;
bool ParsePingLine(ByteView d, PingLine &out);

struct PingTail {
  uint8_t PingNumber = 0;
  bool Final = false;
};
bool ParsePingTail(ByteView d, PingTail &out);

// Run-length code of one-byte samples: 0 n gives n zeros, 1 one zero, any
// other value itself. Stops at the end of the source or when dst is full;
// returns the number of samples written.
size_t DecodeRunLength(const uint8_t *src, size_t srcSize, uint8_t *dst, size_t dstCapacity);

// Link rate in Mbit/s from two status words (low and high byte of each).
double LinkRate(uint16_t termA, uint16_t termB);

struct VersionWords {
  std::array<uint16_t, 6> Words{};
};
// Version information ('M'): the words at 8, 10, 16, 12, 14 and 18, in the
// order the device keeps them.
bool ParseVersionInfo(ByteView d, VersionWords &out);

} // namespace talmira
