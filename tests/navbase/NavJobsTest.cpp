// Navigation jobs in a temporary settings store: a whole job round trip,
// jobs with sections missing, the values read under their older names, unit
// positions, the recent jobs, the job.reg export and the dialogs' text
// helpers.
#include "navbase/NavJobs.h"

#include "TestSettings.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a position with a fixed time, name and height, so callers vary only the values that
// matter to them. The height -12.5 goes into both the geographic triple and GridHeight, which
// keeps the two forms of the position in step.
TNAVCoord Coord(double lat, double lon, double e, double n, int zone, char letter) {
  TNAVCoord c;
  c.Time = 46000.5;
  c.Name = "Ref";
  c.Geo = {lat, lon, -12.5};
  c.Easting = e;
  c.Northing = n;
  c.GridHeight = -12.5;
  c.Zone = zone;
  c.ZoneLetter = letter;
  return c;
}

// A job with a value other than the read default in every stored field.
TNavJobRec SampleJob() {
  TNavJobRec j;
  j.GPS = {7, 0, 1, 2, 3, 1, true, false, true, 31, 1000, 1500, 2500, 3000};
  TNavPlatformRec &p = j.Platform;
  p.PlatformType = 1;
  p.HasVessel = true;
  p.Vessel = {"Explorer", 24.5, 6.2, 2.1, 110};
  p.HaveGPS = false;
  p.AntennaOffset = {1.5, -2, 8, 0, 0, 0};
  p.CompassSource = 2;
  p.CompassOffset = {0.1, 0.2, 0.3, 1, 2, 3};
  p.Datum.IdCode = 42;
  p.Datum.Name = "Pier";
  p.Datum.Geo = {56.5, 3.25, 4};
  // Runs after Geo is filled in, because it works on the datum as it stands at this point.
  ConvertDatumPosition(p.Datum, true);
  p.NorthSelect = 1;
  p.MagneticVariation = -2.5;
  p.TrueToGridAngle = 0.75;
  p.TotalCorrection = -1.75;
  j.Vehicle = {1, 2, 3, 4, {0.5, 0.6, 0.7, 5, 6, 7}, 9, 0, 0, true};
  j.Acoustic = {1, {1, 2, -3, 4, 5, 6}, true, true, 0.1, 0.2, 0.3, 2, 7, 8, 1490, 0.5};
  TNavConfigRec &c = j.Config;
  c.ShipPos = {3, 0, false, true, 7, 300};
  c.SubPos = {9, 0, true, false, 4, 100};
  c.ShipAtt.Source = 5;
  c.SubAtt.Source = 17;
  c.ShipAco = 1;
  c.ShipAcoMode = 2;
  c.ShowSelected = false;
  // The table is set up first and then resized to three units. MaxUnits has to follow the resize:
  // a table that is read back has as many units as its MaxUnits says, so a mismatch here would
  // break the comparison in the round trip.
  InitUnitAllocation(c.UnitAllocation);
  c.UnitAllocation.Units.resize(3);
  c.UnitAllocation.MaxUnits = 3;
  c.UnitAllocation.MasterUnit = 2;
  c.UnitAllocation.Units[2].Selected = true;
  c.UnitAllocation.Units[2].PositionType = 4;
  // RefPos and CalPos differ in every coordinate, so a write or read that swapped the two would
  // show up in the comparison.
  c.UnitAllocation.Units[2].RefPos = Coord(56.1, 3.1, 506211.25, 6217236.5, 31, 'V');
  c.UnitAllocation.Units[2].CalPos = Coord(56.2, 3.2, 512405.125, 6228382.75, 31, 'V');
  j.Acoustic.AcoType = 1;
  // Copied only once AcoType has its final value, so that the acoustic section and the unit table
  // name the same type.
  c.UnitAllocation.SoftVer = j.Acoustic.AcoType;
  return j;
}

// The settings surroundings of one test; each test makes its own, so no stored value carries over.
// Member order matters: current holds a pointer to globals, so globals has to be built before it
// and destroyed after it.
struct JobStore {
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  testing_support::TempSettings settings;
  // The pointer belongs to the store and is good only while the JobStore lives.
  TRegistryCtrl *reg() { return &settings.reg; }
};

