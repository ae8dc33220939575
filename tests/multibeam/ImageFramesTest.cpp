// Image frames: the two parts joined in slots (one slot for profilers,
// eight for Yub-class heads), missing frames asked for, the frame-request
// countdown, roll compensation through the host's callbacks; and the
// exported post-processing classes on frames of 256 and 512 beams.
#include "EmulatorFixture.h"
#include "SonarFixture.h"
#include "multibeam/ImageFrames.h"
#include "multibeam/TalmiraImage.h"

#include <algorithm>
#include <set>
#include <cmath>

using namespace sonarfixture;

namespace framestest {

// The parts from the wire protocol's layout: 'P' a 44-byte header and 4
// bytes a beam (24-bit value, flag byte); 'R' a 20-byte header and a 16-bit
// value a beam.
Bytes PartP(uint32_t frame, uint16_t beams, uint16_t partFlags, uint32_t flags = 0, uint64_t micros = 0) {
  Bytes b = Block(44 + 4u * beams, {{0, {'P', 1, 7, 0}}, {7, {1}}});
  for (int k = 0; k < 4; ++k) b[12 + size_t(k)] = uint8_t(frame >> (8 * k));
  b[16] = uint8_t(partFlags);
  for (int k = 0; k < 8; ++k) b[20 + size_t(k)] = uint8_t(micros >> (8 * k));
  for (int k = 0; k < 4; ++k) b[40 + size_t(k)] = uint8_t(flags >> (8 * k));
  for (uint16_t i = 0; i < beams; ++i) {
    const uint32_t v = 0x10000u + frame * 1000u + i;
    b[44 + 4u * i] = uint8_t(v);
    b[45 + 4u * i] = uint8_t(v >> 8);
    b[46 + 4u * i] = uint8_t(v >> 16);
    b[47 + 4u * i] = uint8_t(i ^ 0x5A);
  }
  return b;
}
Bytes PartR(uint32_t frame, uint16_t beams, uint16_t partFlags, uint16_t flags = 0) {
  Bytes b = Block(20 + 2u * beams, {{0, {'R', 1, 7, 0}}, {7, {1}}});
  for (int k = 0; k < 4; ++k) b[12 + size_t(k)] = uint8_t(frame >> (8 * k));
  b[16] = uint8_t(partFlags);
  b[18] = uint8_t(flags);
  for (uint16_t i = 0; i < beams; ++i) {
    const uint16_t v = uint16_t(frame * 10 + i);
    b[20 + 2u * i] = uint8_t(v);
    b[21 + 2u * i] = uint8_t(v >> 8);
  }
  return b;
}

uint32_t Le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The frame numbers of the frames delivered so far.
std::vector<uint32_t> Delivered(Recorder &r) {
  std::vector<uint32_t> out;
  for (const auto &c : r.OfType(QYN_MSG_IMAGE_FRAME)) out.push_back(Le32(c.Data, 12));
  return out;
}

// A frame record in memory: header, then entries of value, intensity, flag
// and marker.
std::vector<uint8_t> Frame(int beams) {
  std::vector<uint8_t> f(44 + 8 * size_t(beams), 0);
  for (int i = 0; i < beams; ++i) {
    uint8_t *e = f.data() + 44 + 8 * size_t(i);
    const uint32_t v = 0x12345u + uint32_t(i);
    e[0] = uint8_t(v);
    e[1] = uint8_t(v >> 8);
    e[2] = uint8_t(v >> 16);
    e[4] = uint8_t(i + 1);
    e[5] = 0x10;
    e[6] = 0xEE;
  }
  return f;
}
CQynDMGData *AsFrame(std::vector<uint8_t> &f) { return reinterpret_cast<CQynDMGData *>(f.data()); }

// What a frame handler for roll compensation answers.
float gRoll = 0, gStart = -30, gEnd = 30;
void Roll(double, unsigned short, float *roll) { *roll = gRoll; }
void Sector(unsigned short, float *start, float *end) {
  *start = gStart;
  *end = gEnd;
}

} // namespace framestest

using namespace framestest;

