// The parameter records and their encodings, and the node's parameter
// rules: scan limits, direction and modes, range and units, frequencies,
// per-channel values, whole records and the settings.
#include "SonarFixtures.h"

#include "core/binding/Prop.h"

#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::Hex;
using testing_support::ToHex;
using testing_support::TraceRecorder;

TEST(SonarParamRecord, FieldsAtTheirOffsets) {
  TSonarParamRec r;
  r.SetHeadControls(0x1234);
  r.SetHeadType(17);
  r.SetTxFreqWord(0, 0x04030201);
  r.SetTxFreqWord(1, 0x08070605);
  r.SetRxFreqWord(0, 0x0C0B0A09);
  r.SetRxFreqWord(1, 0x100F0E0D);
  r.SetTxPulse(0x1413);
  r.SetRangeWord(MakeRangeWord(1, 300));
  r.SetLeftLimit(0x1817);
  r.SetRightLimit(0x1A19);
  r.Bytes[sonarparam::SelAdSpan] = 0x1B;
  r.SetStepSize(0x24);
  r.SetAdInterval(0x2625);
  r.SetBins(0x2827);
  r.SetLockoutTime(0x2C2B);
  r.SetTilt(0x2E2D);
  r.SetConfigFlag(1);
  r.SetHeadControls2(0x30);
  for (int ch = 0; ch < 2; ++ch) {
    r.SetAdSpan(ch, uint8_t(0x33 + ch));
    r.SetAdLow(ch, uint8_t(0x35 + ch));
    r.SetGain(ch, uint8_t(0x37 + ch));
    r.SetProfilerValue(ch, uint8_t(0x39 + ch));
    r.SetSlope(ch, uint16_t(0x3C3B + 0x202 * ch));
    r.SetReserved63(ch, uint16_t(0x403F + 0x202 * ch));
  }
  EXPECT_EQ(ToHex(std::vector<uint8_t>(r.Bytes.begin(), r.Bytes.end())),
            ToHex(Hex("34 12 11 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 13 14 2C 41 17 18 19 1A 1B 00"
                      " 00 00 00 00 00 00 00 24 25 26 27 28 00 00 2B 2C 2D 2E 01 30 00 00 33 34 35 36 37 38 39 3A"
                      " 3B 3C 3D 3E 3F 40 41 42")));
  EXPECT_EQ(r.Channel(), 0);
  r.SetHeadControls(0x0080);
  EXPECT_EQ(r.Channel(), 1);
  const TSonarGainRec g = r.GainSection();
  EXPECT_EQ(g.AdLow(1), 0x36);
  EXPECT_EQ(g.Slope(1), 0x3E3D);

  TTalmiraParamRec t;
  t.SetSpeedOfSound10(15000);
  t.SetSonarId(0x4321);
  t.SetBfMode(33);
  t.SetBeams(512);
  t.SetByte(talmiraparam::AcoZoomActive, 1);
  t.SetByte(talmiraparam::Cfg50Two, 1);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(t.Bytes.begin(), t.Bytes.end())),
            ToHex(Hex("98 3A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 21 43 00 00 21 00 01"
                      " 00 02 00 00 00 01")));
}