TEST(NavJobs, AJobRoundTrips) {
  JobStore s;
  const TNavJobRec job = SampleJob();
  const std::string key = NavJobKey("Survey 1");
  WriteNavJob(job, s.reg(), key);
  TNavJobRec back;
  ASSERT_TRUE(ReadNavJob(back, s.reg(), key));
  // The return value alone would not show this: ReadNavJob also succeeds when sections such as the
  // vehicle are missing, so the flag of each section is checked as well.
  EXPECT_TRUE(back.GPSRead && back.PlatformRead && back.VehicleRead && back.AcousticRead && back.NavConfigRead);
  EXPECT_EQ(back.GPS, job.GPS);
  EXPECT_EQ(back.Platform, job.Platform);
  EXPECT_EQ(back.Vehicle, job.Vehicle);
  EXPECT_EQ(back.Acoustic, job.Acoustic);
  EXPECT_EQ(back.Config, job.Config);
  // The two values stored under their current names.
  EXPECT_TRUE(s.reg()->ValueExists(key + "\\Platform", "DatumIdCode"));
  EXPECT_TRUE(s.reg()->ValueExists(key + "\\NavConfig", "ShowSelected"));
  // The unit's values are also stored as text. SampleJob sets no allocation for unit 2, so this
  // one comes from the table's setup, while "CalPos" goes with its PositionType of 4.
  EXPECT_EQ(s.reg()->ReadString(key + "\\NavConfig\\AcoUnitInfo\\Unit2", "AllocStr", ""), "Mobile Transponder");
  EXPECT_EQ(s.reg()->ReadString(key + "\\NavConfig\\AcoUnitInfo\\Unit2", "PosTypeStr", ""), "CalPos");
}

// Only one value each is stored under GPS and Platform, and nothing for the vehicle, the acoustics
// or the configuration. The job still loads, and whatever was not stored must come out as the read
// default.
TEST(NavJobs, MissingSectionsTakeTheirDefaults) {
  JobStore s;
  const std::string key = NavJobKey("Bare");
  s.reg()->WriteBool(key + "\\GPS", "LLtoEN", true);
  s.reg()->WriteInteger(key + "\\Platform", "PlatformType", 0);
  TNavJobRec job;
  ASSERT_TRUE(ReadNavJob(job, s.reg(), key));
  // Neither IsUTM nor Ellipsoid is stored here. The ellipsoid defaults to 9, and together with
  // LLtoEN that makes the read work out IsUTM as true.
  EXPECT_TRUE(job.GPS.IsUTM) << "LLtoEN with ellipsoid 9";
  EXPECT_EQ(job.Vehicle, TNavVehicleRec{});
  EXPECT_EQ(job.Acoustic.Kor100FreqIdx, 12);
  EXPECT_EQ(job.Acoustic.Kor100IDBits, 4);
  EXPECT_EQ(job.Acoustic.UseVOS, -1.0);
  EXPECT_EQ(job.Config.ShipPos.Source, 2);
  EXPECT_EQ(job.Config.SubPos.Source, 8);
  EXPECT_EQ(job.Config.ShipAtt.Source, 6);
  EXPECT_EQ(job.Config.SubAtt.Source, 18);
  EXPECT_TRUE(job.Config.ShowSelected);
  const TMN_TransponderInfoRec &t = job.Config.UnitAllocation;
  ASSERT_EQ(t.Units.size(), 16u);
  EXPECT_EQ(t.ResponderUnit, 1);
  EXPECT_EQ(t.ValidAllocations, 0x0153);
  const uint8_t allocations[16] = {1, 3, 4, 0, 0, 0, 6, 6, 6, 6, 8, 8, 8, 8, 0, 0};
  for (size_t n = 0; n < 16; ++n) {
    EXPECT_EQ(t.Units[n].Allocation, allocations[n]) << n;
    EXPECT_EQ(t.Units[n].Name, "Unit_" + std::to_string(n));
  }
  EXPECT_EQ(job.Platform.Datum.Geo.Lat, 53.0);
  EXPECT_EQ(job.Platform.Datum.Zone, 30);

  // The same record is read again with IsUTM still true from the first read, so the false below
  // shows that the read replaces the old value instead of leaving it.
  s.reg()->WriteInteger(key + "\\GPS", "Ellipsoid", 0);
  ASSERT_TRUE(ReadNavJob(job, s.reg(), key));
  EXPECT_FALSE(job.GPS.IsUTM);
  // Without "GPS" the job is not valid.
  TNavJobRec none;
  EXPECT_FALSE(ReadNavJob(none, s.reg(), NavJobKey("Absent")));
  EXPECT_FALSE(ReadNavJob(none, s.reg(), ""));
}