TEST_F(SonarTest, ProfilerFrameDeliveredOnceBothPartsArrive) {
  Sonar->SetHeadType(3);
  Feed(PartR(5, 4, 0));
  EXPECT_TRUE(Calls.OfType(QYN_MSG_IMAGE_FRAME).empty());
  Feed(PartP(5, 4, 0, 0x2));
  const auto frames = Calls.OfType(QYN_MSG_IMAGE_FRAME);
  ASSERT_EQ(frames.size(), 1u);
  // Header of the 'P' part, then value, 16-bit value, flag and marker per
  // beam; length the beam count; flag bit 3 clear without roll correction.
  const Bytes expected = [] {
    Bytes f = Block(44 + 32, {});
    const Bytes p = PartP(5, 4, 0, 0x2);
    std::copy(p.begin(), p.begin() + 44, f.begin());
    for (uint16_t i = 0; i < 4; ++i) {
      const uint32_t v = 0x10000u + 5000u + i;
      const uint16_t r = uint16_t(50 + i);
      const Bytes e = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0, uint8_t(r), uint8_t(r >> 8), uint8_t(i ^ 0x5A), 0};
      std::copy(e.begin(), e.end(), f.begin() + 44 + 8 * i);
    }
    return f;
  }();
  EXPECT_EQ(frames[0].Length, 4);
  EXPECT_EQ(frames[0].Data, expected) << fixture::Diff(expected, frames[0].Data);
  // The same frame again is not delivered twice.
  Feed(PartP(5, 4, 0, 0x2));
  EXPECT_EQ(Calls.OfType(QYN_MSG_IMAGE_FRAME).size(), 1u);
  // Parts too short for their header are dropped before any field is read.
  Bytes shortP = PartP(6, 0, 0), shortR = PartR(6, 0, 0);
  shortP.pop_back();
  shortR.pop_back();
  Feed(shortP);
  Feed(shortR);
  EXPECT_EQ(Calls.OfType(QYN_MSG_IMAGE_FRAME).size(), 1u);
}

TEST_F(SonarTest, YubFramesWaitForAMissingFrameAndAskForItAtMostSixTimes) {
  Sonar->SetHeadType(33);
  Feed(Status(7, 0x03));
  Sent();
  Feed(PartP(1, 8, 1));
  Feed(PartR(1, 8, 1));
  EXPECT_EQ(Delivered(Calls), (std::vector<uint32_t>{1}));
  // Frame 2 loses its 'P' part; frame 3 is complete but waits for it.
  Feed(PartR(2, 8, 1));
  Feed(PartP(3, 8, 1));
  Feed(PartR(3, 8, 1));
  EXPECT_EQ(Delivered(Calls), (std::vector<uint32_t>{1}));
  const auto requests = [&] {
    std::vector<uint32_t> out;
    for (const auto &d : Sent())
      if (d[0] == 0x3B) out.push_back(Le32(d, 8));
    return out;
  };
  EXPECT_EQ(requests(), (std::vector<uint32_t>{2}));
  // Sent again on request, frame 2 completes and both go out in order.
  Feed(PartP(2, 8, 1, 0x1));
  EXPECT_EQ(Delivered(Calls), (std::vector<uint32_t>{1, 2, 3}));

  // Frame 4 never gets its 'R' part: each later first part that completes
  // no frame asks for it again, six times at most, and the frames behind it
  // wait; then they flow, in order.
  Calls.Clear();
  Feed(PartP(4, 8, 1));
  for (uint32_t f = 5; f <= 9; ++f) {
    Feed(PartP(f, 8, 1));
    Feed(PartR(f, 8, 1));
  }
  EXPECT_TRUE(Delivered(Calls).empty());
  Feed(PartP(10, 8, 1));
  Feed(PartR(10, 8, 1));
  const auto asked = requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 4u), 6);
  EXPECT_EQ(Delivered(Calls), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10}));
}

TEST_F(SonarTest, FrameNumberGoingBackReconfigures) {
  Sonar->SetHeadType(33);
  Feed(Status(7, 0x03));
  Feed(PartP(100, 4, 1));
  Sent();
  Feed(PartP(3, 4, 1));
  const auto sent = Sent();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const Bytes &d) { return d[0] == 0x31; }));
  // Not for a part sent again on request.
  Feed(PartP(2, 4, 1, 0x1));
  const auto again = Sent();
  EXPECT_FALSE(std::any_of(again.begin(), again.end(), [](const Bytes &d) { return d[0] == 0x31; }));
}