TEST(SonarParamRecord, Encodings) {
  // Range-list decimetres as tenths of a unit, and back.
  const struct {
    int units;
    int32_t dm;
    uint32_t tenths;
    int32_t back;
  } ranges[] = {
      {0, 100, 100, 100}, {1, 100, 300, 100}, {1, 200, 600, 200}, {1, 500, 1500, 500},   {2, 100, 50, 100},
      {2, 200, 100, 200}, {2, 500, 250, 500}, {3, 500, 500, 500}, {1, 6000, 16383, 5461}}; // 600 m in feet would not
                                                                                           // fit 14 bits: held at the
                                                                                           // top
  for (const auto &c : ranges) {
    EXPECT_EQ(RangeDmToTenths(c.units, c.dm), c.tenths) << c.units << " " << c.dm;
    EXPECT_EQ(RangeTenthsToDm(c.units, c.tenths), c.back) << c.units << " " << c.dm;
  }
  EXPECT_EQ(MakeRangeWord(1, 300), 0x412C);
  EXPECT_EQ(GainPercentToByte(50), 105);
  EXPECT_EQ(GainPercentToByte(100), 210);
  EXPECT_EQ(GainPercentToByte(75), 157);
  EXPECT_EQ(GainByteToPercent(105), 50);
  EXPECT_EQ(GainByteToPercent(157), 75);
  EXPECT_EQ(DynRangeToSpan(80), 149); // held to 47 dB
  EXPECT_EQ(DynRangeToSpan(5), 28);   // held to 9 dB
  EXPECT_EQ(SensitivityToLow(80), 255);
  EXPECT_EQ(AdToDecibels(149), 47);
  EXPECT_EQ(LockoutTimeOf(750, 1500), 1000);
  // 50 m at 1000 m/s is 100,000 us: held to the record's 16 bits.
  EXPECT_EQ(LockoutTimeOf(50000, 1000), 65535);
}

// --- The node's rules ---

TEST(SonarNodeParams, LimitsFromWidthAndDirection) {
  Rig<> rig;
  rig.node->SetActive(true);
  TConSonar &n = *rig.node;
  // Full circle: continuous, limits centre - 3199 .. centre + 3199.
  n.ScanDirProp()->SetValue(90);
  n.ScanWidthProp()->SetValue(360);
  EXPECT_TRUE(n.Params().HeadControls() & 0x0002);
  EXPECT_EQ(n.Params().LeftLimit(), 4800 - 3199);
  EXPECT_EQ(n.Params().RightLimit(), (4800 + 3199) % 6400);
  n.ScanWidthProp()->SetValue(90);
  EXPECT_FALSE(n.Params().HeadControls() & 0x0002);
  EXPECT_EQ(n.Params().LeftLimit(), 4800 - 800);
  EXPECT_EQ(n.Params().RightLimit(), 4800 + 800);

  // Aligned to whole steps: 10 degrees (177 units) at step 16 spans 176;
  // 2 degrees (35 units) at step 100 spans one step.
  // The step comes from the resolution's entry of the step table.
  auto step = [&n](uint16_t s) {
    TConBasicSonar::TResolutionTables t = n.Tables();
    t.Steps[size_t(n.GetResolution())] = s;
    n.SetTables(t);
    n.RecalcRangeParams();
    ASSERT_EQ(n.Params().StepSize(), s);
  };
  step(16);
  n.SetAlignToSteps(true);
  n.ScanDirProp()->SetValue(0);
  n.ScanWidthProp()->SetValue(10);
  EXPECT_EQ(n.Params().RightLimit() - n.Params().LeftLimit(), 176);
  step(100);
  n.ScanWidthProp()->SetValue(2);
  EXPECT_EQ(n.Params().RightLimit() - n.Params().LeftLimit(), 100);
  n.SetAlignToSteps(false);

  // A plot's target sector 1000..2000: width 56, direction 264.
  step(16);
  n.SetTargetSector(0, 0, true, 2000, 1000);
  EXPECT_EQ(n.GetScanWidth(), 56);
  EXPECT_EQ(n.GetScanDir(), 264);
  EXPECT_EQ(n.Params().LeftLimit(), 996);
  EXPECT_EQ(n.Params().RightLimit(), 1990);
}

