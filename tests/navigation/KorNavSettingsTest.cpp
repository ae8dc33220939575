// The navigation window's settings: defaults from an empty store, a save
// read back whole, the values that must be written in both states, and the
// unit colours repeated over the transponder slots.
#include "navigation/window/KorNavSettings.h"

#include "TestSettings.h"

#include <gtest/gtest.h>

namespace {

// Drives TKorNavSettings through Load and Save against a temporary store that each test makes for
// itself, so no values carry over between tests. Window values and head values live under two
// separate keys, and both calls take the window key first and then the head key. The round-trip
// tests save one object and load into a fresh one, so a field that either side misses shows up as
// a difference. The last test also checks the static mapping from a colour's index to the unit
// slots it paints.
constexpr const char *kSettingsWindow = "Apps\\Sonar\\Nav";
constexpr const char *kSettingsHead = "Heads\\KorNav 90";

TEST(KorNavSettings, AnEmptyStoreGivesTheDefaults) {
  testing_support::TempSettings s;
  TKorNavSettings loaded;
  loaded.Det1Thr = 9; // overwritten by the default
  loaded.Load(s.reg, kSettingsWindow, kSettingsHead);
  // Equality alone would still pass if a default were changed by mistake, as both sides would
  // change together; the literal values below pin the defaults themselves.
  EXPECT_TRUE(loaded == TKorNavSettings());
  EXPECT_DOUBLE_EQ(loaded.Det1Thr, 0.245);
  EXPECT_TRUE(loaded.AutoRangeOn);
  EXPECT_EQ(loaded.SelectedUnitID, -1);
  EXPECT_EQ(loaded.AutoCentreChartIdx, 1);
  EXPECT_EQ(loaded.ScalePosition, 2);
  EXPECT_EQ(loaded.PPIBackgroundColour, 0xFF000000u);
  EXPECT_EQ(loaded.TargetZones, (std::array<int32_t, 9>{0, 10, 30, 50, 70, 100, 200, 500, 1000}));
  // Colours of R0, T1, T8, T9, T16, B301, INS (marker, trail).
  const std::array<std::tuple<int, uint32_t, uint32_t>, 7> colours{{{0, 0x0000FF, 0xCBC0FF},
                                                                    {1, 0xFF0000, 0xE6D8AD},
                                                                    {8, 0x0000FF, 0xCBC0FF},
                                                                    {9, 0xFF0000, 0xE6D8AD},
                                                                    {16, 0x0000FF, 0xCBC0FF},
                                                                    {17, 0x0000FF, 0xCBC0FF},
                                                                    {20, 0x008000, 0x90EE90}}};
  for (auto [index, marker, trail] : colours) {
    EXPECT_EQ(loaded.SubMarkerColour[size_t(index)], marker) << TKorNavSettings::ColourNames[index];
    EXPECT_EQ(loaded.SubTrailMarkerColour[size_t(index)], trail) << TKorNavSettings::ColourNames[index];
  }
}

TEST(KorNavSettings, SavedValuesComeBackWithTheirTypes) {
  testing_support::TempSettings s;
  TKorNavSettings saved;
  saved.ShowHints = false;
  // The negative coordinate shows that the sign survives the store.
  saved.PopupPosns[3] = {120, -40};
  saved.Det1Thr = 0.5;
  saved.SelectedUnitID = 7;
  saved.GridColour = 0x123456;
  saved.CoordinateSystem = 3;
  // 0x85 is binary 1000 0101; without its top bit it reads back as 0x05, which is why the expected
  // copy below differs from what was saved in this one field.
  saved.CurrentMarkerShape = 0x85; // only seven bits are kept
  saved.SubMarkerColour[16] = 0xABCDEF;
  saved.SubMarkerName[18] = "Beacon two";
  saved.ShipMarkerName = "Survey";
  saved.TargetZones = {5, 15, 25, 35, 45, 55, 65, 75, 85};
  saved.SonarResponderNode = 85;
  saved.CentreE = 512345.25;
  saved.ChartPath = "/data/charts/";
  saved.Save(s.reg, kSettingsWindow, kSettingsHead);

  TKorNavSettings loaded;
  loaded.Load(s.reg, kSettingsWindow, kSettingsHead);
  TKorNavSettings expected = saved;
  expected.CurrentMarkerShape = 0x05;
  EXPECT_TRUE(loaded == expected);
  // Stored as the store's types: a Boolean is one binary byte, a float
  // eight, a colour a four-byte binary integer.
  EXPECT_EQ(s.reg.GetBinarySize(kSettingsWindow, "ShowHints"), 1u);
  EXPECT_EQ(s.reg.GetBinarySize(kSettingsWindow, "Det1Thr"), 8u);
  EXPECT_EQ(s.reg.GetBinarySize(kSettingsWindow, "GridColour"), 4u);
  // The nine zones are kept as one comma-separated text under the head's key, not as nine values.
  EXPECT_EQ(s.reg.ReadString(kSettingsHead, "TargetZonesM", ""), "5,15,25,35,45,55,65,75,85");
  // Values the window never writes.
  EXPECT_FALSE(s.reg.ValueExists(kSettingsHead, "SonarSnapShotColour"));
  EXPECT_FALSE(s.reg.ValueExists(kSettingsHead, "RangesDM"));
}

TEST(KorNavSettings, DebugLoggingAndTheResponderHeadAreWrittenInBothStates) {
  testing_support::TempSettings s;
  TKorNavSettings on;
  on.USBLDbgLog = true;
  on.SonarResponderHeadNode = 85;
  on.Save(s.reg, kSettingsWindow, kSettingsHead);
  TKorNavSettings off;
  // Saved over the first save in the same store: if Save skipped a false or zero value, the
  // earlier true and 85 would still be there to load.
  off.Save(s.reg, kSettingsWindow, kSettingsHead);
  TKorNavSettings loaded;
  loaded.Load(s.reg, kSettingsWindow, kSettingsHead);
  EXPECT_FALSE(loaded.USBLDbgLog);
  EXPECT_EQ(loaded.SonarResponderHeadNode, 0);
  EXPECT_TRUE(s.reg.ValueExists(kSettingsWindow, "SonarResponderHeadNode"));
}

TEST(KorNavSettings, ShortTargetZoneListsKeepTheRestAndTColoursRepeatTo272) {
  testing_support::TempSettings s;
  // The first two entries replace 0 and 10; the unreadable third leaves 30 in place, and the six
  // absent ones keep their defaults too.
  s.reg.WriteString(kSettingsHead, "TargetZonesM", "1,2,x");
  TKorNavSettings loaded;
  loaded.Load(s.reg, kSettingsHead, kSettingsHead);
  EXPECT_EQ(loaded.TargetZones, (std::array<int32_t, 9>{1, 2, 30, 50, 70, 100, 200, 500, 1000}));

  const std::vector<int> t16 = TKorNavSettings::UnitColourSlots(16);
  // Stops the test here on a wrong size, since front and back of an empty vector are undefined.
  // Seventeen slots from 16 to 272 fit a step of 16: 16 + 16 * 16 = 272.
  ASSERT_EQ(t16.size(), 17u);
  EXPECT_EQ(t16.front(), 16);
  EXPECT_EQ(t16.back(), 272);
  for (int i = 0; i < TKorNavSettings::kColourNames; ++i)
    for (int slot : TKorNavSettings::UnitColourSlots(i)) EXPECT_NE(slot, 273);
  EXPECT_EQ(TKorNavSettings::UnitColourSlots(0), std::vector<int>{0});
  // Past the T colours an index has a single slot, here 284 higher: 18 gives 302 and 20 gives 304.
  EXPECT_EQ(TKorNavSettings::UnitColourSlots(18), std::vector<int>{302});
  EXPECT_EQ(TKorNavSettings::UnitColourSlots(20), std::vector<int>{304});
}

} // namespace