TEST_F(SonarTest, ProfilerCountdownAsksForTheFrameOfThePing) {
  Sonar->SetHeadType(3);
  Feed(Status(7, 0x03));
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(talmira::ping::EndRange, 1000).LE16(talmira::ping::ExtMode, 0);
    return 0;
  });
  Sonar->SendPingConfiguration();
  const double fs = 125e6 / 2.8 / 576;
  EXPECT_EQ(Sonar->FrameCountdown(), uint16_t(std::trunc((1000 / fs + 0.00025) * 1000) + 20));
  // The run mode bits for the sonar: 2 always, 3 with image data.
  const auto ping = Sonar->PingConfiguration();
  EXPECT_EQ(ping.Get16(talmira::ping::RunMode) & 0xC, 0xC);
  Sent();
  while (Sonar->FrameCountdown() > 0) Sonar->Poll(10);
  // Slot 0 holds neither part: the request names the frame after it.
  std::vector<Bytes> requests;
  for (const auto &d : Sent())
    if (d[0] == 0x3B) requests.push_back(d);
  EXPECT_EQ(requests, (std::vector<Bytes>{Block(16, {{0, {0x3B, 1, 7, 0, 0, 0, 2, 1, 1}}})}));
  // A data type other than 0 arms nothing.
  Sonar->EditSonar([](CQynSonar::SonarBlocks &b) {
    b.Ping.LE16(talmira::ping::ExtMode, 1);
    return 0;
  });
  Sonar->SendPingConfiguration();
  EXPECT_EQ(Sonar->FrameCountdown(), 0);
}

TEST_F(SonarTest, RollCompensationThroughTheHostCallbacks) {
  Sonar->SetHeadType(3);
  Net.ActiveRollCorrection.store(1);
  // Without the sector callback nothing is compensated: flag bit 3 clear.
  Net.RollSync.store(&Roll);
  Feed(PartP(1, 256, 0, 0x8));
  Feed(PartR(1, 256, 0));
  auto frames = Calls.OfType(QYN_MSG_IMAGE_FRAME);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Le32(frames[0].Data, 40) & 0x8, 0u);
  EXPECT_EQ(Le32(frames[0].Data, 44 + 8 * 10), 0x10000u + 1000u + 10);

  // With both: the sector +-30 degrees at no roll keeps the beams inside it
  // (in tangent steps across +-65 degrees), marks its ends and blanks the
  // rest.
  Net.SectorAngleSync.store(&Sector);
  gRoll = 0;
  Feed(PartP(2, 256, 0));
  Feed(PartR(2, 256, 0));
  frames = Calls.OfType(QYN_MSG_IMAGE_FRAME);
  ASSERT_EQ(frames.size(), 2u);
  const Bytes &f = frames[1].Data;
  EXPECT_EQ(Le32(f, 40) & 0x18, 0x8u);
  const double step = std::tan(65 * M_PI / 180) / 255;
  std::vector<int> kept;
  for (int i = 0; i < 256; ++i)
    if (Le32(f, 44 + 8 * size_t(i)) != 0) kept.push_back(i);
  ASSERT_FALSE(kept.empty());
  // The kept beams are those whose angles lie within the sector, with the
  // ends marked 1 and 2.
  for (int i : {kept.front(), kept.back()})
    EXPECT_LE(std::fabs(std::atan(step * (2 * i - 255))), 30 * M_PI / 180 + 2 * step) << i;
  EXPECT_EQ(f[44 + 8 * size_t(kept.front()) + 7], 1);
  EXPECT_EQ(f[44 + 8 * size_t(kept.back()) + 7], 2);
  EXPECT_EQ(Le16(f, 44 + 8 * size_t(kept.front()) + 4), uint16_t(20 + kept.front()));
  EXPECT_EQ(Le16(f, 44 + 4), 0);
  // A roll that takes the sector off the beams blanks everything and says
  // so in flag bit 4.
  gRoll = 120;
  Feed(PartP(3, 256, 0));
  Feed(PartR(3, 256, 0));
  frames = Calls.OfType(QYN_MSG_IMAGE_FRAME);
  EXPECT_EQ(Le32(frames[2].Data, 40) & 0x18, 0x18u);
  Net.RollSync.store(nullptr);
  Net.SectorAngleSync.store(nullptr);
}

