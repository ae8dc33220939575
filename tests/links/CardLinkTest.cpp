// The two card-driver links against a fake driver: when they run at all,
// the configuration buffer byte for byte, the driver's events (LAN, hand
// controller, auxiliary channels, SDLC) through the driver thread to the
// heads, the channel and alias maps, the LAN transmitter, and the reboot
// sweep when the link closes; the older driver's command records, event
// numbering, LAN queue and channels. Then the link group answering as the
// card at node 255.
#include "FakeCardDriver.h"
#include "QelLineSupport.h"
#include "core/exchange/ConPeerBase.h"
#include "links/ConQelVxdIsa.h"
#include "links/ConQelWdm.h"
#include "links/QelLinks.h"

#include <gtest/gtest.h>

using namespace links_test;
using testing_support::FakeClock;
using testing_support::MessageRecorder;
using testing_support::TempSettings;
using testing_support::TraceRecorder;

namespace {

// A head that also counts the times it was declared invalid.
class InvalidatedHead : public RecordingNode {
public:
  using RecordingNode::RecordingNode;
  void Invalidate(TNodes) override { ++invalidations; }
  int invalidations = 0;
};

// A peer attached from another computer.
class RemotePeer : public TConPeerBase {
public:
  RemotePeer(TBasicConExchange *x, TNodes nd) {
    SetNode(nd);
    SetConnection(x);
    SetEnabled(true);
    SetActive(true);
  }
  ~RemotePeer() override { SetActive(false); }
};

const char *const kSystem = "System";

struct CardLinks : ::testing::Test {
  FakeCardDrivers drivers;
  MessageRecorder boxes;
  TraceRecorder traces;
  TempSettings settings;
  TBasicConExchange main;
  TQelLinks links{[] { return false; }};
  std::unique_ptr<TConQelGroup> group;
  std::vector<std::unique_ptr<InvalidatedHead>> heads;

  CardLinks() { settings.reg.WriteInteger(kSystem, "Irq", 5); }
  ~CardLinks() override {
    heads.clear();
    group.reset();
  }
  void Start() {
    group = std::make_unique<TConQelGroup>(nullptr, &main, &settings.reg, nullptr, nullptr, &links);
    group->SetActive(true);
  }
  TConQelWdm *Card(TQelFixedLink which = TQelFixedLink::Card0) {
    return qobject_cast<TConQelWdm *>(group->FixedLink(which));
  }
  TConQelVxdIsa *Vxd() { return qobject_cast<TConQelVxdIsa *>(group->FixedLink(TQelFixedLink::OlderIsa)); }
  InvalidatedHead &Head(TNodes nd) {
    heads.push_back(std::make_unique<InvalidatedHead>(&main, nd, 1));
    return *heads.back();
  }
  // A command from the head at its node through the group.
  void Command(InvalidatedHead &head, uint8_t type, TNodes to = 0) {
    head.SendTo(nodes::Link, CommandTo(to ? to : head.Node(), type));
  }
  // Signals a driver event and waits until the calls show it was handled.
  void Event(size_t offset, uint32_t readCode) {
    const size_t before = drivers.pci.Count(readCode);
    drivers.pci.Signal(offset);
    ASSERT_TRUE(WaitFor([&] { return drivers.pci.Count(readCode) > before; }));
    QCoreApplication::processEvents();
  }
};

// A node message as the card's driver hands it over.
std::vector<uint8_t> CardMsg(TNodes src, TNodes dest, uint8_t type, TNodes node, std::vector<uint8_t> body = {}) {
  TConMsg m = HeadMsg(src, dest, type, body, node);
  m.SetNode(node); // as given, node 0 too
  return m.Vector();
}

} // namespace

