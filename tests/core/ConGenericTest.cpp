/*
 * Checks how a generic-data node turns exchange messages into events, which of them it lets
 * through to the log, and how it frames outgoing data. Most tests use Bench: Deliver sends a
 * message into the exchange, the node fires its events during that call, and the journal and the
 * logger's record count are then compared. The sentence filter is state kept in the node, so the
 * telemetry test depends on the order of its deliveries and on the timer tick in the middle. The
 * later tests switch nodes on with and without an address, a key or a settings store, and then
 * look them up in the exchange.
 */
#include "core/exchange/ConGeneric.h"
#include "ExchangeFixtures.h"
#include "TestSettings.h"
#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/settings/RegistryCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using testing_support::FakeClock;
using testing_support::Hex;
using testing_support::ToHex;

namespace {

// A generic-data message as the link group builds it from a device line.
TConMsg Line(TNodes src, const std::string &text, TGenericType type = gentype::VehicleData) {
  TConMsg m;
  // The stamp 46000.25 is also what Bench's OnGenericWrite handler expects, so the two must change
  // together. The check is EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(MakeGenericDataMsg(m, src, nodes::Link, src, type,
                                 ByteSpan(reinterpret_cast<const uint8_t *>(text.data()), text.size()), 46000.25));
  return m;
}

// Writes the text length as a 16-bit little-endian number before the text and sizes the message to
// fit exactly. Tests that need a wrong length overwrite that field afterwards.
TConMsg AuxText(const std::string &text) {
  TConMsg m(kAuxOffText + text.size());
  m.SetSrc(nodes::AuxDevice);
  InitMsgType(nodes::AuxDevice, m, mtAuxData);
  StoreLE(m.MutableBytes(), kAuxOffTextLen, uint16_t(text.size()));
  std::copy(text.begin(), text.end(), m.Data() + kAuxOffText);
  return m;
}

// An exchange with a logger, a timer list and one generic node whose events
// are journalled.
struct Bench {
  // Members are destroyed in reverse order, so the node goes while the exchange, logger and timer
  // list it was given still exist.
  TConExchange x;
  TestLogger logger;
  TTimerList timers;
  TConGeneric node;
  std::vector<std::string> events;

  explicit Bench(TNodes nd = nodes::GPS) {
    timers.SetExternalTicks(true);
    logger.logging = true;
    x.SetLogger(&logger);
    node.SetConnection(&x);
    node.SetTimerList(&timers);
    node.SetNode(nd);
    // The data comes as pointer plus length, so the string is built from both and no terminating
    // zero is needed. A GPS line is journalled as "generic 5 $GPGGA,1".
    node.OnGenericWrite = [this](TConNode *s, TDateTime t, const uint8_t *d, uint16_t len, TGenericType type) {
      EXPECT_EQ(s, &node);
      EXPECT_DOUBLE_EQ(t, 46000.25);
      events.push_back("generic " + std::to_string(type) + " " + std::string(reinterpret_cast<const char *>(d), len));
    };
    node.OnAux = [this](TConNode *, const std::string &text) { events.push_back("aux " + text); };
    node.OnWrite = [this](TConNode *, const TConMsg &) { events.push_back("write"); };
    // Switching on comes last because registration needs the exchange and a non-zero address.
    node.SetActive(true);
  }
  // Delivers through the exchange, as a link does; answers whether the
  // message reached the log.
  bool Deliver(const TConMsg &m) {
    const size_t before = logger.records.size();
    x.Send(nullptr, node.Node(), m, false);
    return logger.records.size() > before;
  }
};

} // namespace

