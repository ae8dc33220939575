// The world file's reader and rows: letter case, cut values, the common
// fields turned into renderer axes, the error texts of bad rows and the
// words that name a mobile's parts.

#include "video/world/WorldIni.h"
#include "video/world/WorldRow.h"

#include <gtest/gtest.h>

namespace {

// Parses the text into a reader returned by value. Callers may pass a temporary string, as the
// first test does by joining pieces, and it is gone before the first lookup, so the reader must
// keep its own copies.
TWorldIni Ini(std::string_view text) {
  TWorldIni ini;
  ini.LoadText(text);
  return ini;
}

// The text mixes CRLF with LF line ends and opens the same section twice in different case, so one
// reader has to cope with both at once.
TEST(WorldIni, NamesIgnoreCaseFirstKeyHoldsAndLongValuesAreCut) {
  const std::string longValue(3000, 'v');
  const TWorldIni ini = Ini("; comment\r\n[Model]\r\nMediaFilePath = media/ \r\nkey=first\nKEY=second\n"
                            "long=" +
                            longValue + "\n[model]\nlater=1\nno equals sign\n");
  // Blanks around the equals sign and at the line's end are dropped: " media/ " reads as "media/".
  EXPECT_EQ(ini.ReadString("MODEL", "mediafilepath", ""), "media/");
  EXPECT_EQ(ini.ReadString("model", "Key", ""), "first");
  // The 3000 characters are shortened to the limit and the row is kept; the equality holds only
  // while kMaxValue is no more than 3000.
  EXPECT_EQ(ini.ReadString("MODEL", "LONG", "").size(), TWorldIni::kMaxValue);
  EXPECT_EQ(ini.ReadString("MODEL", "LATER", ""), "1");
  EXPECT_EQ(ini.ReadString("MODEL", "absent", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nowhere", "key", "d"), "d");
  // Both spellings of the section give one list in file order. A key keeps the spelling it first
  // had, its repeat KEY adds nothing, and the line without an equals sign yields no key.
  EXPECT_EQ(ini.KeyNames("model"), (std::vector<std::string>{"MediaFilePath", "key", "long", "later"}));
}

// Position, direction and up swap their second and third numbers, so 10,20,-5 becomes 10,-5,20.
// Scale keeps the file's order, which the unequal 1,2,3 would reveal. Quotes hold the two-word
// name together and are not part of it.
TEST(WorldRow, CommonFieldsTurnIntoRendererAxes) {
  const TWorldRow row("S", "K", R"(sub.x , 0, 1,2,3, 10,20,-5, 0,1,0, 0,0,1, "Front Camera")");
  const TComponentRow r = ReadComponentRow(row);
  EXPECT_EQ(r.ModelFile, "sub.x");
  EXPECT_EQ(r.Scale, (TVec3f{1, 2, 3}));
  EXPECT_EQ(r.Position, (TVec3f{10, -5, 20}));
  EXPECT_EQ(r.Direction, (TVec3f{0, 0, 1}));
  EXPECT_EQ(r.Up, (TVec3f{0, 1, 0}));
  EXPECT_EQ(r.Name, "Front Camera");
}

TEST(WorldRow, BadRowsRaiseTheirTexts) {
  const TWorldIni ini = Ini("[ROV1]\nshort=a.x,0,1,1,1\nword=a.x,0,1,one,1,0,0,0,0,0,1,0,1,0,n\n"
                            "CAMERA1=,0,1,1,1,0,0,0,0,1,0,0,0,1,Front Cam,60,3\n");
  // Takes a row through the stages a part's reader uses: common fields, field count, then a number
  // after the name. Each stage reports the same text, so the result tells which row is bad but not
  // which stage refused it.
  const auto text = [&ini](const char *key, size_t need) -> std::string {
    try {
      const TWorldRow row = TWorldRow::Read(ini, "ROV1", key);
      ReadComponentRow(row);
      row.Require(need);
      row.Number(15);
    } catch (const EReadModelError &e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(text("short", 15), "Invalid .ini file. Could not read: ROV1 : short");
  // This row has all 15 fields; its fault is the word "one" in field 3, where a scale number
  // belongs.
  EXPECT_EQ(text("word", 15), "Invalid .ini file. Could not read: ROV1 : word");
  // A missing key reads as "0": one field.
  EXPECT_EQ(text("absent", 15), "Invalid .ini file. Could not read: ROV1 : absent");
  // Two words unquoted: the second becomes field 15, the rotation speed.
  EXPECT_EQ(text("CAMERA1", 17), "Invalid .ini file. Could not read: ROV1 : CAMERA1");
}

// The texts are compared whole, so punctuation counts, including the blank that ends the DTM
// message.
TEST(WorldRow, MessagesOfTheOtherFailures) {
  EXPECT_EQ(worldtext::NoSeabed("w.ini"), "Invalid .ini file. No Seabed defined. w.ini");
  EXPECT_EQ(worldtext::EnzMissing("/m/g.ENZ"), "Invalid .enz file. Could not read file /m/g.ENZ");
  EXPECT_EQ(worldtext::DtmLoadFailed("g.ENZ"), "Unable to load DTM file 'g.ENZ' ");
  EXPECT_EQ(worldtext::PartFailed("ROV1", "SONAR1"), "Could not read component ROV1, SONAR1");
  EXPECT_EQ(worldtext::RovFailed("ROV1"), "Could not read ROV ROV1 .ini file");
  EXPECT_EQ(worldtext::AutoSurveyFailed("ROV1"), "Could not read auto survey of ROV ROV1 .ini file");
  EXPECT_EQ(worldtext::TetheredFailed("T1"), "Could not read tethered T1 .ini file");
  EXPECT_EQ(worldtext::RayPickFailed("T1"), "Ray Pick failed for tethered item T1");
  EXPECT_EQ(worldtext::OutOfRange("Camera"), "Camera out of range");
}

// Order matters where one key holds several words: SPYCAM_CAMERA is a camera, while HOMINGSONAR1
// and SUBPROFILER must not fall to the plain sonar and profiler rules. A known word is not enough
// either, as CAMLIGHT1 and SBLXPDR name no part.
TEST(WorldRow, PartKeysAreNamedByTheFirstRuleThatApplies) {
  const std::pair<const char *, TPartKind> cases[] = {{"SPYCAM_CAMERA", TPartKind::Camera},
                                                      {"spycam2", TPartKind::SpyCamera},
                                                      {"HOMINGSONAR1", TPartKind::HomingSonar},
                                                      {"Sonar2", TPartKind::Sonar},
                                                      {"SUBPROFILER", TPartKind::SubProfiler},
                                                      {"PROFILER1", TPartKind::Profiler},
                                                      {"SideScan", TPartKind::Sidescan},
                                                      {"DOPPLER", TPartKind::Doppler},
                                                      {"BATHY1", TPartKind::Bathy},
                                                      {"XPDR2", TPartKind::Transponder},
                                                      {"MainCompass", TPartKind::Compass},
                                                      {"VEHLIGHT1", TPartKind::Light},
                                                      {"CAMLIGHT1", TPartKind::None},
                                                      {"CAMERA_BODY", TPartKind::None},
                                                      {"SBLXPDR", TPartKind::None},
                                                      {"ACOXDCR_SONAR", TPartKind::None},
                                                      {"TETHER", TPartKind::None},
                                                      {"SPEEDS", TPartKind::None}};
  for (const auto &[key, kind] : cases) EXPECT_EQ(ClassifyPartKey(key), kind) << key;
}

TEST(WorldRow, MobileClassesAndLists) {
  const TWorldIni ini = Ini("[MODEL]\nVEHICLES=ROV1, Ship1 ,,Gone\n[ROV1]\nClass=rov\n[Ship1]\nCLASS=Ship\n"
                            "[Gone]\nCLASS=submarine\n");
  // Names are trimmed, but the gap between two commas stays as an empty name, so callers have to
  // expect one.
  EXPECT_EQ(ReadModelList(ini, "VEHICLES"), (std::vector<std::string>{"ROV1", "Ship1", "", "Gone"}));
  EXPECT_EQ(MobileClassOf(ini, "ROV1"), TMobileClass::Rov);
  EXPECT_EQ(MobileClassOf(ini, "SHIP1"), TMobileClass::Ship);
  // An unknown class and a section that does not exist both give Null instead of raising an error.
  EXPECT_EQ(MobileClassOf(ini, "Gone"), TMobileClass::Null);
  EXPECT_EQ(MobileClassOf(ini, "Missing"), TMobileClass::Null);
  // An absent list key gives no names at all, not one empty name.
  EXPECT_TRUE(ReadModelList(ini, "TRANSPONDERS").empty());
}

} // namespace