TEST(NavJobs, OlderNamesAndAFixedPlatform) {
  JobStore s;
  const std::string key = NavJobKey("Old");
  s.reg()->WriteBool(key + "\\GPS", "LLtoEN", false);
  // Under the older name DatumName this is a number, not a text, and it ends up in IdCode.
  s.reg()->WriteInteger(key + "\\Platform", "DatumName", 17);
  // False is stored because ShowSelected defaults to true; a read that ignored the older name
  // would leave it true.
  s.reg()->WriteBool(key + "\\NavConfig", "SnailOn", false);
  TNavJobRec job;
  ASSERT_TRUE(ReadNavJob(job, s.reg(), key));
  EXPECT_EQ(job.Platform.Datum.IdCode, 17);
  EXPECT_FALSE(job.Config.ShowSelected);

  // A fixed platform keeps the vessel of the record it is read into.
  TNavJobRec fixed = SampleJob();
  fixed.Platform.PlatformType = 0;
  WriteNavJob(fixed, s.reg(), NavJobKey("Fixed"));
  TNavJobRec into;
  into.Platform.Vessel = {"Kept", 1, 2, 3, 4};
  ASSERT_TRUE(ReadNavJob(into, s.reg(), NavJobKey("Fixed")));
  EXPECT_EQ(into.Platform.Vessel, (TShipParamRec{"Kept", 1, 2, 3, 4}));
  // The job was written with HasVessel true, so the false comes from reading a platform of type 0.
  EXPECT_FALSE(into.Platform.HasVessel);
}

// Each row stores a geographic and a grid text and reads both into a record with known starting
// values (1, 9, 7 and 'Q'), so a field the read leaves alone can be told from one it sets. In the
// second row the geographic text has two items instead of three: the latitude stays 1, yet the
// read succeeds. Its grid text has no letter, so 'Q' stays while zone 32 is taken.
TEST(NavJobs, UnitPositionTexts) {
  JobStore s;
  const std::string k = "Pos";
  struct Case {
    const char *geog, *grid;
    bool numbers;
    double lat, east;
    int zone;
    char letter;
  };
  const Case cases[] = {
      {"56.5, 3.25, 4", "500000.5, 6200000.25, 4, 31, V", true, 56.5, 500000.5, 31, 'V'},
      {"56.5, 3.25", "500000.5, 6200000.25, 4, 32", true, 1, 500000.5, 32, 'Q'}, // two items; no letter
      {"56.5, x, 4", "1, 2, 3, 4, Z", false, 1, 1, 4, 'Z'},
      {"1, 2, 3", "1, 2, 3, 4.5, Z", false, 1, 9, 7, 'Q'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.geog);
    s.reg()->WriteString(k, "RefPos_Geog", c.geog);
    s.reg()->WriteString(k, "RefPos_Grid", c.grid);
    TNAVCoord coord;
    coord.Geo.Lat = 1;
    coord.Easting = 9;
    coord.Zone = 7;
    coord.ZoneLetter = 'Q';
    EXPECT_EQ(ReadNavCoordValues(s.reg(), k, "RefPos", coord), c.numbers);
    // After a failed read the fields are not checked, so the last columns of the failing rows
    // carry no promise. Those rows fail on "x", which is no number, and on zone 4.5, which is no
    // whole number.
    if (c.numbers) {
      EXPECT_EQ(coord.Geo.Lat, c.lat);
      EXPECT_EQ(coord.Easting, c.east);
      EXPECT_EQ(coord.Zone, c.zone);
      EXPECT_EQ(coord.ZoneLetter, c.letter);
    }
  }
  // A job whose unit position is not numbers is not loaded.
  TNavJobRec job = SampleJob();
  WriteNavJob(job, s.reg(), NavJobKey("Bad"));
  // One bad text is enough to refuse the whole job, even in unit 1, which SampleJob does not
  // select.
  s.reg()->WriteString(NavJobKey("Bad") + "\\NavConfig\\AcoUnitInfo\\Unit1", "CalPos_Geog", "a, b, c");
  EXPECT_FALSE(ReadNavJob(job, s.reg(), NavJobKey("Bad")));
}