// A link runs only with the driver installed, its settings present, the LAN
// enabled, a driver of version 2 or later and a configuration it takes; the
// user hears only of missing settings and an old driver.
TEST_F(CardLinks, WhetherTheLinksRun) {
  const struct {
    const char *what;
    std::function<void()> setup;
    bool runs;
    std::string message;
  } cases[] = {
      {"no driver on this system", [&] { drivers.installed = false; }, false, ""},
      {"no settings", [&] { settings.reg.DeleteValue(kSystem, "Irq"); }, false,
       "Missing Registry \\SOFTWARE\\Brekkanso\\Drosna\\System, Run Setup"},
      {"LAN disabled", [&] { settings.reg.WriteBool(kSystem, "LanEnabled", false); }, false, ""},
      {"old driver", [&] { drivers.pci.version = drivers.isa.version = 0x00510001; }, false,
       "Driver \\\\.\\QelV4PciDevice0 has incorrect Version, must be Version [2] or Higher"},
      {"configuration refused", [&] { drivers.pci.failConfigure = drivers.isa.failConfigure = true; }, false, ""},
      {"all there", [] {}, true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    group.reset();
    boxes.messages.clear();
    drivers.installed = true;
    drivers.pci = FakeCard();
    drivers.isa = FakeCard();
    settings.reg.WriteInteger(kSystem, "Irq", 5);
    settings.reg.WriteBool(kSystem, "LanEnabled", true);
    c.setup();
    Start();
    EXPECT_EQ(Card()->Active(), c.runs);
    EXPECT_EQ(Card(TQelFixedLink::Card1)->Active(), c.runs);
    EXPECT_FALSE(Vxd()->Active()); // not the older family
    if (c.message.empty()) {
      EXPECT_TRUE(boxes.messages.empty());
    } else {
      ASSERT_EQ(boxes.messages.size(), 2u);
      EXPECT_EQ(boxes.messages[0].text.toStdString(), c.message);
    }
  }
  EXPECT_EQ(Card()->LanRev(), 0x37);
  EXPECT_EQ(Card()->property("LanRev").toInt(), 0x37); // the card dialog reads it by name
  EXPECT_EQ(Card()->DriverVersion(), 2);
  EXPECT_EQ(Card()->FpgaVersion(), 0x51);
  EXPECT_EQ(Card()->Channel(253), TConQelWdm::chYerk);
  EXPECT_EQ(Card()->Channel(251), TConQelWdm::chAdc);
}

// The configuration buffer from the card record (the speed set in byte 52
// picks the rate codes; the PCI card takes bit rates, the ISA card codes)
// or from the link's properties.
TEST_F(CardLinks, ConfigurationBufferByteForByte) {
  Start();
  // The group wrote the default card record: speed set 1 (high).
  const std::vector<uint8_t> &pci = drivers.pci.config;
  ASSERT_EQ(pci.size(), 92u);
  auto handle = [](const std::vector<uint8_t> &b, size_t at) { return GetLE<uint32_t>(ByteSpan(b), at); };
  std::vector<uint32_t> handles;
  for (size_t at : {4, 8, 12, 20, 24, 36, 40, 44, 52, 56, 60, 68, 72, 76}) handles.push_back(handle(pci, at));
  std::vector<uint32_t> unique = handles;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(std::count(handles.begin(), handles.end(), 0u), 0);
  auto withHandles = [&](std::string hex, const std::vector<uint8_t> &from) {
    std::vector<uint8_t> b = testing_support::Hex(hex);
    for (size_t at : {4, 8, 12, 20, 24, 36, 40, 44, 52, 56, 60, 68, 72, 76})
      if (at + 4 <= b.size()) std::copy_n(from.begin() + ptrdiff_t(at), 4, b.begin() + ptrdiff_t(at));
    return b;
  };
  EXPECT_EQ(pci, withHandles("FF 04 03 00  00000000 00000000 00000000  80250000  00000000 00000000  00000000"
                             "00C20100  00000000 00000000 00000000  00C20100  00000000 00000000 00000000"
                             "A0860100  00000000 00000000 00000000  01 01 01 01 00  21 00 21 00 00  00 00",
                             pci));
  // The ISA card: 48 bytes, rate codes; the properties instead of the
  // record, and the low speed set.
  group->SetActive(false);
  FreeDeferred();
  std::vector<uint8_t> record(78, 0);
  record[12] = 6;
  record[20] = 9;
  record[22] = 2;
  record[34] = 4;
  settings.reg.WriteBinary(kSystem, "QelBBUser", record.data(), record.size());
  group->SetActive(true);
  const std::vector<uint8_t> &isa = drivers.isa.config;
  EXPECT_EQ(isa, withHandles("FF 06 09 00  00000000 00000000 00000000  04000000  00000000 00000000  00000000"
                             "02000000  00000000 00000000 00000000",
                             isa));
  // Without the record's line settings: the SDLC rate and the registers
  // from the properties; the rates still from the record's codes.
  group->SetActive(false);
  Card()->UseCfg = false;
  Card()->PRMR1 = 1;
  Card()->PTMR3 = 5;
  Card()->APCR = 7;
  Card()->EnSdlc = true;
  Card()->EnAux2 = false;
  Card()->SdlcBaud = 64000;
  group->SetActive(true);
  EXPECT_EQ(pci, withHandles("FF 06 09 00  00000000 00000000 00000000  004B0000  00000000 00000000  00000000"
                             "C0120000  00000000 00000000 00000000  B0040000  00000000 00000000 00000000"
                             "00FA0000  00000000 00000000 00000000  01 01 01 00 01  01 00 00 00 05  07 00",
                             pci));
}

// The LAN: a head behind another address is known by its node byte and
// commanded through that address; a command for a node never heard goes
// out on Aux 1 only, one for every node on the LAN and Aux 1; two resets of
// the LAN forget its nodes each time.
TEST_F(CardLinks, LanTrafficAliasesAndUnknownNodes) {
  Start();
  InvalidatedHead &h21 = Head(21);
  InvalidatedHead &h40 = Head(40);
  drivers.pci.lanIn.push_back(CardMsg(20, nodes::Link, mtAlive, 21, std::vector<uint8_t>(8)));
  Event(4, 0x222004);
  ASSERT_EQ(h21.received.size(), 1u);
  EXPECT_EQ(h21.received[0].Src(), 21);
  EXPECT_EQ(Card()->Alias(21), 20);
  EXPECT_TRUE(Card()->LanSeen(20));
  EXPECT_EQ(Card()->Channel(21), TConQelWdm::chLan);
  EXPECT_EQ(group->GetNodeLink(21), Card());

  Command(h21, mtSendVersion);
  ASSERT_EQ(drivers.pci.Count(0x222008), 1u);
  const std::vector<uint8_t> lan = drivers.pci.Inputs(0x222008)[0];
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(lan.begin() + 10, lan.end())), "FF 14 17 80 15");

  Command(h40, mtSendVersion);
  EXPECT_EQ(drivers.pci.Count(0x222020), 1u);
  EXPECT_EQ(drivers.pci.Count(0x222008), 1u);
  EXPECT_EQ(Card()->Channel(40), TConQelWdm::chUnknown);
  Card()->Write(CommandTo(nodes::All, mtReBoot));
  EXPECT_EQ(drivers.pci.Count(0x222020), 2u);
  EXPECT_EQ(drivers.pci.Count(0x222008), 2u);
  EXPECT_EQ(Card()->Channel(nodes::All), TConQelWdm::chUnknown);

  int statusEvents = 0;
  group->OnNetStatus = [&](TConQelGroup *) { ++statusEvents; };
  drivers.pci.lanStatus = {7, 0};
  Event(12, 0x22200C);
  Event(12, 0x22200C);
  EXPECT_EQ(Card()->LanErrorCount(), 2u);
  EXPECT_EQ(statusEvents, 2);
  EXPECT_EQ(group->LanResetCount(), 2u);
  EXPECT_EQ(h21.invalidations, 1); // forgotten the first time, unknown after
  EXPECT_EQ(Card()->Channel(21), TConQelWdm::chUnknown);
}

