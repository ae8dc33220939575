// The export families through the loaded library: every export of the
// catalogue is there by name, and setters followed by their send give the
// datagram bytes of the wire protocol's tables, caught on a socket standing
// in for the sonar, for the current-sonar and the identifier family alike.
#include "Fixture.h"
#include "LibrarySupport.h"
#include "MultibeamSim.h"
#include "NetSupport.h"
#include "multibeam/TalmiraComms.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using fixture::Block;
using fixture::Bytes;
using librarysupport::Library;

namespace exportstest {

// Every name of the pair table, both forms.
#define TALMIRA_PAIR(R, FALLBACK, NAME, PARAMS, XPARAMS, ARGS) "QYN_" #NAME, "QYNX_" #NAME,
// Each entry of the included table expands to two neighbouring string literals, the QYN_ name and
// the QYNX_ name, and the macro drops its other parameters. The trailing comma comes from the
// macro, so the include can sit inside the initializer. The macro has to be defined before this
// point and is removed after it.
const char *const kPairNames[] = {
#include "multibeam/TalmiraSonarExports.inc"
};
#undef TALMIRA_PAIR

// Exports outside the pair table are listed by hand. An export added to the library without a line
// here is not looked up by the catalogue test, and unlike the pair names this list has no count to
// compare with.
const char *const kOtherNames[] = {
    // Library-wide.
    "QYN_StartTalmiraNetwork",
    "QYN_StartTalmiraNetworkWithResult",
    "QYN_StopTalmiraNetwork",
    "QYN_SetTalmiraSoftwareMode",
    "QYN_SetHandlerFunction",
    "QYN_SetSizedHandlerFunction",
    "QYN_SetProgressFunction",
    "QYN_SetTimeSyncFunction",
    "QYN_SetRollSyncFunction",
    "QYN_SetSectorAngleSyncFunction",
    "QYN_SetActiveRollCorrection",
    "QYN_SetRealTimeReceive",
    "QYN_ResetInternalCounters",
    "QYN_SetDLLSonarID",
    "QYN_GetSonarID",
    "QYN_GetDLLLinkVersionNumber",
    "QYN_GetVStringLen",
    "QYN_GetVNumStringLen",
    "QYN_GetVNumString",
    "QYN_GetVString",
    // With an identifier only.
    "QYNX_SetAcousticZoomActive",
    "QYNX_SetAcousticZoomStartRange",
    "QYNX_SetAcousticZoomEndRange",
    "QYNX_SetAcousticZoomStartBeam",
    "QYNX_SetAcousticZoomEndBeam",
    "QYNX_SetAcousticZoomRangeCompression",
    "QYNX_SetAcousticZoomRLEThreshold",
    "QYNX_SetAcousticZoomXYPos",
    "QYNX_SetAcousticZoomMagnification",
    "QYNX_SendTalmiraAcousticZoomConfig",
    "QYNX_GetAcousticZoomActive",
    "QYNX_GetAcousticZoomStartRange",
    "QYNX_GetAcousticZoomEndRange",
    "QYNX_GetAcousticZoomStartBeam",
    "QYNX_GetAcousticZoomEndBeam",
    "QYNX_GetAcousticZoomRangeCompression",
    "QYNX_GetAcousticZoomXYPos",
    "QYNX_GetAcousticZoomMagnification",
    "QYNX_SetPercentGain",
    "QYNX_GetPercentGain",
    "QYNX_SetGainBoostParams",
    "QYNX_GetGainBoostParams",
    "QYNX_PreviewGainBoost",
    "QYNX_SetGainClamp",
    "QYNX_GetGainClamp",
    "QYNX_GetBMGRescaleCurve",
    "QYNX_SetMultiBeamTransmitOverride",
    "QYNX_GetMultiBeamTransmitOverride",
    "QYNX_GetSonars",
    "QYNX_DeleteSonarID",
    "QYNX_SetAltSonarIPAddressWithFlag",
    "QYNX_BroadCastFlashLed",
    "QYNX_SendRS232Ex",
    "QYNX_ReadConfiguration",
    "QYNX_WriteConfiguration",
    "QYNX_ProgramFPGA",
    "QYN_SetSurveyNetworkMode",
    // Hubs.
    "QYNHUB_SetHandlerFunction",
    "QYNHUB_GetHubs",
    "QYNHUB_DeleteDeviceID",
    "QYNHUB_GetHubLinkVersionNumber",
    "QYNHUB_GetDeviceName",
    "QYNHUB_SetHubType",
    "QYNHUB_ProgramDeviceID",
    "QYNHUB_GetAltDeviceIPAddress",
    "QYNHUB_SetAltDeviceIPAddress",
    "QYNHUB_UseAltDeviceIPAddress",
    "QYNHUB_TxToAltIPAddress",
    "QYNHUB_SetSurveyNetworkEnable",
    "QYNHUB_SendHubStayAlive",
    "QYNHUB_RebootHub",
    "QYNHUB_RebootIntoBootloader",
    "QYNHUB_InhibitDeviceReboot",
    "QYNHUB_SendResetMaxTempsCommand",
    "QYNHUB_RequestDiagnosticInfo",
    "QYNHUB_CommandProductionTest",
    "QYNHUB_AbortProductionTest",
    "QYNHUB_RequestTestResult",
    "QYNHUB_RequestRetry",
    "QYNHUB_CommandLEDTest",
    "QYNHUB_ProgramFPGA",
    "QYNHUB_AbortFPGAProgramming",
    "QYNHUB_ConfigPort",
    "QYNHUB_SendSerialCommand",
    // KOLT devices.
    "KOLT_SetHeadType",
    "KOLT_SendInterrogateRequest",
    "KOLT_SendStatusRequest",
    "KOLT_SendPingConfig",
    "KOLT_RequestRetry",
    "KOLT_GetDeviceName",
    "KOLT_GetFrequency",
    "KOLT_GetModFrequency",
    "KOLT_GetAperture",
    "KOLT_GetRxNumChans",
    "KOLT_GetIPAddress",
};

// The library started on free ports, one sonar of identifier 7 pointed at
// a socket on 127.0.0.2 that catches what it sends, and running (a status
// from that socket says so).
class ExportsTest : public ::testing::TestWithParam<bool> {
protected:
  // The order matters. The ports are chosen and the sonar's address is redirected before the
  // network starts, so what the library sends goes to the test socket. The status comes last,
  // because it needs a running network to receive it.
  void SetUp() override {
    netsupport::IsolateNetwork();
    ASSERT_TRUE(Lib.Loaded()) << dlerror();
    const auto ports = librarysupport::UseFreePorts(Lib);
    // The library listens for sonars on the first port and sends to them on the second. The test
    // therefore sends statuses to the first and binds its own socket to the second.
    SonarIn = ports[0];
    Device = std::make_unique<netsupport::UdpEndpoint>("127.0.0.2", ports[1]);
    Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Prod");
    // The QYN_ family has no identifier argument and acts on the current sonar. Making 7 current
    // before the first Call lets both families reach the same sonar, so one set of expected bytes,
    // with 7 at offset 2, serves both.
    if (!Identifier()) Lib.Get<void (*)(short)>("QYN_SetDLLSonarID")(7);
    Call<void>("UseAltSonarIPAddress", uint8_t(127), uint8_t(0), uint8_t(0), uint8_t(2), uint8_t(255), uint8_t(255),
               uint8_t(255), uint8_t(0));
    Call<void>("TxToAltIPAddress", short(1));
    ASSERT_EQ(Lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(7), 1);
    Running();
  }
  void TearDown() override { Lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(); }