TEST(MultibeamPostProcessing, AngleToBeamIndex) {
  const auto angles = CMapSectorHandleAngleToBeamIndex::FrameAngles(256);
  EXPECT_NEAR(angles.front(), -65 * M_PI / 180, 1e-12);
  EXPECT_NEAR(angles.back(), 65 * M_PI / 180, 1e-12);
  CMapSectorHandleAngleToBeamIndex map(angles.data(), 256);
  EXPECT_EQ(map.map(angles.front() - 0.01), -1);
  EXPECT_EQ(map.map(angles.back() + 0.01), -1);
  // Negative angles: the beam at or below; others: at or above.
  EXPECT_EQ(map.map(angles[10]), 10);
  EXPECT_EQ(map.map((angles[10] + angles[11]) / 2), 10);
  EXPECT_EQ(map.map(-1e-9), 127);
  EXPECT_EQ(map.map(0.0), 128);
  EXPECT_EQ(map.map((angles[200] + angles[201]) / 2), 201);
  EXPECT_EQ(map.map(angles[255]), 255);
  CMapSectorHandleAngleToBeamIndex copy(map);
  EXPECT_EQ(copy.map(angles[40]), 40);
}

TEST(MultibeamPostProcessing, RollCompensationOn256And512BeamFrames) {
  for (int beams : {256, 512}) {
    const auto angles = CMapSectorHandleAngleToBeamIndex::FrameAngles(beams);
    CMapSectorHandleAngleToBeamIndex map(angles.data(), beams);
    CActiveRollCompensationStrategy active(&map);
    CDMGDataRollCompensationStrategy strategy(&active);
    // Indexes are mirrored across the frame's own beams.
    int32_t first = 0, last = 0;
    active.ApplyRollToSectorHandleAndGetBeamIndexes(-20, 40, 0, first, last);
    EXPECT_EQ(first, beams - 1 - map.map(40 * M_PI / 180)) << beams;
    EXPECT_EQ(last, beams - 1 - map.map(-20 * M_PI / 180)) << beams;

    // Within the beams: kept entries keep their whole value, the rest are
    // cleared, the ends marked.
    auto frame = Frame(beams);
    EXPECT_EQ(strategy.ModifyDmgDataWithRollCompensation(-20, 40, 5 * M_PI / 180, AsFrame(frame), beams), 1) << beams;
    active.ApplyRollToSectorHandleAndGetBeamIndexes(-20, 40, 5 * M_PI / 180, first, last);
    for (int i = 0; i < beams; ++i) {
      const TQynDMGEntry &e = AsFrame(frame)->Entries[i];
      const bool inside = i >= first && i <= last;
      EXPECT_EQ(e.Value, inside ? 0x12345u + uint32_t(i) : 0u) << beams << " " << i;
      EXPECT_EQ(e.Intensity, inside ? uint16_t(((i + 1) & 0xFF) | 0x1000) : 0) << i;
      EXPECT_EQ(e.Flag, 0xEE);
      EXPECT_EQ(e.Marker, i == first ? 1 : i == last ? 2 : 0) << i;
    }
    // One end off the beams: kept to the frame's edge, result 0.
    frame = Frame(beams);
    EXPECT_EQ(strategy.ModifyDmgDataWithRollCompensation(-20, 40, -40 * M_PI / 180, AsFrame(frame), beams), 0);
    EXPECT_EQ(AsFrame(frame)->Entries[0].Marker, 1);
    EXPECT_NE(AsFrame(frame)->Entries[0].Value, 0u);
    // The whole sector off the beams: everything cleared.
    frame = Frame(beams);
    EXPECT_EQ(strategy.ModifyDmgDataWithRollCompensation(-20, 40, 2.0, AsFrame(frame), beams), 0);
    for (int i = 0; i < beams; ++i) EXPECT_EQ(AsFrame(frame)->Entries[i].Value, 0u);
    // Marking alone changes no data.
    frame = Frame(beams);
    EXPECT_EQ(strategy.MarkIndexesInDmgithRollCompensation(-20, 40, 0, AsFrame(frame), beams), 1);
    for (int i = 0; i < beams; ++i) EXPECT_EQ(AsFrame(frame)->Entries[i].Value, 0x12345u + uint32_t(i));
  }
  // A map of more beams than the frame has never writes past the frame.
  const auto angles = CMapSectorHandleAngleToBeamIndex::FrameAngles(512);
  CMapSectorHandleAngleToBeamIndex map(angles.data(), 512);
  CActiveRollCompensationStrategy active(&map);
  CDMGDataRollCompensationStrategy strategy(&active);
  auto small = Frame(256);
  strategy.ModifyDmgDataWithRollCompensation(-60, 60, 0, AsFrame(small), 256);
  strategy.MarkIndexesInDmgithRollCompensation(-60, 60, 0, AsFrame(small), 256);
}