// Messages the card will not take, or that the driver hands over short, are
// dropped and counted.
TEST_F(CardLinks, CardMessagesOutsideTheLimitsAreDropped) {
  Start();
  InvalidatedHead &h21 = Head(21);
  for (size_t len : {size_t(14), size_t(251)}) {
    TConMsg m(std::max<size_t>(len, kMsgHdrLen));
    InitMsg(0, m, uint16_t(len));
    Card()->Write(m);
  }
  EXPECT_EQ(drivers.pci.Count(0x222008) + drivers.pci.Count(0x222020), 0u);
  std::vector<uint8_t> shortMsg = CardMsg(21, nodes::Link, mtAlive, 21);
  shortMsg[0] = 10;
  drivers.pci.lanIn.push_back(shortMsg);
  Event(4, 0x222004);
  std::vector<uint8_t> overlong = CardMsg(21, nodes::Link, mtAlive, 21, std::vector<uint8_t>(8));
  overlong[0] = 200;
  drivers.pci.aux1In.push_back(overlong);
  Event(36, 0x22201C);
  EXPECT_TRUE(h21.received.empty());
  EXPECT_EQ(Card()->BadMessages(), 4u);
}

// As on every other link, nothing from node 0 (it would reach every node)
// or 255 (it would come back as a command, and pass for a node of this
// program) is delivered or learnt from: as source or as node byte, on the
// LAN and on the auxiliary channels.
TEST_F(CardLinks, MessagesNamingNodeZeroOrTheLinkSideAreDropped) {
  Start();
  InvalidatedHead &h20 = Head(20);
  InvalidatedHead passive(&main, nodes::Link, 0); // hears what arrives at 255
  const std::vector<uint8_t> body(8);
  for (auto [src, node] : {std::pair<TNodes, TNodes>{0, 0}, {20, 0}, {20, 255}, {255, 255}}) {
    drivers.pci.lanIn.push_back(CardMsg(src, nodes::Link, mtAlive, node, body));
    Event(4, 0x222004);
  }
  for (auto [src, node] : {std::pair<TNodes, TNodes>{0, 0}, {255, 255}, {20, 255}}) {
    drivers.pci.aux1In.push_back(CardMsg(src, nodes::Link, mtAlive, node, body));
    Event(36, 0x22201C);
  }
  EXPECT_TRUE(h20.received.empty());
  EXPECT_TRUE(passive.received.empty());
  EXPECT_EQ(Card()->BadMessages(), 7u);
  for (TNodes nd : {TNodes(0), TNodes(20), TNodes(255)}) {
    EXPECT_EQ(Card()->Alias(nd), 0) << int(nd);
    EXPECT_FALSE(Card()->LanSeen(nd)) << int(nd);
    EXPECT_EQ(group->GetNodeLink(nd), nullptr) << int(nd);
  }
  EXPECT_EQ(Card()->Channel(0), TConQelWdm::chUnknown);
  EXPECT_EQ(Card()->Channel(255), TConQelWdm::chUnknown);
  // A good one still goes.
  drivers.pci.lanIn.push_back(CardMsg(20, nodes::Link, mtAlive, 20, body));
  Event(4, 0x222004);
  EXPECT_EQ(h20.received.size(), 1u);
}