  bool Identifier() const { return GetParam(); }
  // Calls Name in the family under test: QYNX_Name(7, args...) or
  // QYN_Name(args...).
  template <class R, class... A> R Call(const std::string &name, A... args) {
    // The function pointer's type is built from the deduced argument types, with nothing to check
    // it against the real export. Callers must therefore pass exactly the parameter types of the
    // export, which is why literals are wrapped as short(1) or uint8_t(3), while a plain 100000
    // goes as int.
    if (Identifier()) return Lib.Get<R (*)(short, A...)>("QYNX_" + name)(short(7), args...);
    return Lib.Get<R (*)(A...)>("QYN_" + name)(args...);
  }
  // A status from the device: running, device byte 1.
  void Running() {
    // The head of the status names sonar 7 in little-endian order at offset 2, so the library
    // books it to the sonar under test. Ping configurations are refused until such a status has
    // arrived.
    const Bytes status = Block(112, {{0, {0x40, 1, 7, 0}}, {7, {1}}, {68, {0x05, 0x01}}, {94, {0x03, 0x01}}});
    Device->SendTo("127.0.0.1", SonarIn, status);
    // Nothing tells the test when the library has taken the status in, so it waits a fixed time.
    // The drain then throws away anything sent during start-up, so that later counts begin at
    // zero.
    std::this_thread::sleep_for(100ms);
    Device->Drain(50ms);
  }
  // The datagrams of one type the sonar sent since the last look.
  std::vector<Bytes> Sent(uint8_t type) {
    // Draining empties the socket, so datagrams of other types are lost here too. Two calls in a
    // row for different types do not work on the same traffic: the second sees only what arrived
    // after the first. To check several types or their order, drain once and look at the whole
    // list.
    std::vector<Bytes> out;
    for (auto &d : Device->Drain(60ms))
      if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
  }
  Bytes One(uint8_t type) {
    // A wrong count is reported but does not end the test. With none the result is empty, and with
    // several it is the last one, so the caller's comparison still runs and shows the difference.
    const auto all = Sent(type);
    EXPECT_EQ(all.size(), 1u) << "type " << int(type);
    return all.empty() ? Bytes() : all.back();
  }
  // The common eight-byte head: type, device byte, identifier 7 as two bytes, two zeros, kind and
  // a final 1. Commands without arguments are this head extended to their length. Kind is 2 except
  // for the flash broadcast, which uses 30.
  static Bytes Head(uint8_t type, size_t length, uint8_t kind = 2, uint8_t deviceByte = 1) {
    return Block(length, {{0, {type, deviceByte, 7, 0, 0, 0, kind, 1}}});
  }