TEST(SonarNodeParams, ScanModesKeepTheSectorInTheirHalfPlane) {
  Rig<> rig;
  rig.node->SetActive(true);
  TConSonar &n = *rig.node;
  n.SetScanMode(0);
  EXPECT_EQ(n.GetScanDir(), 90);
  EXPECT_EQ(n.GetScanWidth(), 180);
  n.ScanWidthProp()->SetValue(360); // held to a half circle in this mode
  EXPECT_EQ(n.GetScanWidth(), 180);
  n.ScanWidthProp()->SetValue(120);
  // Directions outside 60..120 are pulled to the nearer end.
  const struct { int32_t asked, got; } dirs[] = {{100, 100}, {150, 120}, {300, 60}, {-250, 110}, {450, 90}};
  for (const auto &d : dirs) {
    n.ScanDirProp()->SetValue(d.asked);
    EXPECT_EQ(n.GetScanDir(), d.got) << d.asked;
  }
  n.SetScanMode(4);
  EXPECT_EQ(n.GetScanDir(), 0);
  EXPECT_EQ(n.GetScanWidth(), 360);
  int handedOver = 0;
  n.OnParams = [&handedOver](TConHead *, TNodes) { ++handedOver; };
  n.SetScanMode(4); // nothing to change: nothing handed over
  EXPECT_EQ(handedOver, 0);
}

TEST(SonarNodeParams, RangeListUnitsAndMatching) {
  Rig<> rig;
  rig.settings.reg.WriteString("Sonar", "RangesDM", "100,200,500");
  rig.settings.reg.WriteInteger("Sonar", "RangeIdx", 0);
  rig.node->SetActive(true);
  TConSonar &n = *rig.node;
  int unitChanges = 0;
  n.OnUnitChange = [&](TConHead *, TNodes) { ++unitChanges; };
  const struct {
    int units;
    uint32_t tenths[3];
  } table[] = {{1, {300, 600, 1500}}, {2, {50, 100, 250}}, {0, {100, 200, 500}}};
  for (const auto &row : table) {
    n.SetRangeUnits(row.units);
    for (int i = 0; i < 3; ++i) {
      n.RangeIdxProp()->SetValue(i);
      EXPECT_EQ(n.RangeScale(), row.tenths[i]) << row.units << " " << i;
      EXPECT_EQ(n.Params().RangeWord(), MakeRangeWord(row.units, row.tenths[i]));
      EXPECT_EQ(n.RangeIdxProp()->GetDisplayValue(), int32_t(row.tenths[i]));
    }
  }
  EXPECT_EQ(unitChanges, 3);
  n.RangeIdxProp()->SetValue(7);
  EXPECT_EQ(n.GetRangeIdx(), 2); // held to the list

  // A record of 149 decimetres matches 100 (49 against 51), one of 151
  // matches 200; a record in feet while the node shows metres still finds
  // its own range.
  const struct {
    uint16_t word;
    int32_t idx;
    int units;
  } records[] = {{149, 0, 0}, {151, 1, 0}, {MakeRangeWord(1, 1500), 2, 1}, {MakeRangeWord(0, 200), 1, 0}};
  for (const auto &r : records) {
    TSonarParamRec rec = n.Params();
    rec.SetRangeWord(r.word);
    n.ApplyParams(rec);
    EXPECT_EQ(n.GetRangeIdx(), r.idx) << r.word;
    EXPECT_EQ(n.RangeUnits(), r.units) << r.word;
  }
}

TEST(SonarNodeParams, BinsAndSampleIntervalFromTheRange) {
  Rig<> rig;
  rig.BringUp();
  TConSonar &n = *rig.node;
  // 10 m at 1500 m/s: 20833 counts of 640 ns; 50 bins a metre asks 500
  // bins, interval 42, which gives 496.
  EXPECT_EQ(n.Params().AdInterval(), 42);
  EXPECT_EQ(n.Params().Bins(), 496);
  EXPECT_EQ(n.BinsProp()->GetValue(), 496);
  // The speed of sound changes the counts: 10 m at 1000 m/s is 31250.
  rig.globals.SetVOS(1000);
  EXPECT_EQ(n.Params().AdInterval(), 62); // 62.5 rounds to even
  EXPECT_EQ(n.Params().Bins(), 504);
  rig.globals.SetVOS(1500);
  // Locked to the screen: the plot's bins, held to 1500 after MaxBins.
  TConBasicSonar::TResolutionTables tables = n.Tables();
  tables.MaxBins = 4000;
  n.SetTables(tables);
  n.SetPlotBins(2000);
  EXPECT_EQ(n.PlotBins, 1500);
  n.SetScreenLock(true);
  EXPECT_EQ(n.Params().AdInterval(), 14);
  EXPECT_EQ(n.Params().Bins(), 1488);
  // A fixed interval for the resolution wins over the bins.
  n.SetScreenLock(false);
  tables.AdInterval[1] = 100;
  n.SetTables(tables);
  n.RecalcRangeParams();
  EXPECT_EQ(n.Params().AdInterval(), 100);
  EXPECT_EQ(n.Params().Bins(), 208);
}

