#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "logging/BarometerProcessor.h"
#include "logging/PipetrackerProcessor.h"
#include "logging/SBGProcessor.h"
#include "logging/SensorPublish.h"

#include <gtest/gtest.h>

using testing_support::FakeClock;
using testing_support::Hex;
using testing_support::TraceRecorder;

namespace {

// ---- Pipe tracker ----

// A line of the two-blank form with its four values at their columns.
std::string WideLine(const std::string &lat, const std::string &vert, const std::string &burial,
                     const std::string &alt) {
  std::string s(72, ' ');
  s.replace(36, lat.size(), lat);
  s.replace(45, vert.size(), vert);
  s.replace(53, burial.size(), burial);
  s.replace(64, alt.size(), alt);
  return s + "\r\n";
}

TEST(PipetrackerProcessor, LineForms) {
  struct Case {
    std::string line;
    uint8_t flags;
    double lateral, vertical, altitude, burial;
  };
  const Case cases[] = {
      {":T 0123045601230012\r\n", 0x0F, 1.23, 4.56, 1.23, 0.12},
      {":I+0123045601230012", 0x0F, 1.23, 4.56, 1.23, 0.12},
      {":I--12304560x230002\r\n", 0x0B, -1.23, 4.56, 0, 0.02}, // a column that is no number: 0, no bit
      {":S 01234045670123400012\r\n", 0x0F, 12.34, 45.67, 12.34, 0.12},
      {WideLine("12.50", "3.25", "0.75", "8.00"), 0x0F, 12.5, 3.25, 8.0, 0.75},
      {":T 0123", 0x01, 1.23, 0, 0, 0}, // columns past the end read as nothing
      {"$XX,1,2,3", 0x00, 0, 0, 0, 0},
      {":X 0123045601230012", 0x00, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TPipetrackerProcessor p;
    p.ProcessString(c.line);
    EXPECT_EQ(p.Data.PipeFlags, c.flags);
    EXPECT_EQ(p.IsValid(), c.flags != 0);
    // A column that does not read as a number is stored as 0.
    EXPECT_DOUBLE_EQ(p.Data.Lateral, c.lateral);
    EXPECT_DOUBLE_EQ(p.Data.Vertical, c.vertical);
    EXPECT_DOUBLE_EQ(p.Data.PipeAltitude, c.altitude);
    EXPECT_DOUBLE_EQ(p.Data.Burial, c.burial);
  }
}

TEST(PipetrackerProcessor, TwoCharacterLineKeepsThePreviousValues) {
  TPipetrackerProcessor p;
  p.ProcessString(":T 0123045601230012");
  const TPipetrackerRec before = p.Data;
  p.ProcessString("\r\n");
  EXPECT_EQ(p.Data, before);
  p.ProcessString("junk");
  EXPECT_FALSE(p.IsValid());
}

// ---- Barometer ----

TEST(BarometerProcessor, LineForms) {
  struct Case {
    std::string line;
    bool valid;
    double pressure;
  };
  const Case cases[] = {
      {"*0001 1013.25\r\n", true, 1013.25},
      {"*00011013.25 mbar\r\n", true, 1013.25},
      {"*0001850.0", true, 900}, // clamped up
      {"1013.25 HPA\r\n", true, 1013.25},
      {"1013.25 hPa", true, 1013.25},
      {"1013.25  HPA\r\n", false, 0},    // "HPA" at character 10 is not the hPa form
      {"  1200.5 MBAR\r\n", true, 1100}, // clamped down
      {"1013.25 mbarX", true, 1013.25},
      {"MBAR1013", false, 0},
      {"*001", false, 0},
      {"pressure ok", false, 0},
      {"", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TBarometerProcessor p;
    p.Pressure = 5;
    p.Valid = true;
    p.ProcessString(c.line);
    EXPECT_EQ(p.Valid, c.valid);
    EXPECT_DOUBLE_EQ(p.Pressure, c.pressure);
  }
}

// ---- AHRS frames ----

std::string Frame(uint8_t id, const std::vector<uint8_t> &payload, int crcAdjust = 0) {
  std::vector<uint8_t> f{0xFF, 0x02, id, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  const uint16_t crc = uint16_t(SBGCrc16(ByteSpan(f).subspan(2)) + crcAdjust);
  f.push_back(uint8_t(crc >> 8));
  f.push_back(uint8_t(crc));
  f.push_back(0x03);
  return std::string(f.begin(), f.end());
}

class CountingSBG : public TSBGProcessor {
public:
  using TSBGProcessor::TSBGProcessor;
  std::vector<std::string> frames;

protected:
  void HandleFrame(const std::string &f) override { frames.push_back(f); }
};

TEST(SBGProcessor, CrcCheckWords) {
  // The reflected CCITT CRC with initial value 0 (the "KERMIT" variant).
  const std::string check = "123456789";
  EXPECT_EQ(SBGCrc16(AsBytes(check)), 0x2189);
  EXPECT_EQ(SBGCrc16(ByteSpan()), 0x0000);
  const auto f = Hex("01 00 02 AA 55");
  EXPECT_EQ(SBGCrc16(f), SBGCrc16(f)); // stable
  EXPECT_NE(SBGCrc16(f), SBGCrc16(Hex("01 00 02 AA 54")));
}

TEST(SBGProcessor, CutsGoodFramesAndStopsAtABadCheck) {
  FakeClock clock;
  CountingSBG p;
  const std::string a = Frame(0x06, {1, 2, 3, 0xFF}); // an 0xFF inside the payload is no sync
  const std::string b = Frame(0x07, {});
  const std::string bad = Frame(0x08, {9, 9}, 1);

  p.ProcessData(a + b, 0);
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_EQ(p.frames[0], a);
  EXPECT_EQ(p.frames[1], b);
  EXPECT_TRUE(p.Buffer().empty());
  EXPECT_FALSE(p.HasFrame()); // no frame of this device is decoded
  EXPECT_EQ(p.SyncState(), TSBGProcessor::ssNone);

  // A frame that fails its check leaves the buffer and stops the loop; the
  // next one waits for the next delivery.
  p.frames.clear();
  p.ProcessData(bad + a, 0);
  EXPECT_TRUE(p.frames.empty());
  EXPECT_EQ(p.LastFrame(), bad);
  EXPECT_EQ(p.Buffer(), a);
  p.ProcessData(std::string(), 0);
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(p.frames[0], a);
}

TEST(SBGProcessor, Resynchronises) {
  FakeClock clock;
  const std::string good = Frame(0x06, {1, 2});
  struct Case {
    const char *what;
    std::string data;
    uint8_t state;
    const char *trace; // nullptr: none
    size_t frames;
  };
  const Case cases[] = {
      {"junk before the sync", "\x01\x02" + good, TSBGProcessor::ssSkipped,
       "SBGSerialComms : Bad Match, Match Found at 3", 1},
      {"the last frame's end byte", "\x03" + good, TSBGProcessor::ssNone, nullptr, 1},
      {"two end bytes", "\x03\x03" + good, TSBGProcessor::ssSkipped, "SBGSerialComms : Bad Match, Match Found at 3", 1},
      {"wrong second sync byte", "\xFF\xFF" + good, TSBGProcessor::ssBadHeader, nullptr, 1},
      {"bad header, then an end byte", "\xFF\x03" + good, TSBGProcessor::ssBadHeader, nullptr, 1},
      // Length 505: one byte dropped, the rest of the header is junk.
      {"length 505", std::string("\xFF\x02\x01\x01\xF9") + good, TSBGProcessor::ssSkipped,
       "SBGSerialComms : Bad Match, Match Found at 5", 1},
      {"no sync at all", "\x01\x02\x03\x04", TSBGProcessor::ssNone, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TraceRecorder traces;
    CountingSBG p;
    p.ProcessData(c.data, 0);
    EXPECT_EQ(p.SyncState(), c.state);
    EXPECT_EQ(p.frames.size(), c.frames);
    if (c.frames) {
      EXPECT_EQ(p.frames.back(), good);
    }
    EXPECT_TRUE(p.Buffer().empty());
    if (c.trace) {
      EXPECT_TRUE(traces.Contains(c.trace));
    } else {
      EXPECT_TRUE(traces.lines.empty());
    }
  }
}

TEST(SBGProcessor, IncompleteFrameWaitsUpToASecondBetweenDeliveries) {
  FakeClock clock;
  const std::string f = Frame(0x10, std::vector<uint8_t>(20, 0x42));

  // Three pieces, each within a second of the last: assembled, although the
  // whole took longer than a second.
  {
    CountingSBG p(&clock);
    p.ProcessData(f.substr(0, 6), 0);
    EXPECT_NE(p.WaitSince(), 0u);
    clock.Advance(900);
    p.ProcessData(f.substr(6, 10), 0);
    clock.Advance(1000);
    p.ProcessData(f.substr(16), 0);
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0], f);
    EXPECT_EQ(p.WaitSince(), 0u);
  }
  // More than a second of silence with the frame still short: its first
  // byte goes, and the rest is skipped as junk at the next delivery.
  {
    CountingSBG p(&clock);
    p.ProcessData(f.substr(0, 6), 0);
    clock.Advance(1001);
    p.ProcessData(f.substr(6, 10), 0);
    EXPECT_EQ(p.SyncState(), TSBGProcessor::ssIncompleteDropped);
    EXPECT_EQ(p.WaitSince(), 0u);
    EXPECT_EQ(p.Buffer(), f.substr(1, 15));
    p.ProcessData(f.substr(16) + f, 0);
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0], f);
  }
  // A header alone (fewer than 5 bytes) does not start the wait.
  {
    CountingSBG p(&clock);
    p.ProcessData(f.substr(0, 4), 0);
    EXPECT_EQ(p.WaitSince(), 0u);
    clock.Advance(5000);
    p.ProcessData(f.substr(4), 0);
    EXPECT_EQ(p.frames.size(), 1u);
  }
}

} // namespace