  // Members are destroyed in reverse order, so the socket closes before the library object goes.
  // TearDown runs ahead of both and stops the network while the exports can still be called.
  Library Lib;
  uint16_t SonarIn = 0;
  std::unique_ptr<netsupport::UdpEndpoint> Device;
};

} // namespace exportstest

using exportstest::ExportsTest;

TEST(TalmiraExports, EveryExportOfTheCatalogueIsThere) {
  Library lib;
  ASSERT_TRUE(lib.Loaded());
  int pairs = 0;
  for (const char *name : exportstest::kPairNames) {
    // Only the presence of the symbol is tested. A changed signature would still pass here and has
    // to show up in the tests that call the export.
    EXPECT_NE(dlsym(lib.Handle(), name), nullptr) << name;
    ++pairs;
  }
  // The table holds 154 entries of two names each, 308 in all. Without this count an entry dropped
  // from the table would just shorten the loop, and the missing export would go unnoticed. Adding
  // a pair means raising the number.
  EXPECT_EQ(pairs, 2 * 154);
  for (const char *name : exportstest::kOtherNames) EXPECT_NE(dlsym(lib.Handle(), name), nullptr) << name;
}

// The setters only change the stored configuration, and a single send puts it all on the wire.
// Many arguments are deliberately out of range, so the expected bytes also pin down how each one
// is clipped or masked.
TEST_P(ExportsTest, PingConfigurationSettersOnTheWire) {
  Call<void>("SetRXAddress1", short(0x1234));
  Call<void>("SetTXAddress2", short(5));
  // Mode 6 is binary 110, and its low two bits give 2. The run flag goes to bit 15, so the word at
  // offset 16 is 0x8002, sent as 0x02, 0x80.
  Call<void>("SetRunMode", short(1), short(6)); // mode and 3
  Call<void>("SetStartRange", short(10));
  Call<void>("SetExtModeDataType", short(1));
  Call<void>("SetExtModeFocusMode", short(2));
  Call<void>("SetExtModeFocusMode", short(5)); // any other value clears both
  Call<void>("SetExtModeInhibitChannels", short(1));
  Call<void>("SetExtModeSimCQIFlag", short(0)); // clears bit 14, leaves bit 11
  Call<void>("SetExtModeSimADCFlag", short(1));
  // The setter answers with the range it accepted. The cap depends on the data type, so
  // SetExtModeDataType has to come before this call. 5000 is 0x1388, seen as 0x88, 0x13 at offset
  // 22.
  EXPECT_EQ(Call<int>("SetEndRange", short(6000)), 5000); // data type 1: cap 5000
  Call<void>("SetInterPingPeriod", 100000);
  Call<void>("SetTXAngle", short(7));
  // The range sits above the gain in one word: 2 shifted left by 14 is 0x8000, and with 0x123 that
  // makes 0x8123, the bytes 0x23, 0x81 at offset 32.
  Call<void>("SetMainGain", short(2), short(0x123));
  Call<void>("SetAbsorbGain", short(0x1ABC));
  Call<void>("SetSoftGain", 0x10203);
  Call<void>("SetSpreadGain", short(0x7FF));
  Call<void>("SetAutoGain", short(1), short(13));
  Call<void>("SetFilterBank", short(-1));
  Call<void>("SetShadeBank", short(9));
  // The value is in tenths of a metre per second, so the upper limit is 15888, which is 0x3E10 and
  // leaves as 0x10, 0x3E at offset 48.
  Call<void>("SetSpeedOfSound", short(20000)); // above 1588.8 m/s
  Call<void>("SetVelocimeterMode", short(1), short(3));
  Call<void>("SetRangeCompression", short(7), short(1)); // 0x100, factor 1
  Call<void>("SetRLEThreshold", short(0x1FF));
  Call<void>("SetChannelSample", short(0x123));
  Call<void>("SetVelocimeterGain", short(9));
  Call<void>("SetVelocimeterTXLength", uint8_t(3));
  Call<void>("SetTXLength", uint8_t(40));
  Call<void>("SetPowerManagement", uint8_t(2));
  Call<void>("SetSoftwareGainRamp", uint8_t(4));
  EXPECT_EQ(Call<short>("GetRequestedCompressionFactor"), 1);
  EXPECT_EQ(Call<int>("SendTalmiraPingConfig"), 1);
  // Words are little-endian: the interval 100000 is 0x186A0 and appears as 0xA0, 0x86, 0x01, 0x00
  // at offset 24. Oversized values arrive cut down: absorb gain 0x1ABC as 0x0ABC, spread gain
  // 0x7FF as 0x3FF, RLE threshold 0x1FF as 0xFF and channel sample 0x123 as 0x23.
  const Bytes expected = Block(68, {{0, {0x21, 1, 7, 0, 0, 0, 2, 1}},
                                    {8, {0x34, 0x12, 0, 0, 0, 0, 5, 0}},
                                    {16, {0x02, 0x80, 0x05, 0x88}},
                                    {20, {10, 0, 0x88, 0x13}},
                                    {24, {0xA0, 0x86, 0x01, 0x00, 40, 0, 7, 0}},
                                    {32, {0x23, 0x81, 0xBC, 0x0A, 0x03, 0x02, 0x01, 0x00, 0xFF, 0x03, 13, 0}},
                                    {44, {0x07, 0x80, 1, 0, 0x10, 0x3E, 0x01, 0x80, 0x00, 0x01, 0xFF, 0, 0x23, 0}},
                                    {58, {9, 0, 3, 29}},
                                    {64, {2, 4, 30, 17}}});
  const Bytes ping = One(0x21);
  EXPECT_EQ(ping, expected) << fixture::Diff(expected, ping);
  // The outputs start at -1, a value none of the expected results has, so a getter that writes
  // nothing is caught.
  short range = -1, gain = -1, run = -1, mode = -1;
  Call<void>("GetMainGain", &range, &gain);
  Call<void>("GetRunMode", &run, &mode);
  EXPECT_EQ(range, 2);
  EXPECT_EQ(gain, 0x123);
  EXPECT_EQ(run, 1);
  // The getter gives back the masked mode, 2, and not the 6 that was passed in. What can be read
  // back is what goes on the wire.
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Call<short>("GetRXAddress1"), 0x1234);
  EXPECT_EQ(Call<int>("GetEndRange"), 5000);
}