TEST(SonarNodeParams, AdLowSpanGainAndHeadControls) {
  Rig<> rig;
  rig.BringUp();
  TConSonar &n = *rig.node;
  n.DynRange0Prop()->SetValue(80);
  EXPECT_EQ(n.AdSpan(0), 149);
  n.DynRange0Prop()->SetValue(5);
  EXPECT_EQ(n.AdSpan(0), 28);
  n.SetAdLowSpan(200, 149, 0);
  EXPECT_EQ(n.AdLow(0), 200);
  EXPECT_EQ(n.AdSpan(0), 55);
  EXPECT_EQ(n.Sensitivity0Prop()->GetValue(), 63);
  n.AdLowProp()->SetValue(255); // at most 250
  EXPECT_EQ(n.AdLow(0), 250);
  // The selected-channel properties follow bit 7.
  n.FrequencyProp()->SetValue(true);
  EXPECT_EQ(n.AdLowProp()->GetValue(), 30);
  n.GainProp()->SetValue(100);
  EXPECT_EQ(n.Params().Gain(1), 210);
  EXPECT_EQ(n.Gain0Prop()->GetValue(), 50);

  // Interleaved channels and ping-pong are never set together: bit 6 wins.
  n.HeadControlsProp()->SetWord(0x2301 | 0x0040 | 0x0800);
  EXPECT_EQ(n.Params().HeadControls() & 0x0840, 0x0040);
  EXPECT_EQ(n.HeadControlsProp()->Bits(), THdControlBitsProp::TCtrlFlags::fromInt(n.Params().HeadControls()));
  // A single-channel head never selects channel 2.
  n.FrequencyProp()->SetValue(false);
  n.SingleFrequency = true;
  n.SetChannel(true);
  EXPECT_FALSE(n.Params().HeadControls() & 0x0080);
  n.SingleFrequency = false;
  n.SetChannel(true);
  EXPECT_TRUE(n.Params().HeadControls() & 0x0080);
}

TEST(SonarNodeParams, LockoutTiltSlopeAndResolution) {
  Rig<> rig;
  rig.BringUp();
  TConSonar &n = *rig.node;
  n.LockoutProp()->SetValue(750);
  EXPECT_EQ(n.Params().LockoutTime(), 1000);
  n.LockoutProp()->SetValue(90000); // at most 50 m
  EXPECT_EQ(n.GetLockout(0), 50000);
  rig.globals.SetVOS(1000);
  n.LockoutProp()->SetValue(49999);
  n.LockoutProp()->SetValue(50000);
  EXPECT_EQ(n.Params().LockoutTime(), 65535);
  n.TiltAngleProp()->SetValue(45);
  EXPECT_EQ(n.GetTiltAngle(), 90);
  EXPECT_EQ(n.Params().Tilt(), 1600);
  n.TiltAngleProp()->SetValue(300);
  EXPECT_EQ(n.Params().Tilt(), 4800);
  n.Slope1Prop()->SetValue(999);
  EXPECT_EQ(n.Params().Slope(1), 250);
  n.ResolutionProp()->SetValue(9);
  EXPECT_EQ(n.GetResolution(), 3);
  EXPECT_EQ(n.ResolutionProp()->GetText(), "Ult");
  EXPECT_EQ(n.Params().StepSize(), 4);
}