// The stored unit count is outside input (a job file carries it): the
// table holds at most one unit per unit slot.
TEST(NavJobs, StoredUnitCountIsBounded) {
  JobStore s;
  const std::string key = "Units";
  const struct {
    int32_t stored;
    size_t units;
  } cases[] = {{-1, 0}, {0, 0}, {16, 16}, {305, 305}, {306, 305}, {65535, 305}, {INT32_MAX, 305}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    s.reg()->WriteInteger(key, "SoftVer", 2);
    s.reg()->WriteInteger(key, "MaxUnits", c.stored);
    TMN_TransponderInfoRec table;
    // A count out of range is brought into range, not refused: -1 gives an empty table and 306
    // gives 305 units, and the read still returns true. No unit values are stored, so missing ones
    // do not fail it either.
    EXPECT_TRUE(ReadUnitAllocation(s.reg(), key, table));
    EXPECT_EQ(table.Units.size(), c.units);
    EXPECT_EQ(table.MaxUnits, c.units);
  }
}

TEST(NavJobs, RecentJobsRotate) {
  JobStore s;
  // Twelve jobs go into ten slots. Job1 to Job10 fill them, then Job11 replaces Job1 and Job12
  // replaces Job2, which leaves Job3 as the oldest.
  for (int i = 1; i <= 12; ++i) RememberRecentNavJob(s.reg(), "Job" + std::to_string(i), "/data/j" + std::to_string(i));
  const auto recent = ReadRecentNavJobs(s.reg());
  ASSERT_EQ(recent.size(), 10u);
  // The list comes back in slot order, not by age, so the newest job is at recent[1] while the
  // stored index reads 2.
  EXPECT_EQ(recent[0], (TRecentNavJob{"Job11", "/data/j11"}));
  EXPECT_EQ(recent[1], (TRecentNavJob{"Job12", "/data/j12"}));
  EXPECT_EQ(recent[2], (TRecentNavJob{"Job3", "/data/j3"}));
  EXPECT_EQ(s.reg()->ReadInteger("NavV4", "MostRecentJobIndex", 0), 2);
  SetCurrentNavJob(s.reg(), "Job12", "/data/j12");
  EXPECT_EQ(s.reg()->ReadString("NavV4", "CurrentJob", ""), "Job12");
  EXPECT_EQ(s.reg()->ReadString("NavV4", "CurrentPath", ""), "/data/j12");
}