TEST_P(ExportsTest, NetworkSerialMdioAndOfflineBlocksOnTheWire) {
  Call<void>("SetNetworkIFGs", uint8_t(20), uint8_t(21));
  Call<void>("SetNetworkAdvertiseGigaBit", short(3));
  Call<void>("SetNetworkAdvertiseGigaBit", short(0)); // 0 leaves it
  Call<void>("SetNetworkRetriggerVDSLRateAdaption", short(1));
  Call<void>("SetNetworkEnableRAMonitoring", short(1));
  Call<void>("SetNetworkRS232BaudRate", 38400);
  Call<void>("SetNetworkInterPacketGap", short(0x1234));
  Call<void>("SetNetworkRS232Routing", short(9), short(0)); // device byte 1: 256 + 1
  Call<int>("SendTalmiraNetworkConfig");
  // The same configuration is sent twice on purpose, to show which part of it survives a send.
  Call<int>("SendTalmiraNetworkConfig");
  // The baud rate travels as a divisor: 38400 gives 0x0145, or 325, at offset 12. In the serial
  // block further down 57600 gives 0x00D9, or 217. Both fit 12500000 divided by the rate, rounded
  // down.
  const Bytes first = Block(22, {{0, {0x31, 1, 7, 0, 0, 0, 2, 1}},
                                 {8, {20, 21, 3, 0x09, 0x45, 0x01, 0xA8, 0x61, 0x34, 0x12, 0x01, 0x01, 0x10, 0x27}}});
  // Offset 11 holds flags. The first send has 0x09 and the second 0x08, so bit 0 is the retrigger
  // request and is cleared once it has gone out, while the other flag stays set.
  Bytes second = first;
  second[11] = 0x08; // the retrigger goes once
  EXPECT_EQ(Sent(0x31), (std::vector<Bytes>{first, second}));
  char g1 = 0, g2 = 0;
  Call<void>("GetNetworkIFGs", &g1, &g2);
  EXPECT_EQ(g1, 20);
  EXPECT_EQ(Call<short>("GetNetworkInterPacketGap"), 0x1234);

  Call<void>("SetNetworkConfigToDefaults");
  Call<void>("SetSerialRS232BaudRate", short(1), 57600);
  Call<void>("SetSerialRS232BaudRate", short(2), 2400); // ignored
  Call<void>("SetSerialRS232TimeStamps", 1u, uint8_t(0));
  EXPECT_EQ(Call<int>("SendTalmiraSerialConfig", short(1)), 1);
  // Port 2 answers 0, and the count in One shows that only the datagram for port 1 left.
  EXPECT_EQ(Call<int>("SendTalmiraSerialConfig", short(2)), 0);
  EXPECT_EQ(One(0xB6), Block(17, {{0, {0xB6, 1, 7, 0, 0, 0, 2, 1}}, {8, {1, 0xD9, 0x00, 0xD4, 0x30, 0, 1, 0x10, 0x27}}}));

  Call<void>("MDIOInit");
  // One register write becomes two entries of six bytes. The first carries the register address
  // 0x5B11 as 0x11, 0x5B, and the second carries the value 0x30 in its high byte.
  EXPECT_EQ(Call<int>("MDIOAddVDSLReg", short(0x5B11), uint8_t(0x30)), 1);
  EXPECT_EQ(Call<int>("MDIOAddSwitchToEthernet"), 1);
  Call<int>("MDIOSend");
  // The count counts itself: 2 + 12 + 2.
  EXPECT_EQ(One(0x32), Block(24, {{0, {0x32, 1, 7, 0, 0, 0, 2, 1, 16, 0}},
                                  {10, {83, 0, 16, 0, 0x11, 0x5B, 83, 0, 17, 0, 0x01, 0x30, 85, 0}}}));

  Call<void>("SetOfflineConfigVelConfig", uint8_t(1));
  Call<void>("SetOfflineConfigVGAPowerUp", uint8_t(1));
  Call<int>("SendTalmiraOfflineConfig");
  // Both flags share the single byte at offset 8 and give 3. The device byte of this message is 2,
  // although the sonar reported 1.
  EXPECT_EQ(One(0x37), Block(9, {{0, {0x37, 2, 7, 0, 0, 0, 2, 1, 3}}}));
  EXPECT_EQ(Call<unsigned char>("GetSonarLinkVersionNumber"), 2);
}