TEST(SonarNodeParams, FrequenciesAndCaptions) {
  Rig<> rig;
  rig.settings.reg.WriteString("Sonar", "FrequencyStr", "Low,High");
  rig.BringUp();
  TConSonar &n = *rig.node;
  EXPECT_EQ(n.FrequencyProp()->GetText(), "Low");
  n.FrequencyProp()->SetValue(true);
  EXPECT_EQ(n.FrequencyProp()->GetText(), "High");
  n.SetFrequencyStr(1, "");
  EXPECT_EQ(n.FrequencyProp()->GetText(), "325kHz");
  n.SetFrequencyStr(256, ""); // channel taken modulo 256
  EXPECT_EQ(n.FrequencyProp()->GetText(), "325kHz");
  n.FrequencyProp()->SetValue(false);
  EXPECT_EQ(n.FrequencyProp()->GetText(), "675kHz");

  // Frequency offsets act on analogue boards only. Base 200 kHz: -1000
  // gives -190 (transmit 10 kHz, receive 200 - 190 + 455 kHz).
  n.FreqDevProp()->SetValue(-1000);
  EXPECT_EQ(n.GetFreqDev(0), 0);
  n.IsV4SonarBoard = true;
  StoreLE<uint16_t>(MutableByteSpan(n.BBUserRec), kMsgHdrLen + 88, 200);
  StoreLE<uint16_t>(MutableByteSpan(n.BBUserRec), kMsgHdrLen + 92, 200);
  n.FreqDevProp()->SetValue(-1000);
  EXPECT_EQ(n.GetFreqDev(0), -190);
  EXPECT_EQ(n.Params().TxFreqWord(0), FreqToDdsWord(10000, 1));
  EXPECT_EQ(n.Params().RxFreqWord(0), FreqToDdsWord(465000, 1));
  EXPECT_EQ(n.FrequencyProp()->GetText(), "10kHz");
}

TEST(SonarNodeParams, MultibeamRecordFromAPeerChangesOnlyTheRecord) {
  Rig<> rig;
  rig.BringUp();
  TConSonar &n = *rig.node;
  const int32_t width = n.GetScanWidth(), dir = n.GetScanDir(), range = n.GetRangeIdx();
  TSonarParamRec rec = n.Params();
  rec.SetHeadType(24);
  rec.SetLeftLimit(2400);
  rec.SetRightLimit(3400); // span 1001
  rec.SetRangeWord(500);
  n.ApplyParams(rec);
  EXPECT_EQ(n.Params(), rec);
  EXPECT_EQ(n.GetScanWidth(), width);
  EXPECT_EQ(n.GetScanDir(), dir);
  EXPECT_EQ(n.GetRangeIdx(), range);
}