// The hand controller: its data goes to 253 (first node only), its status
// is present and the output record goes back; when it stops answering on
// its own port one time-out goes to 253, and the next status event sends
// none.
TEST_F(CardLinks, HandController) {
  Start();
  InvalidatedHead &hc = Head(253);
  drivers.pci.yerkIn.push_back(std::vector<uint8_t>(24, 0x42));
  Event(20, 0x222010);
  ASSERT_EQ(hc.received.size(), 1u);
  EXPECT_EQ(hc.received[0].Size(), 39u);
  EXPECT_EQ(HexFrom(hc.received[0], 10).substr(0, 17), "FD FF 0B 80 FD 42");
  EXPECT_EQ(Card()->YerkStatus(), 2);
  EXPECT_EQ(group->LastYerkStatus(), 2);
  const auto writes = drivers.pci.Inputs(0x222014);
  ASSERT_EQ(writes.size(), 2u); // at activation and after the data
  EXPECT_EQ(testing_support::ToHex(writes[1]),
            "16 00 18 00 00 03 0F FF 0F 01 01 04 00 04 00 04 00 04 00 04 00 01 00 01 00 C8");

  Event(24, 0x222018);
  ASSERT_EQ(hc.received.size(), 2u);
  EXPECT_EQ(hc.received[1].Type(), mtTimeout);
  EXPECT_EQ(Card()->YerkStatus(), 1);
  EXPECT_EQ(group->LastYerkStatus(), 1);
  Event(24, 0x222018);
  EXPECT_EQ(hc.received.size(), 2u);
}

// Auxiliary channels: a node first heard on the LAN and then on Aux 1 makes
// the LAN nodes forgotten; activity on Aux 1 touches that node's head; the
// status is read and reported.
TEST_F(CardLinks, AuxiliaryChannels) {
  Start();
  InvalidatedHead &h21 = Head(21);
  drivers.pci.lanIn.push_back(CardMsg(21, nodes::Link, mtAlive, 21, std::vector<uint8_t>(8)));
  Event(4, 0x222004);
  drivers.pci.aux1In.push_back(CardMsg(21, nodes::Link, mtAlive, 21, std::vector<uint8_t>(8)));
  Event(36, 0x22201C);
  EXPECT_EQ(Card()->Channel(21), TConQelWdm::chAux1);
  EXPECT_EQ(h21.invalidations, 1);
  ASSERT_EQ(h21.received.size(), 2u);
  drivers.pci.Signal(44);
  ASSERT_TRUE(WaitFor([&] { return h21.touches == 1; }));
  drivers.pci.aux2Status = 7;
  Event(56, 0x22204C);
  EXPECT_EQ(Card()->Aux2Status(), 7);
  EXPECT_TRUE(traces.Contains("Read Aux Status BadCRC"));
}

// SDLC frames are checked with the X.25 sequence: a good one becomes generic
// data from 232, a bad one sets status 7; short ones only make a debug line.
TEST_F(CardLinks, SdlcFramesAndTheirCheck) {
  Start();
  std::vector<TConMsg> frames;
  int statuses = 0;
  Card()->OnSdlcData = [&](TConQelWdm *, const TConMsg &m) { frames.push_back(m); };
  Card()->OnSdlcStatus = [&](TConQelWdm *) { ++statuses; };
  TCRC_X25 crc;
  crc.Update(reinterpret_cast<const uint8_t *>("123456789"), 9);
  EXPECT_EQ(crc.Value(), 0x6E90); // the check value 0x906E, low byte first
  const std::vector<uint8_t> good = testing_support::Hex("31 32 33 34 35 36 37 38 39 6E 90");
  drivers.pci.sdlcIn = {good, testing_support::Hex("31 32 33 34 35 36 37 38 39 90 6E"),
                        testing_support::Hex("01 02 03")};
  for (int i = 0; i < 3; ++i) Event(68, 0x222038);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(HexFrom(frames[0], 10), "E8 FF 24 80 E8 0B 00 04 00 31 32 33 34 35 36 37 38 39 6E 90");
  EXPECT_EQ(statuses, 1);
  EXPECT_EQ(Card()->SdlcStatus(), 0);
  EXPECT_TRUE(traces.Contains("Sdlc Read N=3"));
}