TEST_P(ExportsTest, CommandsOnTheWire) {
  struct Row {
    std::function<int()> Send;
    Bytes Expected;
  };
  // Each row must answer 1 and send exactly one datagram. Numbers go out little-endian, as in
  // flash address 0x800400, sent as 0, 4, 0x80, 0. Some commands rearrange their arguments: the
  // production test sets the top bit of its second number, so 0x22 ends in 0x80, and the
  // velocimeter coefficients 0xA and 0xB leave with the second one first.
  const std::vector<Row> rows = {
      {[&] { return Call<int>("RebootSonar"); }, Block(12, {{0, {0x2B, 1, 7, 0, 0, 0, 2, 1, 1}}})},
      {[&] { return Call<int>("RebootIntoBootloader"); }, Block(12, {{0, {0x2B, 1, 7, 0, 0, 0, 2, 1, 9}}})},
      {[&] { return Call<int>("InhibitSonarReboot"); }, Block(12, {{0, {0x2B, 1, 7, 0, 0, 0, 2, 1, 2}}})},
      {[&] { return Call<int>("CommandPOST"); }, Head(0x2E, 12)},
      {[&] { return Call<int>("CommandProductionTest", 0x11, 0x22, uint8_t(1)); },
       Block(24, {{0, {0x2D, 1, 7, 0, 0, 0, 2, 1, 0x11, 0, 0, 0, 0x22, 0, 0, 0x80, 1}}})},
      {[&] { return Call<int>("AbortProductionTest"); }, Head(0x2F, 12)},
      {[&] { return Call<int>("RequestTestResult"); }, Head(0x2C, 12)},
      {[&] { return Call<int>("RequestRetry", short(1), short(5), short(6)); },
       Block(16, {{0, {0x30, 1, 7, 0, 0, 0, 2, 1, 1, 0, 5, 0, 6, 0}}})},
      {[&] { return Call<int>("SendResetMaxTempsCommand"); }, Block(10, {{0, {0x38, 1, 7, 0, 0, 0, 2, 1, 0xFF, 0xFF}}})},
      {[&] { return Call<int>("RequestDiagnosticInfo"); }, Head(0x36, 12)},
      {[&] { return Call<int>("SendGPIOReadCommand"); }, Head(0x35, 12)},
      {[&] { return Call<int>("SendTxDriveGPICommand", short(0x1234)); },
       Block(12, {{0, {0x33, 1, 7, 0, 0, 0, 2, 1, 0x34, 0x12}}})},
      {[&] { return Call<int>("SendGPOWriteCommand", short(1), short(2), short(1)); },
       Block(12, {{0, {0x34, 1, 7, 0, 0, 0, 2, 1, 13, 0}}})},
      {[&] { return Call<int>("SendSACPhaseFilterCoefficients", uint8_t(7)); },
       Block(10, {{0, {0x3F, 1, 7, 0, 0, 0, 2, 1, 7}}})},
      {[&] { return Call<int>("ProgramSonarID", short(9), 0); },
       Block(28, {{0, {0x24, 1, 7, 0, 0, 0, 2, 1}}, {16, {9, 0, 0, 0, 1}}})},
      {[&] { return Call<int>("ProgramVelocimeterCoeffs", 0xA, 0xB); },
       Block(152, {{0, {0x24, 1, 7, 0, 0, 0, 2, 1, 1}}, {16, {0xB, 0, 0, 0, 0xA}}})},
      {[&] {
         return Call<int>("SetAltSonarIPAddress", uint8_t(10), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(255),
                          uint8_t(255), uint8_t(0));
       },
       Block(152, {{0, {0x24, 1, 7, 0, 0, 0, 2, 1, 2}}, {16, {3, 2, 1, 10, 0, 0, 255, 255}}})},
      {[&] { return Call<int>("ReadFromFlash", 0x800400); }, Block(12, {{0, {0x23, 1, 7, 0, 0, 0, 2, 1, 0, 4, 0x80, 0}}})},
      {[&] { return Call<int>("ReadFlashInfoBlock", short(7)); }, Block(12, {{0, {0x25, 1, 7, 0, 0, 0, 2, 1, 7}}})},
      {[&] { return Call<int>("SendTalmiraStayAlive"); }, Head(0x20, 8)},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Send(), 1) << i;
    // The type to look for is the first expected byte. Fetching after every row also empties the
    // socket, so a late or extra datagram cannot be mistaken for the next row's.
    const Bytes sent = One(rows[i].Expected[0]);
    EXPECT_EQ(sent, rows[i].Expected) << i << ": " << fixture::Diff(rows[i].Expected, sent);
  }
  // A flash write goes to its block's 1024-byte boundary; the protected
  // blocks are refused.
  std::vector<uint8_t> block(1024, 0x5A);
  // 0x800123 lies 0x123 bytes into its block and is rounded down to 0x800000. The cast to const
  // void * matters because Call takes the parameter type from the argument, and the vector's own
  // pointer would give uint8_t *.
  EXPECT_EQ(Call<int>("WriteToFlash", 0x800123, short(1), static_cast<const void *>(block.data())), 1);
  // The datagram is a 16-byte header, with the rounded address at offset 8 and the 1 at offset 12,
  // followed by the 1024 data bytes, 1040 in all.
  Bytes write = Block(1040, {{0, {0x22, 1, 7, 0, 0, 0, 2, 1, 0, 0, 0x80, 0, 1}}}, 0);
  std::fill(write.begin() + 16, write.end(), 0x5A);
  EXPECT_EQ(One(0x22), write);
  EXPECT_EQ(Call<int>("WriteToFlash", 0x7C0010, short(1), static_cast<const void *>(block.data())), 0);
  EXPECT_TRUE(Sent(0x22).empty());
  // Out of production mode the production commands send nothing.
  Lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Yub");
  EXPECT_EQ(Call<int>("InhibitSonarReboot"), 0);
  EXPECT_EQ(Call<int>("ProgramSonarID", short(9), 0), 0);
  EXPECT_EQ(Call<int>("RequestRetry", short(3), short(0), short(1)), 0);
  // The raw drain is used here so that a datagram of whatever type fails the check, not just the
  // types of the refused commands.
  EXPECT_TRUE(Device->Drain(60ms).empty());
}