TEST(SonarNodeSettings, LoadSaveAndTheOlderGainLayout) {
  Rig<> rig;
  rig.settings.reg.WriteString("Sonar", "FreqDev", "3,-4");
  rig.settings.reg.WriteFloat("Sonar", "Rotation", 12.5);
  rig.settings.reg.WriteString("Sonar", "RangesDM", "50,x,200");
  rig.settings.reg.WriteBool("Sonar", "FastScan", true);
  rig.node->SetActive(true);
  TConSonar &n = *rig.node;
  EXPECT_TRUE(n.SettingsLoaded());
  EXPECT_EQ(n.Node(), kSonar);
  EXPECT_EQ(n.Priority(), 1);
  EXPECT_EQ(n.NodeName(), "Test sonar");
  EXPECT_EQ(n.Ranges(), (std::vector<int32_t>{50, 10, 200}));
  EXPECT_EQ(n.GetFreqDev(1), -4);
  EXPECT_EQ(n.Rotation(), 12.5f);
  EXPECT_EQ(n.Params().HeadControls2(), 0x10);
  EXPECT_EQ(n.ChannelGain(0), 50);
  EXPECT_EQ(n.Tables().SurvSonSteps, (std::array<uint16_t, 4>{16, 8, 4, 2}));

  n.LockoutProp()->SetValue(1234);
  n.GainProp()->SetValue(33);
  n.SetFrequencyStr(0, "A");
  n.SaveSettings();
  TConSonar again;
  again.SetRegCtrl(&rig.settings.reg);
  again.SetKey("Sonar");
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.Params(), n.Params());
  EXPECT_EQ(again.GetLockout(0), 1234);
  EXPECT_EQ(again.ChannelGain(0), 33);
  EXPECT_EQ(again.GetFrequencyStr(0), "A");
  EXPECT_EQ(again.Rotation(), 12.5f);

  // A 2-byte "Gain" is the older layout: the gains come from the selected
  // copies of the record.
  TSonarParamRec old = StoredRecord();
  old.Bytes[sonarparam::SelAdSpan] = 77;
  old.Bytes[sonarparam::SelAdLow] = 11;
  old.Bytes[sonarparam::SelGain] = 42;
  old.Bytes[sonarparam::SelGain + 1] = 84;
  StoreLE<uint16_t>(old.Span(), sonarparam::SelSlopes, 99);
  rig.settings.reg.WriteBinary("Old", "Params", old.Bytes.data(), 51);
  const uint8_t two[2] = {1, 2};
  rig.settings.reg.WriteBinary("Old", "Gain", two, 2);
  TConSonar older;
  older.SetRegCtrl(&rig.settings.reg);
  older.SetKey("Old");
  ASSERT_TRUE(older.LoadSettings());
  EXPECT_EQ(older.AdSpan(1), 77);
  EXPECT_EQ(older.AdLow(0), 11);
  EXPECT_EQ(older.Params().Gain(0), 42);
  EXPECT_EQ(older.Params().Gain(1), 84);
  EXPECT_EQ(older.Params().Slope(0), 99);
  EXPECT_EQ(older.ChannelGain(1), 40);
}

TEST(SonarNodeSettings, DefaultRecordsAndAMissingHeadType) {
  Rig<> rig(false);
  rig.node->SetActive(true); // nothing stored: the sonar's default record
  EXPECT_EQ(rig.node->Params().HeadType(), 2);
  EXPECT_EQ(rig.node->Params().HeadControls(), 0x2303);

  // The record as installed, from the default table.
  TConSonar fresh;
  ASSERT_TRUE(fresh.CheckParamsValid());
  EXPECT_EQ(ToHex(std::vector<uint8_t>(fresh.Params().Bytes.begin(), fresh.Params().Bytes.end())),
            ToHex(Hex("03 23 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 28 00 3C 00 00 00 FF 18 32 00 64"
                      " 64 64 00 64 00 19 10 6B 00 77 00 E8 03 F4 01 40 06 00 00 00 00 32 32 00 00 64 64 00 00 64 00"
                      " 64 00 00 00 00 00")));
  // The sidescan's differs in its head controls, type and lockout time, and
  // its limits are always the two sides.
  TConSidescan side;
  ASSERT_TRUE(side.CheckParamsValid());
  EXPECT_EQ(side.Params().HeadControls(), 0x2901);
  EXPECT_EQ(side.Params().HeadType(), 3);
  EXPECT_EQ(side.Params().LockoutTime(), 2000);
  EXPECT_EQ(side.Params().LeftLimit(), 1600);
  EXPECT_EQ(side.Params().RightLimit(), 4800);

  // The base refuses a record without a head type, with a line, never an
  // assertion.
  TraceRecorder traces;
  fresh.ApplyParams(TSonarParamRec());
  EXPECT_FALSE(fresh.TConBasicSonar::CheckParamsValid());
  EXPECT_TRUE(traces.Contains("TConSonar CheckParamsValid HeadType is Nul"));
}