// LAN writes wait for the card's transmitter without holding up the program;
// one that finds it busy for a second is dropped.
TEST_F(CardLinks, LanWritesWaitForTheTransmitter) {
  FakeClock clock;
  drivers.pci.transmitterReady = false;
  Start();
  InvalidatedHead &h20 = Head(20);
  drivers.pci.lanIn.push_back(CardMsg(20, nodes::Link, mtAlive, 20, std::vector<uint8_t>(8)));
  Event(4, 0x222004);
  Command(h20, mtSendVersion);
  Command(h20, mtSendBBUser);
  EXPECT_EQ(drivers.pci.Count(0x222008), 0u);
  drivers.pci.Signal(8);
  FireTimer(Card()->findChild<QTimer *>("LanTxTimer"));
  ASSERT_EQ(drivers.pci.Count(0x222008), 1u);
  EXPECT_EQ(drivers.pci.Inputs(0x222008)[0][12], mtSendVersion);
  clock.Advance(1001);
  FireTimer(Card()->findChild<QTimer *>("LanTxTimer"));
  EXPECT_EQ(drivers.pci.Count(0x222008), 1u);
  EXPECT_FALSE(Card()->findChild<QTimer *>("LanTxTimer")->isActive());
}

// Switching off reboots every node heard on the LAN, one every 200 ms, then
// closes the driver; the link has left its exchange at once.
TEST_F(CardLinks, ClosingRebootsTheLanNodesOneByOne) {
  Start();
  for (TNodes nd : {5, 2}) drivers.pci.lanIn.push_back(CardMsg(nd, nodes::Link, mtAlive, nd, std::vector<uint8_t>(8)));
  Event(4, 0x222004);
  Event(4, 0x222004);
  group->SetActive(false);
  EXPECT_FALSE(Card()->Active());
  EXPECT_TRUE(Card()->DriverOpen());
  auto reboots = [&] {
    std::vector<std::string> out;
    for (const auto &w : drivers.pci.Inputs(0x222008))
      out.push_back(testing_support::ToHex(std::vector<uint8_t>(w.begin() + 10, w.end())));
    return out;
  };
  EXPECT_EQ(reboots(), (std::vector<std::string>{"FF 02 10 80 02"}));
  FireTimer(Card()->findChild<QTimer *>("RebootSweepTimer"));
  EXPECT_EQ(reboots(), (std::vector<std::string>{"FF 02 10 80 02", "FF 05 10 80 05"}));
  EXPECT_TRUE(Card()->DriverOpen());
  FireTimer(Card()->findChild<QTimer *>("RebootSweepTimer"));
  EXPECT_FALSE(Card()->DriverOpen());
  EXPECT_TRUE(traces.Contains("QEL Send Reboot, Node =  5"));
  EXPECT_TRUE(traces.Contains("ConQelWdm.TDrvThread Finished"));
}

// --- The older driver ---

struct OlderCard : CardLinks {
  OlderCard() { drivers.oldFamily = true; }
  // Posts an event with the next sequence number and waits for it.
  void Post(uint8_t code, intptr_t lParam = 0) {
    const size_t before = drivers.vxd.records.size();
    drivers.vxd.Event(code, seq++, lParam);
    WaitFor([&] { return drivers.vxd.records.size() > before; });
    QCoreApplication::processEvents();
  }
  uint8_t seq = 0;
  // A read answer from the card: source, destination, the message from its
  // type byte on.
  void Queue(TNodes src, TNodes dest, std::vector<uint8_t> data) {
    drivers.vxd.reads.push_back({src, dest, std::move(data)});
  }
};

// The older link runs only on the older family of the system; then it opens
// the port with the card's settings, and sends the hand-controller record
// (asking for the controller only the first time) and the ADC request.
TEST_F(OlderCard, OpensOnTheOlderFamilyOnly) {
  drivers.oldFamily = false;
  Start();
  EXPECT_FALSE(Vxd()->Active());
  EXPECT_TRUE(drivers.vxd.records.empty());
  group.reset();
  drivers.oldFamily = true;
  settings.reg.WriteInteger(kSystem, "IoBase", 0x300);
  Start();
  ASSERT_TRUE(Vxd()->Active());
  const auto open = drivers.vxd.With(1);
  ASSERT_EQ(open.size(), 1u);
  // 56 data bytes: window, message 2024, I/O base, IRQ, then the rate codes
  // of the high speed set (Async 0, Async 1, ARCNET) and the ARCNET time-out.
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(open[0].begin() + 4, open[0].begin() + 9)), "01 FF FF 38 00");
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(open[0].begin() + 13, open[0].begin() + 41)),
            "E8 07 00 00 00 03 00 00 05 00 00 00 07 00 00 00 03 00 00 00 04 00 00 00 03 00 00 00");
  EXPECT_EQ(Vxd()->Channel(0), TConQelVxdIsa::chLan);
  EXPECT_EQ(Vxd()->Channel(253), TConQelVxdIsa::chYerk);
  EXPECT_EQ(Vxd()->Channel(251), TConQelVxdIsa::chAdc);
  EXPECT_EQ(Vxd()->Channel(250), TConQelVxdIsa::chCom);
  const auto yerk = drivers.vxd.With(9);
  ASSERT_EQ(yerk.size(), 1u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(yerk[0].begin(), yerk[0].begin() + 34)),
            "21 43 00 00 09 FF FD 19 00 0C 80 FD 00 03 0F FF 0F 01 01 04 00 04 00 04 00 04 00 04 00 01 00 01 00 C8");
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(yerk[0]), 262), 27);
  const auto adc = drivers.vxd.With(7);
  ASSERT_EQ(adc.size(), 1u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(adc[0].begin() + 4, adc[0].begin() + 14)),
            "07 FF FB 05 00 0A 80 FB E8 03");
  // The next hand-controller record no longer asks for the controller.
  Queue(253, nodes::Link, {mtYerkData, 0x80, 253, 0x78, 0x56});
  Post(3, 5);
  ASSERT_EQ(drivers.vxd.With(9).size(), 2u);
  EXPECT_EQ(drivers.vxd.With(9)[1][9 + 3 + 6], 0);
}