// The whole suite runs twice, once per family, with the family name as suffix so a failure shows
// which one broke. A test added with TEST_P on ExportsTest must therefore use exports that exist
// in both forms.
INSTANTIATE_TEST_SUITE_P(Families, ExportsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "QYNX" : "QYN"; });

// Members of the identifier family alone.
class IdentifierExportsTest : public ExportsTest {};
// Deriving a fixture gives these tests their own suite, run with the identifier form only. The
// tests written for ExportsTest are not repeated by it.
INSTANTIATE_TEST_SUITE_P(Identifier, IdentifierExportsTest, ::testing::Values(true));

// The helper fits exports taking three shorts. Those with an unsigned char or a fourth argument
// are called directly, since a pointer of the wrong type would pass the arguments wrongly. The
// second argument, 99, shows up nowhere in the expected datagram.
TEST_P(IdentifierExportsTest, AcousticZoomAndBroadcastOnTheWire) {  auto set = [&](const char *name, short v) { Lib.Get<void (*)(short, short, short)>(name)(7, 99, v); };
  Lib.Get<void (*)(short, short, unsigned char)>("QYNX_SetAcousticZoomActive")(7, 99, 1);
  set("QYNX_SetAcousticZoomStartRange", 10);
  set("QYNX_SetAcousticZoomEndRange", 9000);
  set("QYNX_SetAcousticZoomStartBeam", 5);
  set("QYNX_SetAcousticZoomEndBeam", 200);
  set("QYNX_SetAcousticZoomRLEThreshold", 0x1FF);
  set("QYNX_SetAcousticZoomMagnification", 2);
  // The factor 4 is stored as code 2 and the flag goes to bit 8, giving 0x0102, the bytes 0x02,
  // 0x01 at offset 18. The getter further down returns the code 2, not the 4.
  Lib.Get<void (*)(short, short, short, short)>("QYNX_SetAcousticZoomRangeCompression")(7, 99, 4, 1);
  Lib.Get<void (*)(short, short, short, short)>("QYNX_SetAcousticZoomXYPos")(7, 99, 3, 4);
  // The ping configuration sends the zoom first; the end range is clipped
  // to the ping's (33) for the message only.
  EXPECT_EQ(Call<int>("SendTalmiraPingConfig"), 1);
  // One drain collects both datagrams because their order is part of the check. Asking for each
  // type in turn would lose one of them.
  const auto sent = Device->Drain(60ms);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Block(28, {{0, {0xC9, 1, 7, 0, 0, 0, 2, 1}},
                                {8, {1, 0, 10, 0, 33, 0, 5, 0, 200, 0, 0x02, 0x01, 0xFF, 0, 3, 0, 4, 0, 2, 0}}}));
  EXPECT_EQ(sent[1][0], 0x21);
  short end = 0, code = -1, flag = -1;
  Lib.Get<void (*)(short, short, short *)>("QYNX_GetAcousticZoomEndRange")(7, 99, &end);
  // The stored end range is still 9000 although 33 went out, so a later ping with a longer range
  // is not held back by the earlier clipping.
  EXPECT_EQ(end, 9000);
  Lib.Get<void (*)(short, short, short *, short *)>("QYNX_GetAcousticZoomRangeCompression")(7, 99, &code, &flag);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(Lib.Get<int (*)(short)>("QYNX_BroadCastFlashLed")(7), 1);
  EXPECT_EQ(One(0xC7), Head(0xC7, 8, 30));
  // A missing identifier 0 does nothing and leaves outputs alone.
  end = 123;
  Lib.Get<void (*)(short, short, short *)>("QYNX_GetAcousticZoomEndRange")(0, 99, &end);
  EXPECT_EQ(end, 123);
  // This getter returns its result directly and has no output to leave alone. For identifier 0 it
  // answers 1, so the fallback of a getter is not necessarily 0.
  EXPECT_EQ(Lib.Get<short (*)(short)>("QYNX_GetTXSourceLevel")(0), 1);
}