TEST(ConGeneric, CreatedWithDefaultsAndFixedTypesByNode) {
  TConGeneric g;
  EXPECT_EQ(g.Node(), 232);
  EXPECT_EQ(g.Priority(), 128);
  EXPECT_EQ(g.ConClass(), atGeneric);
  // 0x3F is six set bits, one per thinned sentence kind. A set bit means that the next sentence of
  // that kind may still be logged.
  EXPECT_EQ(g.SentenceFilter(), 0x3F);

  // Several addresses can share a type, as 216, 217 and 218 share 13. The answer for an address
  // without a type is 0, here for 86, 244, 0 and 255.
  const std::vector<std::pair<int, int>> types = {{245, 5},  {246, 6},  {247, 7},  {248, 8},  {241, 9},  {229, 10},
                                                  {228, 11}, {227, 12}, {216, 13}, {217, 13}, {218, 13}, {226, 14},
                                                  {238, 15}, {239, 15}, {230, 16}, {212, 17}, {213, 17}, {211, 18},
                                                  {225, 19}, {85, 20},  {86, 0},   {244, 0},  {0, 0},    {255, 0}};
  for (auto [nd, type] : types) EXPECT_EQ(GenericTypeForNode(TNodes(nd)), type) << nd;
  EXPECT_TRUE(GenericCopiesToAuxDevice(227));
  EXPECT_TRUE(GenericCopiesToAuxDevice(226));
  EXPECT_FALSE(GenericCopiesToAuxDevice(248));
}

// The order in the journal counts: the specific event comes before OnWrite. OnWrite also comes
// when the text is empty or its declared length cannot be true.
TEST(ConGeneric, DeliversEachMessageKindToItsEvent) {
  struct Case {
    const char *what;
    TConMsg msg;
    std::vector<std::string> events;
  };
  TConMsg other = Record(24, mtAlive, nodes::GPS);
  TConMsg empty = Line(nodes::GPS, "");
  TConMsg lying = Line(nodes::GPS, "$GPGGA"); // data length beyond the message
  StoreLE(lying.MutableBytes(), kGenericOffDataLen, uint16_t(200));
  TConMsg lyingAux = AuxText("abc");
  // Three bytes are carried and four declared, the smallest length that is wrong, so this checks
  // the exact boundary.
  StoreLE(lyingAux.MutableBytes(), kAuxOffTextLen, uint16_t(4));
  const std::vector<Case> cases = {
      {"generic line", Line(nodes::GPS, "$GPGGA,1", gentype::GPS), {"generic 5 $GPGGA,1", "write"}},
      {"type passed on unchanged", Line(nodes::GPS, "x", 777), {"generic 777 x", "write"}},
      {"empty generic line", empty, {"write"}},
      {"aux text", AuxText("depth 12.5"), {"aux depth 12.5", "write"}},
      {"empty aux text", AuxText(""), {"write"}},
      {"other type", other, {"write"}},
      {"length beyond the message", lying, {"write"}},
      {"aux length beyond the message", lyingAux, {"write"}},
      {"header only", TConMsg(), {"write"}},
  };
  for (const Case &c : cases) {
    Bench b;
    EXPECT_TRUE(b.Deliver(c.msg)) << c.what; // every source but the telemetry is logged
    EXPECT_EQ(b.events, c.events) << c.what;
  }
}