// Lost event messages show in the numbering: 5, 6, 8 after 0..4 is one
// report (expected 7, got 8, last 6), and 9 is expected next.
TEST_F(OlderCard, EventNumberingShowsLostMessages) {
  Start();
  for (uint8_t s : {0, 1, 2, 3, 4, 5, 6, 8, 9}) {
    drivers.vxd.Event(8, s, 0x12);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("DoAuxStat Lp 12"); }));
  size_t missed = 0;
  for (const std::string &l : traces.lines)
    if (l.find("Missed a PostMessage") != std::string::npos) {
      ++missed;
      EXPECT_EQ(l, "Error : Missed a PostMessage Expected 7, Got 8, Last 6");
    }
  EXPECT_EQ(missed, 1u);
}

// LAN writes go one at a time: the next when the card reports the first
// done (12), the same again on a transmit time-out (8) - but not for ever.
TEST_F(OlderCard, LanWritesGoOneAtATime) {
  Start();
  Queue(20, nodes::Link, {mtAlive, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0});
  Post(1, 11);
  ASSERT_EQ(Vxd()->Channel(20), TConQelVxdIsa::chLan);
  for (uint8_t t : {mtSendVersion, mtSendBBUser, mtSendData}) Vxd()->Write(CommandTo(20, t));
  auto sent = [&] {
    std::vector<int> types;
    for (const auto &r : drivers.vxd.With(3)) types.push_back(r[9]);
    return types;
  };
  EXPECT_EQ(sent(), (std::vector<int>{mtSendVersion}));
  EXPECT_EQ(drivers.vxd.With(3)[0][7], 3); // length: the message from its type byte on
  Post(7, 12);
  EXPECT_EQ(sent(), (std::vector<int>{mtSendVersion, mtSendBBUser}));
  Post(7, 8);
  EXPECT_EQ(sent(), (std::vector<int>{mtSendVersion, mtSendBBUser, mtSendBBUser}));
  EXPECT_EQ(Vxd()->LanStatus(), 8);
  for (int i = 0; i < TLanWriteQ::kMaxRetries; ++i) Post(7, 8);
  // Given up after its retries: the next one goes.
  EXPECT_EQ(sent().back(), mtSendData);
  EXPECT_EQ(Vxd()->LanQueue().Count(), 1u);
  EXPECT_TRUE(traces.Contains("Error : Lan write dropped after 5 time-outs"));
}

// Through the relay node 249 a head is known by its node byte, and its
// commands leave for 249 with the head in the node byte; the split box's aux
// string goes out again on Com; a hand-controller message without its word
// is dropped; an oversized announcement flushes the channel; an unknown node
// is tried on Aux and Com, address 0 also on the LAN; a message shorter than
// a header is not written.
TEST_F(OlderCard, RelayAuxComAndUnknownNodes) {
  Start();
  InvalidatedHead &h17 = Head(17);
  InvalidatedHead &hc = Head(253);
  Queue(249, nodes::Link, {mtAlive, 0x80, 17, 0, 0, 0, 0, 0, 0, 0, 0x80});
  Post(1, 11);
  ASSERT_EQ(h17.received.size(), 1u);
  EXPECT_EQ(h17.received[0].Src(), 17);
  EXPECT_TRUE(Vxd()->Relay());
  Command(h17, mtSendVersion);
  const auto lan = drivers.vxd.With(3);
  ASSERT_EQ(lan.size(), 1u);
  EXPECT_EQ(testing_support::ToHex(std::vector<uint8_t>(lan[0].begin() + 4, lan[0].begin() + 12)),
            "03 FF F9 03 00 17 80 11");
  EXPECT_EQ(GetLE<uint16_t>(ByteSpan(lan[0]), 262), 1000);

  Queue(254, nodes::Link, {mtAuxData, 0x80, 254, 3, 0, 'a', 'b', 'c'});
  Post(2, 13);
  const auto com = drivers.vxd.With(17);
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0][5], 255);
  EXPECT_EQ(com[0][6], 250);

  std::vector<int> yerk;
  Vxd()->OnYerkStatus = [&](TConQelCard *v) { yerk.push_back(v->YerkStatus()); };
  Queue(253, nodes::Link, {mtYerkData, 0x80, 253, 0x11, 0x22});
  Post(3, 5);
  EXPECT_TRUE(hc.received.empty());
  EXPECT_EQ(yerk, (std::vector<int>{1, 2}));

  Post(2, 300);
  EXPECT_EQ(drivers.vxd.With(16).size(), 1u);
  EXPECT_TRUE(traces.Contains("Read Lan : Expect too big, Flushed"));

  const size_t aux = drivers.vxd.With(11).size();
  Vxd()->Write(CommandTo(40, mtSendVersion));
  EXPECT_EQ(drivers.vxd.With(11).size(), aux + 1);
  EXPECT_EQ(drivers.vxd.With(17).size(), 2u);
  const size_t lanBefore = Vxd()->LanQueue().Count();
  Vxd()->Write(CommandTo(0, mtReBoot));
  EXPECT_EQ(Vxd()->LanQueue().Count(), lanBefore + 1);
  EXPECT_EQ(Vxd()->Channel(40), TConQelVxdIsa::chUnknown);

  TConMsg tiny(kMsgHdrLen);
  InitMsg(20, tiny, 12);
  Vxd()->Write(tiny);
  EXPECT_EQ(Vxd()->BadMessages(), 1u);
}