// Hubs have their own port and are always addressed by identifier, here 3, so this test sets up
// the library itself instead of using the fixture.
TEST(TalmiraExports, HubAndKoltCallsOnTheWire) {
  netsupport::IsolateNetwork();
  Library lib;
  ASSERT_TRUE(lib.Loaded());
  const auto ports = librarysupport::UseFreePorts(lib);
  // Hub traffic goes to the fourth port of the list, not to the second one that sonars use.
  netsupport::UdpEndpoint hub("127.0.0.2", ports[3]);
  lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode")("Prod");
  lib.Get<void (*)(short, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                   unsigned char, unsigned char)>("QYNHUB_UseAltDeviceIPAddress")(3, 127, 0, 0, 2, 255, 255, 255, 0);
  lib.Get<void (*)(short, short)>("QYNHUB_TxToAltIPAddress")(3, 1);
  ASSERT_EQ(lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(0), 1);
  auto call = [&](const char *name) { return lib.Get<int (*)(short)>(name)(3); };
  auto head = [](uint8_t type, size_t length) { return Block(length, {{0, {type, 1, 3, 0, 0, 0, 2, 1}}}); };
  struct Row {
    std::function<int()> Send;
    Bytes Expected;
  };
  // The head and many commands match the sonar's, with identifier 3 in place of 7. The LED test
  // turns its argument 7 into the bytes 0, 1. The KOLT retry is called with 9 but leaves through
  // the hub, so its datagram carries the hub's identifier 3.
  const std::vector<Row> rows = {
      {[&] { return call("QYNHUB_SendHubStayAlive"); }, head(0x20, 8)},
      {[&] { return call("QYNHUB_RebootHub"); }, Block(12, {{0, {0x2B, 1, 3, 0, 0, 0, 2, 1, 1}}})},
      {[&] { return call("QYNHUB_RebootIntoBootloader"); }, Block(12, {{0, {0x2B, 1, 3, 0, 0, 0, 2, 1, 9}}})},
      {[&] { return call("QYNHUB_InhibitDeviceReboot"); }, Block(12, {{0, {0x2B, 1, 3, 0, 0, 0, 2, 1, 2}}})},
      {[&] { return call("QYNHUB_SendResetMaxTempsCommand"); }, Block(10, {{0, {0x38, 1, 3, 0, 0, 0, 2, 1, 0xFF, 0xFF}}})},
      {[&] { return call("QYNHUB_RequestDiagnosticInfo"); }, head(0x36, 12)},
      {[&] { return lib.Get<int (*)(short, int, int, unsigned char)>("QYNHUB_CommandProductionTest")(3, 1, 2, 0); },
       Block(24, {{0, {0x2D, 1, 3, 0, 0, 0, 2, 1, 1, 0, 0, 0, 2, 0, 0, 0x80}}})},
      {[&] { return call("QYNHUB_AbortProductionTest"); }, head(0x2F, 12)},
      {[&] { return call("QYNHUB_RequestTestResult"); }, head(0x2C, 12)},
      {[&] { return lib.Get<int (*)(short, short, short)>("QYNHUB_RequestRetry")(3, 8, 5); },
       Block(16, {{0, {0x30, 1, 3, 0, 0, 0, 2, 1, 8, 0, 5, 0, 0, 0}}})},
      {[&] { return lib.Get<int (*)(short, unsigned char)>("QYNHUB_CommandLEDTest")(3, 7); },
       Block(10, {{0, {0xB3, 1, 3, 0, 0, 0, 2, 1, 0, 1}}})},
      {[&] { return lib.Get<int (*)(short, short)>("QYNHUB_ProgramDeviceID")(3, 12); },
       Block(28, {{0, {0x24, 1, 3, 0, 0, 0, 2, 1}}, {16, {12, 0, 0, 0, 1}}})},
      {[&] {
         // This export returns nothing, so the row supplies the 1 the loop expects. Only the
         // datagram shows whether the call worked.
         lib.Get<void (*)(short, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                          unsigned char)>("QYNHUB_ConfigPort")(3, 2, 5, 4, 0, 1, 0);
         return 1;
       },
       Block(14, {{0, {0xB0, 1, 3, 0, 0, 0, 2, 1, 2, 5, 4, 0, 1, 0}}})},
      {[&] { return lib.Get<int (*)(short, short, short)>("KOLT_RequestRetry")(9, 4, 1); },
       Block(16, {{0, {0x30, 1, 3, 0, 0, 0, 2, 1, 0, 0, 4, 0, 1, 0}}})},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Send(), 1) << i;
    const auto sent = hub.Drain(60ms);
    // This has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u) << i;
    EXPECT_EQ(sent[0], rows[i].Expected) << i << ": " << fixture::Diff(rows[i].Expected, sent[0]);
  }
  // Retry types other than 8 send nothing; a serial command longer than
  // 1022 bytes is refused with 1022.
  EXPECT_EQ(lib.Get<int (*)(short, short, short)>("QYNHUB_RequestRetry")(3, 7, 5), 0);
  const std::string big(1023, 'x');
  // The refusal is itself a nonzero answer, so for this call nonzero does not mean sent, unlike
  // for the commands in the table.
  EXPECT_EQ(lib.Get<int (*)(short, unsigned char, int, const char *)>("QYNHUB_SendSerialCommand")(3, 1, 1023, big.c_str()),
            1022);
  EXPECT_TRUE(hub.Drain(60ms).empty());
  // Names and the KOLT device's constants.
  char name[16];
  lib.Get<void (*)(short, char *, int)>("QYNHUB_GetDeviceName")(3, name, 16);
  EXPECT_STREQ(name, "Talmira Hub");
  lib.Get<void (*)(short, char *, int)>("KOLT_GetDeviceName")(9, name, 16);
  EXPECT_STREQ(name, "KOLT");
  // No status was received from a KOLT device in this test, so the frequency and channel count are
  // fixed values given for identifier 5 without having heard from it. Identifier 0 gets 0.
  EXPECT_EQ(lib.Get<int (*)(short)>("KOLT_GetFrequency")(5), 240000);
  EXPECT_EQ(lib.Get<int (*)(short)>("KOLT_GetRxNumChans")(5), 192);
  EXPECT_EQ(lib.Get<int (*)(short)>("KOLT_GetFrequency")(0), 0);
  lib.Get<int (*)()>("QYN_StopTalmiraNetwork")();
}