TEST(NavJobs, ExportGivesJobReg) {
  JobStore s;
  QTemporaryDir dir;
  TNavJobRec job;
  job.Name = "Harbour";
  job.Path = dir.path().toStdString();
  job.GPS.LLtoEN = true;
  job.GPS.Ellipsoid = 9;
  // Only the GPS section is written from the record. The export takes its values from the settings
  // store, and the record supplies the name and the folder.
  WriteJobGPS(job.GPS, s.reg(), NavJobKey(job.Name));
  s.reg()->WriteFloat(NavJobKey(job.Name) + "\\Kor Acoustic Nav", "AcoUseVOS", 1490.0);
  std::string error;
  ASSERT_TRUE(ExportNavJob(s.reg(), job, error)) << error;
  QFile file(dir.filePath("Harbour/job.reg"));
  // Opened without the text flag, so the line ends are compared exactly as they were written.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string text = file.readAll().toStdString();
  // Booleans are exported as one byte, integers as hexadecimal dwords (the timeouts of 2000 become
  // 7D0) and floats as the eight bytes of a double, lowest first: 1490.0 is 0x4097480000000000.
  // IsUTM is 00 despite LLtoEN and ellipsoid 9, because writing stores the record's flag and only
  // reading works it out.
  const std::string golden =
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\GPS]\r\n"
      "\"LLtoEN\"=hex:01\r\n"
      "\"Ellipsoid\"=dword:00000009\r\n"
      "\"LatLonMsg\"=dword:00000000\r\n"
      "\"CogSogMsg\"=dword:00000000\r\n"
      "\"HeadingMsg\"=dword:00000000\r\n"
      "\"SetTimeMsg\"=dword:00000000\r\n"
      "\"IsUTM\"=hex:00\r\n"
      "\"ForceUTMZone\"=hex:00\r\n"
      "\"Forced_UTMZone\"=dword:00000000\r\n"
      "\"LatLonTMO\"=dword:000007D0\r\n"
      "\"COGTMO\"=dword:000007D0\r\n"
      "\"SOGTMO\"=dword:000007D0\r\n"
      "\"HeadingTMO\"=dword:000007D0\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\NavV4\\NavJobs\\Harbour\\Kor Acoustic Nav]\r\n"
      "\"AcoUseVOS\"=hex:00,00,00,00,00,48,97,40\r\n";
  EXPECT_EQ(text, golden);

  // Names become keys and folders.
  for (const std::string &bad : {std::string("a\\b"), std::string("a/b"), std::string(".."), std::string("x..y"),
                                  std::string(""), std::string("   "), std::string("."), std::string(256, 'n')}) {
    job.Name = bad;
    EXPECT_FALSE(ExportNavJob(s.reg(), job, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // An empty text means the name is accepted. A single leading dot is allowed, while two dots in a
  // row are refused even inside a name, and the length limit lies exactly between 255 and 256
  // bytes.
  EXPECT_TRUE(NavJobNameFault("Survey 2").empty());
  EXPECT_TRUE(NavJobNameFault(".hidden").empty());
  EXPECT_TRUE(NavJobNameFault(std::string(255, 'n')).empty());
  EXPECT_EQ(NavJobNameFault(std::string(256, 'n')),
            "A job name can be at most 255 bytes long (a folder is made under it)");
}

TEST(NavJobs, TextHelpers) {
  // Starts as true so that the first call has to clear it.
  bool error = true;
  EXPECT_EQ(NavStrToFloat("", error), 0);
  EXPECT_FALSE(error);
  EXPECT_EQ(NavStrToFloat("12.5", error), 12.5);
  EXPECT_EQ(NavStrToFloat("1,5", error), 0);
  EXPECT_TRUE(error);
  // Unlike NavStrToFloat, which takes an empty text as a plain 0, the integer form reports it as
  // an error.
  EXPECT_EQ(NavStrToInt("", error), 0);
  EXPECT_TRUE(error);
  EXPECT_EQ(NavStrToInt("42", error), 42);
  EXPECT_FALSE(error);
  // Text that is not a number gives a fixed "0.0", whatever precision the format asks for.
  EXPECT_EQ(NavFormatFloat("%1.2f", "abc"), "0.0");
  EXPECT_EQ(NavFormatFloat("%1.2f", "3.14159"), "3.14");
  EXPECT_EQ(NavFormatFloat("%8.3f", "-2.5"), "  -2.500");
  // A bare %f gives two decimals here, not the six that printf would give.
  EXPECT_EQ(NavFormatFloat("%f", "2"), "2.00");
  EXPECT_EQ(NavFormatInt("%d", ""), "0");
  EXPECT_EQ(NavFormatInt("%4d", "17"), "  17");
}

} // namespace