// Follows the filter through one cycle: 0x3F at the start, 0x3E once $QJLIM is logged, 0 once all
// six kinds are, and 0x3F again after the tick.
TEST(ConGeneric, TelemetryIsLoggedOncePerSentenceKindPerTick) {
  Bench b(nodes::Vehicle);
  // From 230: two of a kind within a tick, the second is not logged.
  EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, "$QJLIM,1")));
  EXPECT_FALSE(b.Deliver(Line(nodes::VZKW, "$QJLIM,2")));
  EXPECT_EQ(b.node.SentenceFilter(), 0x3E);
  // The six kinds have a bit each.
  for (const char *kind : {"$QJVTM", "$QJCAM", "$QJTRM", "$QJTFM", "$QJAIM"}) {
    EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, std::string(kind) + ",a"))) << kind;
    EXPECT_FALSE(b.Deliver(Line(nodes::VZKW, std::string(kind) + ",b"))) << kind;
  }
  EXPECT_EQ(b.node.SentenceFilter(), 0);
  // Depth, heading and "H" lines always; short lines always; others never.
  for (int i = 0; i < 3; ++i) {
    // All six bits are used up at this point, so whatever is still logged in these three rounds
    // does not depend on a bit.
    EXPECT_TRUE(b.Deliver(Line(nodes::TMS, "$QJDBT,5")));
    EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, "$QJHDM,5")));
    EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, "HELLO WORLD")));
    // "$QJLI" has five characters, one fewer than the six-character beginnings that tell the kinds
    // apart, so it counts as a short line.
    EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, "$QJLI")));
    EXPECT_FALSE(b.Deliver(Line(nodes::TMS, "$QJXYZ,1")));
    EXPECT_FALSE(b.Deliver(Line(nodes::VZKW, "$qjlim,1"))); // the beginnings are exact
  }
  // Thinning touches only the log: every line reached the event.
  EXPECT_EQ(std::count(b.events.begin(), b.events.end(), "generic 16 $QJLIM,2"), 1);
  EXPECT_EQ(std::count(b.events.begin(), b.events.end(), "generic 16 $QJXYZ,1"), 3);
  // Another source is never thinned.
  EXPECT_TRUE(b.Deliver(Line(nodes::GPS, "$QJLIM,3")));

  b.timers.Tick();
  EXPECT_EQ(b.node.SentenceFilter(), 0x3F);
  EXPECT_TRUE(b.Deliver(Line(nodes::VZKW, "$QJLIM,4")));
  EXPECT_FALSE(b.Deliver(Line(nodes::TMS, "$QJLIM,5"))); // one bit for both sources

  // A line cut short inside its message is logged as a short one.
  TConMsg cut = Line(nodes::VZKW, "$QJ");
  // Three bytes are declared as six, just enough for a sentence beginning. The length actually
  // held must decide, or the comparison would read past the message.
  StoreLE(cut.MutableBytes(), kGenericOffDataLen, uint16_t(6));
  EXPECT_TRUE(b.Deliver(cut));
}

TEST(ConGeneric, SendGenericDataGoesToTheLinksByteForByte) {
  FakeClock clock;
  Bench b(nodes::Responder1);
  std::vector<TConMsg> sent;
  TestNode links("links", nullptr, nodes::Link, 0, &b.x);
  links.onWrite = [&](const TConMsg &m) { sent.push_back(m); };
  links.SetActive(true);

  const std::vector<uint8_t> data = Hex("01 02 03 04 05 06 07 08 09 0A");
  ASSERT_TRUE(b.node.SendGenericData(data.data(), data.size(), gentype::Responder));
  ASSERT_EQ(sent.size(), 1u);
  const TConMsg &m = sent[0];
  // 29 is 19 bytes in front of the data plus the 10 data bytes.
  ASSERT_EQ(m.Size(), 29u);
  EXPECT_DOUBLE_EQ(m.Stamp(), ::Now());
  std::vector<uint8_t> bytes(m.Data(), m.Data() + m.Size());
  std::fill(bytes.begin() + 2, bytes.begin() + 10, 0); // the stamp, checked above
  // The numbers are stored low byte first: 1D 00 is the size 29, 0A 00 the data length 10 and 14
  // 00 the type 20.
  EXPECT_EQ(ToHex(bytes), ToHex(Hex("1D 00  00 00 00 00 00 00 00 00  FF 55 24 80 55  0A 00 14 00"
                                    "01 02 03 04 05 06 07 08 09 0A")));

  // Nothing without an exchange, nothing that cannot fit one message.
  TConGeneric loose;
  EXPECT_FALSE(loose.SendGenericData(data.data(), data.size(), 5));
  // One byte over the limit is the smallest size that has to be refused. The count of sent
  // messages therefore stays at 1.
  std::vector<uint8_t> huge(kMaxGenericData + 1, 'x');
  EXPECT_FALSE(b.node.SendGenericData(huge.data(), huge.size(), 5));
  EXPECT_EQ(sent.size(), 1u);
}

