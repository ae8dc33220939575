// The text codec of marker, contact and trail lines.

#include "positioning/charts/MarkerLines.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace marker_lines_test {

TEST(MarkerLines, FieldsSplitAndJoinWithQuotesOnlyWhereNeeded) {
  const std::vector<std::string> fields = {"Buoy 1", "", "a,b", "say \"hi\"", "plain"};
  const std::string line = JoinMarkerFields(fields);
  EXPECT_EQ(line, "Buoy 1,,\"a,b\",\"say \"\"hi\"\"\",plain");
  EXPECT_EQ(SplitMarkerFields(line), fields);
  // Older files: unquoted, every comma splits, a trailing comma is a field.
  EXPECT_EQ(SplitMarkerFields("x,1,2,"), (std::vector<std::string>{"x", "1", "2", ""}));
  EXPECT_EQ(SplitMarkerFields(""), std::vector<std::string>{""});
  // A quote inside an unquoted field is kept as it is.
  EXPECT_EQ(SplitMarkerFields("12\" pipe,3"), (std::vector<std::string>{"12\" pipe", "3"}));
}

TEST(MarkerLines, HexFields) {
  struct Case {
    const char *text;
    uint32_t value;
  } cases[] = {
      {"FFFF0000", 0xFFFF0000u}, {"00FFFFFF", 0x00FFFFFFu}, {"ff", 0xFFu}, {"", 0}, {"123456789", 0x23456789u}};
  for (const Case &c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
  for (const char *bad : {"G1", "0x10", " 1", "-1"}) {
    try {
      HexToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError &e) {
      EXPECT_STREQ(e.what(), "No Hex-Number");
    }
  }
  EXPECT_EQ(HexText(0xFF00FF00u), "FF00FF00");
}

TEST(MarkerLines, NumbersAreWrittenWithAPointAndReadInEitherForm) {
  EXPECT_EQ(MarkerNumberText(500000.25), "500000.25");
  EXPECT_EQ(MarkerNumberText(0.00001), "1E-5");
  EXPECT_EQ(MarkerNumberText(6200000), "6200000");
  EXPECT_DOUBLE_EQ(ReadMarkerFloat("12.5"), 12.5);
  EXPECT_THROW(ReadMarkerFloat("12x"), EConvertError);
  EXPECT_THROW(ReadMarkerFloat(""), EConvertError);
  EXPECT_THROW(ReadMarkerInt("1.5"), EConvertError);
  EXPECT_EQ(ReadMarkerInt("-7"), -7);
  // A number written under the user's locale reads under it too (a field
  // that reached the file whole, quoted or alone).
  const QLocale old;
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_DOUBLE_EQ(ReadMarkerFloat("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(ReadMarkerFloat("1.5"), 1.5);
  QLocale::setDefault(old);
  EXPECT_THROW(ReadMarkerFloat("1,5"), EConvertError);
}

TEST(MarkerLines, Dates) {
  EXPECT_EQ(MarkerDateText(EncodeDate(2020, 3, 7)), "07/03/2020");
  EXPECT_EQ(MarkerDateText(EncodeDate(2020, 3, 7) + EncodeTime(10, 5, 9, 0)), "07/03/2020 10:05:09");
  EXPECT_EQ(MarkerDateText(0), "30/12/1899");
  EXPECT_TRUE(HasMarkerMonth("07/03/2020"));
  EXPECT_TRUE(HasMarkerMonth("07/00/2020"));
  EXPECT_FALSE(HasMarkerMonth("13/25/2020 10:00:00"));
  EXPECT_FALSE(HasMarkerMonth(""));
  EXPECT_DOUBLE_EQ(ReadMarkerDate("30/12/1899"), 0);
  EXPECT_DOUBLE_EQ(ReadMarkerDate("07/03/2020 10:05:09"), EncodeDate(2020, 3, 7) + EncodeTime(10, 5, 9, 0));
  EXPECT_DOUBLE_EQ(ReadMarkerDate("3/7/2020 1:05:09 PM", true), EncodeDate(2020, 3, 7) + EncodeTime(13, 5, 9, 0));
  EXPECT_DOUBLE_EQ(ReadMarkerDate("3/7/2020 12:00:00 AM", true), EncodeDate(2020, 3, 7));
  for (const char *bad : {"31/02/2020", "07/03", "07/03/2020 25:00", "x/y/z"})
    EXPECT_THROW(ReadMarkerDate(bad), EConvertError) << bad;
}

TEST(MarkerLines, ContactLinesBecomeMarkerLines) {
  const TMarkerGridRule rule;
  // Grid position: the loading zone; a short line is a red circle with its
  // position and note shown.
  EXPECT_EQ(ContactLineToMarkerFields({"Buoy 1", "500000", "6200000"}, TUTMZoneRec{'V', 30}, rule),
            (std::vector<std::string>{"Buoy 1", "0", "500000", "6200000", "0", "V", "30", "9", "5", "", "0", "FFFF0000",
                                      "00FFFFFF", "00000000", "7", "", ""}));
  // Kind 4 with a symbol name, a note.
  EXPECT_EQ(
      ContactLineToMarkerFields({"Flag", "500000", "6200000", "note", "4", "Anchor"}, TUTMZoneRec{'V', 30}, rule)[15],
      "Anchor");
  // Geographic position (outside the easting band): grid from the position.
  const auto geo = ContactLineToMarkerFields({"G", "-3.5", "56.0"}, TUTMZoneRec{'V', 30}, rule);
  TENRec expected;
  LatLongToUTM(expected, TLLRec{56.0, -3.5, 0}, WorldwideEllipsoid);
  EXPECT_EQ(geo[2], MarkerNumberText(expected.East));
  EXPECT_EQ(geo[5], std::string(1, expected.Band));
  // A target line of 12 fields keeps its sector, picture and size.
  const auto target = ContactLineToMarkerFields(
      {"T", "500000", "6200000", "n", "3", "", "d", "10", "40", "1", "/p.bmp", "12"}, TUTMZoneRec{'V', 30}, rule);
  EXPECT_EQ(target,
            (std::vector<std::string>{"T", "0",        "500000",   "6200000",  "0", "V", "30", "9",  "12", "",
                                      "3", "FFFF0000", "00FFFFFF", "00000000", "1", "n", "10", "40", "1",  "/p.bmp"}));
  EXPECT_TRUE(ContactLineToMarkerFields({"a", "b"}, TUTMZoneRec{'V', 30}, rule).empty());
  EXPECT_THROW(ContactLineToMarkerFields({"a", "b", "c"}, TUTMZoneRec{'V', 30}, rule), EConvertError);
}

TEST(MarkerLines, SonarWizExports) {
  EXPECT_EQ(SonarWizHeaderForm("Name,x,bTargetOnPortSide,y"), TSonarWizForm::A);
  EXPECT_EQ(SonarWizHeaderForm("PositioningSystemToSensor"), TSonarWizForm::B);
  EXPECT_EQ(SonarWizHeaderForm("a,b,c"), TSonarWizForm::None);
  const TMarkerGridRule rule;
  std::string picture;
  // Form A, fewer than 39 fields: eleven fields, no picture.
  std::vector<std::string> line(20, "");
  line[2] = "3/7/2020 1:05:09 PM";
  line[4] = "56.0";
  line[5] = "-3.5";
  const auto shortA = SonarWizLineToMarkerFields(line, TSonarWizForm::A, "/charts/", rule, picture);
  EXPECT_EQ(shortA.size(), 11u);
  EXPECT_EQ(shortA[0], "SonarWiz");
  EXPECT_EQ(shortA[8], "0");
  EXPECT_EQ(shortA[9], "07/03/2020 13:05:09");
  EXPECT_TRUE(picture.empty());
  // Form A with its picture and note fields.
  line.resize(49);
  line[38] = "C:\\Survey\\target 1.jpg";
  line[48] = "wreck";
  const auto fullA = SonarWizLineToMarkerFields(line, TSonarWizForm::A, "/charts/", rule, picture);
  EXPECT_EQ(picture, "/charts/target 1.jpg");
  EXPECT_EQ(fullA.size(), 17u);
  EXPECT_EQ(fullA[8], "5");
  EXPECT_EQ(fullA[15], picture);
  EXPECT_EQ(fullA[16], "wreck");
  // Form B takes its note from field 0.
  std::vector<std::string> b(26, "");
  b[0] = "note B";
  b[4] = "56.0";
  b[5] = "-3.5";
  EXPECT_EQ(SonarWizLineToMarkerFields(b, TSonarWizForm::B, "/c/", rule, picture).back(), "note B");
}

} // namespace marker_lines_test
