// The serial device node over a real pseudo-terminal, inside the link group
// with the program's link maker: lines and byte chunks become generic data
// at the device's node, vehicle messages are cut from their byte stream
// (every complete one in order), and what is written to the node goes out
// on its port.
#include "links/ConCom.h"
#include "QelLineSupport.h"
#include "core/exchange/GenericData.h"
#include "links/QelLinks.h"

#include <gtest/gtest.h>

using namespace links_test;
using testing_support::MessageRecorder;
using testing_support::TempSettings;

namespace {

struct DeviceLine : ::testing::Test {
  PortTableScope ports;
  MessageRecorder boxes;
  TempSettings settings;
  TBasicConExchange main;
  TQelLinks links;
  CardLine line{21};
  std::unique_ptr<TConQelGroup> group;
  std::unique_ptr<RecordingNode> listener;

  ~DeviceLine() override {
    listener.reset();
    group.reset();
  }
  // One device channel of the kind on COM21, and a node listening at nd.
  void Start(uint8_t kind, TNodes nd, uint8_t eventChar = 10) {
    const std::string k = "Comms\\Dev";
    settings.reg.WriteByte(k, "ComDevice", kind);
    settings.reg.WriteBool(k, "Enabled", true);
    settings.reg.WriteInteger(k, "Port", 21);
    settings.reg.WriteByte(k, "EventChar", eventChar);
    listener = std::make_unique<RecordingNode>(&main, nd, 1);
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr, &links);
    group->SetActive(true);
    ASSERT_EQ(group->DeviceNodes().size(), 1u);
    ASSERT_EQ(Com()->Node(), nd);
    ASSERT_TRUE(Com()->ComPort().IsOpen());
  }
  TConCom *Com() { return qobject_cast<TConCom *>(group->DeviceNodes().at(0)); }
  // The data of every generic-data message the listener got.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const TConMsg &m : listener->received) {
      EXPECT_EQ(m.Type(), mtGenericData);
      const size_t n = GetLE<uint16_t>(m.Bytes(), kGenericOffDataLen);
      out.emplace_back(reinterpret_cast<const char *>(m.Data()) + kGenericOffData, n);
    }
    return out;
  }
  bool WaitForLines(size_t n) {
    return WaitFor([&] { return listener->received.size() >= n; });
  }
};

} // namespace

// With a line end, each line goes on whole, end included, as the device's
// generic type; the depth gauge's lines also reach the auxiliary device.
TEST_F(DeviceLine, LinesBecomeGenericDataAtTheDeviceNode) {
  Start(12, nodes::DepthGauge);
  RecordingNode aux(&main, nodes::AuxDevice, 1);
  line.SendRaw("ABC\n*0012.5\n");
  ASSERT_TRUE(WaitForLines(2));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ABC\n", "*0012.5\n"}));
  const TConMsg &m = listener->received[0];
  EXPECT_EQ(m.Size(), 23u);
  EXPECT_EQ(m.Src(), nodes::DepthGauge);
  EXPECT_EQ(m.Node(), nodes::DepthGauge);
  EXPECT_EQ(GetLE<uint16_t>(m.Bytes(), kGenericOffType), 12);
  ASSERT_TRUE(WaitFor([&] { return aux.received.size() >= 2; }));
  EXPECT_EQ(GetLE<uint16_t>(aux.received[0].Bytes(), kGenericOffType), 8);
  EXPECT_EQ(aux.received[0].Src(), nodes::AuxDevice);
}

// Without a line end every receive event's bytes go on as they came.
TEST_F(DeviceLine, WithoutALineEndBytesGoOnAsTheyCome) {
  Start(2, nodes::GPS, 0);
  line.SendRaw("$GPG");
  ASSERT_TRUE(WaitForLines(1));
  line.SendRaw("GA,1\r\n");
  ASSERT_TRUE(WaitForLines(2));
  std::string all;
  for (const std::string &s : Lines()) all += s;
  EXPECT_EQ(all, "$GPGGA,1\r\n");
  EXPECT_EQ(GetLE<uint16_t>(listener->received[0].Bytes(), kGenericOffType), 5);
}

// The vehicle's byte stream: known messages by their code and length,
// junk skipped, a message split over two events joined, and every message
// a chunk completes handed on in order.
TEST_F(DeviceLine, VehicleMessagesAreCutFromTheStream) {
  Start(18, nodes::Vehicle, 0);
  line.SendRaw(Bytes("01 07 61 62 63 64 65"));
  ASSERT_TRUE(WaitForLines(1));
  line.SendRaw(Bytes("01 06 77 14 03 05 03 05 0b 0c 0d")); // bad length, then codes 20 and 3
  ASSERT_TRUE(WaitForLines(3));
  line.SendRaw(Bytes("20 04 01"));    // first half of a code-32 message
  line.SendRaw(Bytes("02 23 03 09")); // its rest, then code 35
  ASSERT_TRUE(WaitForLines(5));
  EXPECT_EQ(Lines(), (std::vector<std::string>{Bytes("01 07 61 62 63 64 65"), Bytes("14 03 05"),
                                               Bytes("03 05 0b 0c 0d"), Bytes("20 04 01 02"), Bytes("23 03 09")}));
  EXPECT_EQ(Com()->LastVehicleMessage(), Bytes("23 03 09"));
  EXPECT_EQ(GetLE<uint16_t>(listener->received[0].Bytes(), kGenericOffType), 17);
}