TEST(ConGeneric, RegistersOnlyAtANonZeroAddressAndLeavesWhenDestroyed) {
  TConExchange x;
  {
    TConGeneric g;
    g.SetConnection(&x);
    g.SetNode(0);
    g.SetActive(true);
    EXPECT_FALSE(g.Active());
    EXPECT_FALSE(g.IsRegistered());
    g.SetNode(nodes::SubCompass);
    // Priority 0 does not prevent registration, but the node is not master even though it is alone
    // at its address.
    g.SetPriority(0); // as the data module places them
    g.SetActive(true);
    EXPECT_TRUE(g.IsRegistered());
    EXPECT_FALSE(g.IsMaster());
  }
  // The node was destroyed while still active, so its destructor has to take it off the exchange,
  // or a dangling pointer would be found here.
  EXPECT_EQ(x.FirstNodeAt(nodes::SubCompass), nullptr);
}

// ---------------------------------------------------------------------------
// Navigation centre

using testing_support::TempSettings;

TEST(ConNavCentre, WithoutAKeyNeverRegisters) {
  TempSettings r;
  TConExchange x;
  TConNavCentre c;
  c.SetConnection(&x);
  // Connection and store are both present, so the missing key alone keeps the node off.
  c.SetRegCtrl(&r.reg);
  c.SetActive(true);
  EXPECT_FALSE(c.Active());
  EXPECT_EQ(x.FirstNodeAt(nodes::Globals), nullptr);
  EXPECT_EQ(x.FirstNodeAt(0), nullptr);
  // Nor without a settings store.
  TConNavCentre noStore;
  noStore.SetConnection(&x);
  noStore.SetKey("Nav");
  noStore.SetActive(true);
  EXPECT_FALSE(noStore.Active());
  EXPECT_EQ(x.FirstNodeAt(nodes::Globals), nullptr);
}

TEST(ConNavCentre, WithAKeyReadsItsModeAndMastersTheGlobalAddress) {
  TempSettings r;
  r.reg.WriteInteger("NavCentre", "NavCentreMode", 3);
  TConExchange x;
  Journal j;
  // This node joins first with priority 10, so the navigation centre has to overtake it by
  // priority and not by order of arrival.
  TestNode other("other", &j, nodes::Globals, 10, &x);
  other.SetActive(true);

  TConNavCentre c;
  int listChanges = 0;
  c.OnConNodeListChanged = [&](TConNode *, TNodes) { ++listChanges; };
  c.SetConnection(&x);
  c.SetRegCtrl(&r.reg);
  // The key only has to be present here: the mode is read from the "NavCentre" section, not from
  // one named after the key.
  c.SetKey("Nav");
  c.SetActive(true);
  ASSERT_TRUE(c.Active());
  EXPECT_EQ(c.NavCentreMode(), 3);
  EXPECT_EQ(c.Node(), nodes::Globals);
  EXPECT_EQ(c.Priority(), 255);
  EXPECT_EQ(c.ConClass(), atGlobals);
  EXPECT_EQ(x.FirstNodeAt(nodes::Globals), &c);
  EXPECT_TRUE(c.IsMaster());
  EXPECT_GT(listChanges, 0);

  std::vector<uint8_t> got;
  // Set only after joining, so that messages caused by the join are not in the list.
  c.OnWrite = [&](TConNode *, const TConMsg &m) { got.push_back(m.Type()); };
  other.Connection()->Send(&other, nodes::Globals, Record(24, mtGlobal, nodes::Globals), false);
  EXPECT_EQ(got, std::vector<uint8_t>{mtGlobal});

  c.SetNavCentreMode(7);
  c.SaveSettings();
  EXPECT_EQ(r.reg.ReadInteger("NavCentre", "NavCentreMode", 0), 7);
  // The mode is published by name for remote programs.
  EXPECT_EQ(c.GetRemoteProperty("NavCentreMode"), "7");
}