// A decoded frame's record reaches the ship or the sub AHRS compass of the
// global state; undecoded frames (all of them today) publish nothing.
TEST(SBGProcessor, DecodedFramesArePublishedToTheirUnitsCompass) {
  FakeClock clock;
  // A decoder as one would be written: the heading from the payload.
  class Decoding : public TSBGProcessor {
  protected:
    void HandleFrame(const std::string &f) override {
      Rec.Heading = uint8_t(f[5]);
      Rec.Flags = TCompassRec::cfHeading;
      HasFrameFlag = true;
    }
  };
  TConGlobals g;
  QObject subscriber;
  int subNotified = 0;
  g.SubAHRSCompassNotifyList.Add(&subscriber, [&](QObject *) { ++subNotified; });
  TSBGProcessor plain;
  PublishAHRSData(plain, Frame(0x06, {90}), 0, true, g);
  EXPECT_EQ(g.ShipAHRSCompass(), TCompassRec{});

  Decoding ship, sub;
  PublishAHRSData(ship, Frame(0x06, {90}), 0, true, g);
  EXPECT_EQ(g.ShipAHRSCompass().Heading, 90);
  EXPECT_EQ(g.SubAHRSCompass(), TCompassRec{});
  PublishAHRSData(sub, Frame(0x06, {45}), 0, false, g);
  EXPECT_EQ(g.SubAHRSCompass().Heading, 45);
  EXPECT_EQ(subNotified, 1);
  EXPECT_EQ(g.ShipAHRSCompass().Heading, 90);
}