// A command answers 1 only when its message left. Dropped unsent, it
// answers 0: before the network starts, from a sonar of identifier 0 or 1
// outside the production mode, and a ping or zoom configuration before the
// sonar runs.
TEST(TalmiraExports, CommandsDroppedUnsentAnswerZero) {
  netsupport::IsolateNetwork();
  Library lib;
  ASSERT_TRUE(lib.Loaded());
  const auto ports = librarysupport::UseFreePorts(lib);
  netsupport::UdpEndpoint device("127.0.0.2", ports[1]);
  auto mode = lib.Get<void (*)(const char *)>("QYN_SetTalmiraSoftwareMode");
  auto reboot = lib.Get<int (*)(short)>("QYNX_RebootSonar");
  auto ping = lib.Get<int (*)(short)>("QYNX_SendTalmiraPingConfig");
  auto zoom = lib.Get<int (*)(short, short)>("QYNX_SendTalmiraAcousticZoomConfig");
  // Both identifiers are pointed at the test socket before anything is tried. A command that
  // should have been dropped would then be caught there, which gives the empty drain further down
  // its meaning.
  for (short id : {short(1), short(7)}) {
    lib.Get<void (*)(short, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                     unsigned char, unsigned char)>("QYNX_UseAltSonarIPAddress")(id, 127, 0, 0, 2, 255, 255, 255, 0);
    lib.Get<void (*)(short, short)>("QYNX_TxToAltIPAddress")(id, 1);
  }
  mode("Yub");
  EXPECT_EQ(reboot(7), 0) << "not started";
  EXPECT_EQ(lib.Get<int (*)()>("KOLT_SendStatusRequest")(), 0) << "not started";
  ASSERT_EQ(lib.Get<int (*)(short)>("QYN_StartTalmiraNetworkWithResult")(7), 1);
  EXPECT_EQ(reboot(1), 0) << "identifier 1 outside the production mode";
  EXPECT_EQ(ping(7), 0) << "not running";
  // The zoom is switched on first, so the 0 that follows cannot be put down to an inactive zoom.
  lib.Get<void (*)(short, short, unsigned char)>("QYNX_SetAcousticZoomActive")(7, 0, 1);
  EXPECT_EQ(zoom(7, 0), 0) << "not running";
  // One drain covers every refusal so far. It also leaves the socket empty, so the counts at the
  // end include only what is sent from here on.
  EXPECT_TRUE(device.Drain(60ms).empty());
  // The same call in the same mode answered 0 before the start, so the network alone made the
  // difference. Identifier 7 needs neither the production mode nor a status to be rebooted.
  EXPECT_EQ(reboot(7), 1);
  mode("Prod");
  EXPECT_EQ(reboot(1), 1);
  // A status says the sonar runs: its configurations leave.
  device.SendTo("127.0.0.1", ports[0],
                Block(112, {{0, {0x40, 1, 7, 0}}, {7, {1}}, {68, {0x05, 0x01}}, {94, {0x03, 0x01}}}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ping(7), 1);
  int reboots = 0, pings = 0;
  for (const Bytes &d : device.Drain(60ms)) {
    // Counting by type ignores other datagrams, such as a zoom configuration going out ahead of
    // the ping. The two reboots are those of identifiers 7 and 1 after the empty drain, and the
    // refused calls add nothing.
    reboots += d[0] == 0x2B;
    pings += d[0] == 0x21;
  }
  EXPECT_EQ(reboots, 2);
  EXPECT_EQ(pings, 1);
  // Stopping answers 0, whereas starting answered 1, so the two results cannot be tested in the
  // same way.
  EXPECT_EQ(lib.Get<int (*)()>("QYN_StopTalmiraNetwork")(), 0);
  mode("Yub");
}