TEST(MultibeamPostProcessing, SaturationMarking) {
  CNonSaturationPointCalculationVariables v;
  v.K = 215.97486;
  v.GainWord = 2 << 14;
  v.h = 0.5;
  v.g = 10;
  v.b = 0.0075;
  v.SpreadGain = 20;
  CCalculateNonSaturationPoint calculate(v);
  auto point = [&](double x) {
    const double r = x * 0.125 * 0.0075, t = std::log10(r);
    return 10 * std::log10(96.0) - 1.5 + 20 * std::log10(1.25) - (215.97486 - 2 * (t * 20 + 70 * r / 1000)) + 198.885 -
           (10 * 0.5 + 1.6842);
  };
  for (double x : {100.0, 5000.0, 70000.0}) EXPECT_NEAR(calculate.CalculateNonSaturationPoint(x), point(x), 1e-9);
  CIntensitySaturationDetector detector(&calculate);
  bool saturated = true;
  // An intensity of 0 counts as -90 dB.
  EXPECT_EQ(detector.IsSaturated(100, 0, saturated), 1);
  EXPECT_EQ(saturated, point(100) < -90);
  EXPECT_EQ(detector.IsSaturated(100, 65535, saturated), 1);
  EXPECT_EQ(saturated, point(100) < 20 * std::log10(65535.0) - 84);

  for (int beams : {256, 512}) {
    auto frame = Frame(beams);
    CIntensitySaturationIndicationStrategy indication(&detector);
    EXPECT_EQ(indication.UpdateIntensityData(AsFrame(frame), beams), 1);
    for (int i = 0; i < beams; ++i) {
      const TQynDMGEntry &e = AsFrame(frame)->Entries[i];
      const uint16_t before = uint16_t(((i + 1) & 0xFF) | 0x1000);
      const double db = 20 * std::log10(double(before)) - 84;
      EXPECT_EQ(e.Intensity, point(0x12345 + i) < db ? 0xFFFF : before) << i;
      EXPECT_EQ(e.Value, 0x12345u + uint32_t(i));
    }
  }
  EXPECT_EQ(CIntensitySaturationIndicationStrategy::IntensityDefaultValue, 0xFFFF);
}

using emulatorfixture::EmulatorTest;

TEST_F(EmulatorTest, EmulatorFramesWithLossDuplicationAndReorderingArriveWholeAndOnce) {
  multibeamsim::Options o = Options();
  o.Frames = 2;
  o.FrameBeams = 200;
  o.PingRate = 100;
  o.Loss = 0.05;
  o.Duplication = 0.05;
  o.Reordering = 0.1;
  o.Seed = 30;
  Sonar->SetHeadType(33);
  Start(o);
  EXPECT_TRUE(Until([&] { return Calls.OfType(QYN_MSG_IMAGE_FRAME).size() >= 150; }, 10s));
  Sim->Stop();
  const auto frames = Calls.OfType(QYN_MSG_IMAGE_FRAME);
  ASSERT_GE(frames.size(), 150u);
  // Frames go out once each; one whose part came only after its six
  // requests ran out goes out when it completes, after later ones.
  std::set<uint32_t> seen;
  uint32_t last = 0;
  for (const auto &c : frames) {
    const uint32_t frame = Le32(c.Data, 12);
    EXPECT_TRUE(seen.insert(frame).second) << frame;
    last = std::max(last, frame);
    ASSERT_EQ(c.Length, 200);
    // Every beam carries what the emulator sent for this frame.
    for (uint16_t b = 0; b < 200; b += 37) {
      const size_t at = 44 + 8 * size_t(b);
      EXPECT_EQ(Le32(c.Data, at), multibeamsim::FrameValue(frame, b)) << frame << " " << b;
      EXPECT_EQ(Le16(c.Data, at + 4), multibeamsim::FrameIntensity(frame, b));
      EXPECT_EQ(c.Data[at + 6], multibeamsim::FrameFlag(frame, b));
    }
  }
  // Lost parts were asked for and most frames came through.
  EXPECT_GT(Sim->Stats().FrameRequests.load(), 0u);
  EXPECT_GE(double(frames.size()), 0.9 * double(last));
}