// The older driver's link drops the same: a source or node byte of 0 or
// 255, also as the head behind the relay node, learns nothing from it (not
// even the relay).
TEST_F(OlderCard, MessagesNamingNodeZeroOrTheLinkSideAreDropped) {
  Start();
  InvalidatedHead &h20 = Head(20);
  InvalidatedHead passive(&main, nodes::Link, 0);
  const struct {
    TNodes src, node;
  } cases[] = {{0, 0}, {20, 0}, {255, 255}, {20, 255}, {249, 255}, {249, 0}};
  for (const auto &c : cases) {
    Queue(c.src, nodes::Link, {mtAlive, 0x80, c.node, 0, 0, 0, 0, 0, 0, 0, 0});
    Post(1, 11);
  }
  EXPECT_TRUE(h20.received.empty());
  EXPECT_TRUE(passive.received.empty());
  EXPECT_EQ(Vxd()->BadMessages(), 6u);
  EXPECT_FALSE(Vxd()->Relay());
  EXPECT_EQ(Vxd()->Channel(255), TConQelVxdIsa::chUnknown);
  EXPECT_EQ(group->GetNodeLink(0), nullptr);
  EXPECT_EQ(group->GetNodeLink(255), nullptr);
  Queue(20, nodes::Link, {mtAlive, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0});
  Post(1, 11);
  EXPECT_EQ(h20.received.size(), 1u);
}

// --- The group as the card at node 255 ---

struct CardAt255 : CardLinks {
  std::unique_ptr<InvalidatedHead> cardHead; // the card's own head node
  void StartCard() {
    Start();
    ASSERT_TRUE(Card()->Active());
    cardHead = std::make_unique<InvalidatedHead>(&main, nodes::Link, 0);
  }
  ~CardAt255() override { cardHead.reset(); }
  // A command to the card, from its head node.
  void ToCard(const TConMsg &msg) { cardHead->SendTo(nodes::Link, msg); }
  const TConMsg &Last() { return cardHead->received.back(); }
  size_t Acks() const {
    return size_t(std::count_if(cardHead->received.begin(), cardHead->received.end(),
                                [](const TConMsg &m) { return m.Type() == mtPrgAck; }));
  }
};

TConMsg ProgBlock(uint16_t block, uint8_t fill, size_t len = 145) {
  TConMsg m = CommandTo(nodes::Link, mtProgBlock, len);
  StoreLE<uint16_t>(m.MutableBytes(), kMsgHdrLen, block);
  std::fill(m.Data() + kMsgHdrLen + 2, m.Data() + m.Size(), fill);
  return m;
}