// A burst larger than the ring in one read: every message in it is handed
// on, in order, and nothing is counted as dropped.
TEST_F(DeviceLine, AVehicleBurstLargerThanTheRingKeepsEveryMessage) {
  Start(18, nodes::Vehicle, 0);
  line.SendRaw(Bytes("01 07 61"));
  ASSERT_TRUE(WaitFor([&] { return Com()->Ring().Count() == 3; }));
  std::string burst = Bytes("62 63 64 65");
  for (int i = 0; i < 3000; ++i) burst += Bytes("14 03") + char(i & 0x7F);
  line.SendRaw(burst);
  ASSERT_TRUE(WaitForLines(3001)) << listener->received.size() << " handed on, " << Com()->Ring().Dropped()
                                  << " bytes dropped";
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines.front(), Bytes("01 07 61 62 63 64 65"));
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(lines[size_t(i) + 1], Bytes("14 03") + char(i & 0x7F)) << i;
  EXPECT_EQ(Com()->Ring().Dropped(), 0u);
}

// What the node is given goes out on its port: stream data (echoed as a
// remote string), generic data as it stands (nothing for length 0), and a
// responder's modem reboot wakes it with "%V4" and keeps the port's rate.
TEST_F(DeviceLine, WritesGoOutOnThePort) {
  Start(23, nodes::Responder1);
  std::vector<std::string> remote;
  Com()->OnRxRemoteStr = [&](QObject *, const std::string &s) { remote.push_back(s); };

  TConMsg stream(kMsgHdrLen + 2 + 5);
  InitMsgType(nodes::Responder1, stream, mtStreamData);
  StoreLE<uint16_t>(stream.MutableBytes(), 15, 5);
  std::memcpy(stream.Data() + 17, "PING\n", 5);
  Com()->Write(stream);
  TConMsg none;
  ASSERT_TRUE(MakeGenericDataMsg(none, 255, 85, 85, 20, ByteSpan(), 0));
  Com()->Write(none);
  TConMsg data;
  ASSERT_TRUE(MakeGenericDataMsg(data, 255, 85, 85, 20, AsBytes(std::string_view("T1\r\n")), 0));
  Com()->Write(data);
  // A length word beyond the message writes only what the message holds.
  StoreLE<uint16_t>(data.MutableBytes(), kGenericOffDataLen, 400);
  Com()->Write(data);
  const TBaudRate rate = Com()->ComPort().BaudRate();
  Com()->Write(CommandTo(86, mtRebootModem));
  EXPECT_EQ(Com()->ComPort().BaudRate(), rate);
  ASSERT_TRUE(line.WaitForBytes(5 + 4 + 4 + 4));
  EXPECT_EQ(line.in, "PING\nT1\r\nT1\r\n%V4\n");
  EXPECT_EQ(remote, (std::vector<std::string>{"PING\n"}));
}

// The ring on its own: a chunk that would overfill it empties it, and the
// bytes are counted as dropped.
TEST(ZKWComProcessor, OverrunEmptiesTheRing) {
  TZKWComProcessor ring;
  std::vector<std::string> out;
  EXPECT_FALSE(ring.AddMessageToRing(Bytes("01 07 00 00"), out));
  EXPECT_TRUE(ring.Waiting());
  EXPECT_EQ(ring.Count(), 4u);
  EXPECT_FALSE(ring.AddMessageToRing(std::string(4093, '\x01'), out));
  EXPECT_EQ(ring.Count(), 0u);
  EXPECT_EQ(ring.Dropped(), 4097u);
  EXPECT_TRUE(ring.AddMessageToRing(Bytes("04 04 00 00"), out));
  EXPECT_EQ(out, (std::vector<std::string>{Bytes("04 04 00 00")}));
}

// A chunk far larger than the ring, behind a message half held: it goes in
// by pieces, and every whole message in it comes out, nothing dropped.
TEST(ZKWComProcessor, AChunkLargerThanTheRingKeepsItsMessages) {
  TZKWComProcessor ring;
  std::vector<std::string> out;
  ring.AddChunk(Bytes("01 07 61 62"), out);
  std::string chunk = Bytes("63 64 65");
  for (int i = 0; i < 2000; ++i) chunk += Bytes("04 04") + char(i & 0x7F) + char(i >> 7);
  EXPECT_TRUE(ring.AddChunk(chunk, out));
  ASSERT_EQ(out.size(), 2001u);
  EXPECT_EQ(out.front(), Bytes("01 07 61 62 63 64 65"));
  EXPECT_EQ(out.back(), Bytes("04 04") + char(1999 & 0x7F) + char(1999 >> 7));
  EXPECT_EQ(ring.Dropped(), 0u);
  EXPECT_EQ(ring.Count(), 0u);
}