// The card's record: written with its default when the settings hold none;
// served on request, after which the alive says configured; a reboot clears
// that; erase and program commands are acknowledged.
TEST_F(CardAt255, RecordsAlivesAndAcknowledges) {
  StartCard();
  std::vector<uint8_t> stored(78);
  ASSERT_EQ(settings.reg.ReadBinary(kSystem, "QelBBUser", stored.data(), 78), 78u);
  EXPECT_EQ(testing_support::ToHex(stored),
            "FF 00 34 12 4E 00 00 00 00 00 00 00 05 00 04 00 02 00 02 00 03 00 03 00 07 00 00 00 00 00 00 00 00 00 "
            "03 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 03 00 07 00 00 00 00 00 00 00 00 00 "
            "21 00 21 00 00 00 A0 86 01 00");
  ToCard(CommandTo(nodes::Link, mtSendBBUser));
  ASSERT_EQ(cardHead->received.size(), 1u);
  EXPECT_EQ(Last().Size(), 265u);
  EXPECT_EQ(HexFrom(Last(), 10).substr(0, 14), "FF FF 06 80 FF");
  EXPECT_EQ(std::vector<uint8_t>(Last().Data() + 15, Last().Data() + 15 + 78), stored);
  group->Tick();
  EXPECT_EQ(HexFrom(Last(), 10), "FF FF 04 80 FF 00 00 00 00 00 00 00 80");
  ToCard(CommandTo(nodes::Link, mtReBoot));
  EXPECT_EQ(HexFrom(Last(), 10), "FF FF 04 80 FF 00 00 00 00 00 00 00 00");
  TConMsg erase = CommandTo(nodes::Link, mtEraseSector, kMsgHdrLen + 2);
  erase[kMsgHdrLen] = 3;
  ToCard(erase);
  EXPECT_EQ(Last().Size(), 18u);
  EXPECT_EQ(HexFrom(Last(), 10), "FF FF 05 80 FF 01 03 00");
  ToCard(ProgBlock(5, 0));
  EXPECT_EQ(HexFrom(Last(), 15), "02 05 00");
  // Version: the driver's version in byte 0, then the FPGA version.
  const size_t n = cardHead->received.size();
  ToCard(CommandTo(nodes::Link, mtSendVersion));
  ASSERT_EQ(cardHead->received.size(), n + 2);
  EXPECT_EQ(HexFrom(cardHead->received[n], 10), "FF FF 01 80 FF 02 00 00 00 00 00 00 00 00 00 FF");
  EXPECT_EQ(HexFrom(cardHead->received[n + 1], 10), "FF FF 39 80 FF 00 00 00 00 00 00 00 00 00 51 00 00 00 00");
}

// Block 768 replaces the card's record in the settings, is acknowledged, and
// restarts every link once the call is over; the channels built from the
// settings come back. Only a whole block from a node of this program does.
TEST_F(CardAt255, Block768ReplacesTheRecordAndRestartsTheLinks) {
  PortTableScope ports;
  CardLine line(41);
  AddCardChannel(settings.reg, "L", 41);
  StartCard();
  ASSERT_EQ(group->QelComs().size(), 1u);
  const size_t configured = drivers.pci.Count(0x222000);

  RemotePeer peer(&main, 30);
  peer.Connection()->Send(&peer, nodes::Link, ProgBlock(768, 0xAB), false);
  ToCard(ProgBlock(768, 0xAB, 140));
  std::vector<uint8_t> stored(78);
  settings.reg.ReadBinary(kSystem, "QelBBUser", stored.data(), 78);
  EXPECT_EQ(stored[0], 0xFF);
  EXPECT_EQ(Acks(), 0u);

  ToCard(ProgBlock(768, 0xAB));
  ASSERT_EQ(Acks(), 1u);
  EXPECT_EQ(HexFrom(Last(), 15), "02 00 03");
  settings.reg.ReadBinary(kSystem, "QelBBUser", stored.data(), 78);
  EXPECT_EQ(stored, std::vector<uint8_t>(78, 0xAB));
  EXPECT_EQ(drivers.pci.Count(0x222000), configured); // not yet
  ASSERT_TRUE(WaitFor([&] { return drivers.pci.Count(0x222000) == configured + 1; }));
  FreeDeferred();
  EXPECT_TRUE(Card()->Active());
  ASSERT_EQ(group->QelComs().size(), 1u);
  EXPECT_TRUE(group->QelComs()[0]->Active());
  cardHead.reset();
  group.reset();
}

// The card answers only while a card link runs; the LAN status and the hand
// controller of every link reach the group's events.
TEST_F(CardAt255, QuietWithoutACardAndTheStatusEvents) {
  drivers.installed = false;
  Start();
  cardHead = std::make_unique<InvalidatedHead>(&main, nodes::Link, 0);
  ToCard(CommandTo(nodes::Link, mtSendVersion));
  group->Tick();
  EXPECT_TRUE(cardHead->received.empty());
  group->LanStatus(2, 7);
  group->LanStatus(3, 1);
  EXPECT_EQ(group->LanResetCount(), 1u);
  EXPECT_EQ(group->LastLanStatus(), 1);
  std::vector<int> yerk;
  group->OnYerkStatus = [&](TConQelGroup *g) { yerk.push_back(g->LastYerkStatus()); };
  group->YerkStatus(1, 2);
  group->YerkStatus(2, 2);
  group->YerkStatus(1, 1);
  group->YerkStatus(2, 1);
  EXPECT_EQ(yerk, (std::vector<int>{2, 2, 1}));
}

// Once a second the card's analogue inputs, when its record enables them.
TEST_F(CardAt255, AnalogueInputsEachTick) {
  std::vector<uint8_t> record(78, 0);
  record[50] = 1;
  settings.reg.WriteBinary(kSystem, "QelBBUser", record.data(), record.size());
  StartCard();
  std::vector<uint32_t> adc;
  group->OnAdc = [&](TConQelGroup *, uint32_t v) { adc.push_back(v); };
  group->Tick();
  EXPECT_EQ(adc, (std::vector<uint32_t>{0x00020001}));
}
