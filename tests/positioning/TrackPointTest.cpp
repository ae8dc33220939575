// Track points: marker, contact and trail lines, symbols and labels.

#include "positioning/charts/TrackPoint.h"

#include "TestSupport.h"

#include <QColor>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace track_point_test {

// A marker with every field of the full line set.
std::unique_ptr<TTrackPoint> Wreck() {
  // Colours, ellipsoid, time, flags and notes are all set, so a field lost in writing or copying
  // shows up as a difference. The three flags set below come out together as 7 in the marker line.
  auto p = TTrackPoint::CreateSymbol(TTrackPoint::skCircle, true, 0xFF00FF00u, 0xFFFF0000u, 8);
  p->SetName("Wreck");
  p->SetIndex(25);
  p->SetEllipsoid(WorldwideEllipsoid);
  TENRec pos;
  pos.East = 500000.5;
  pos.North = 6200000.25;
  pos.Height = -12;
  pos.Band = 'V';
  pos.Zone = 30;
  p->SetGridPosition(pos);
  // A time stamp is a count of days with the time of day as its fraction, which is why date and
  // time are added.
  p->SetTimeStamp(EncodeDate(2020, 3, 7) + EncodeTime(10, 5, 9, 0));
  p->SetLabelInnerColour(0xFFFFFFFFu);
  p->SetLabelOuterColour(0xFF000000u);
  p->SetIsMarker(true);
  p->SetShowPosition(true);
  p->SetShowText(true);
  // The second note has a comma, which forces quotes in the written line and shows whether reading
  // takes it as one note or two.
  p->SetTextLines({"first", "with, comma"});
  return p;
}

QRgb Pixel(const QImage &image, int x, int y) { return image.pixel(x, y); }

// What the chart paints of a point's figure on a clear picture of the
// given size, centred on (at, at): its safety zone or range.
QImage PaintedFigure(const TTrackPoint &p, QSize size, int at, bool range) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared first; otherwise the alpha checks of the
  // callers would mean nothing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (range)
    p.PaintRange(painter, at, at);
  else
    p.PaintSafetyZone(painter, at, at);
  return image;
}

// Writing, reading and writing again must give the same text. The label colours lose their alpha
// on the way, FFFFFFFF being written as 00FFFFFF, and reading puts FF back. The marker's own
// colour keeps its alpha in the file.
TEST(TrackPoint, MarkerLineFieldByField) {
  auto p = Wreck();
  EXPECT_EQ(p->FormatMarkerLine(), "Wreck,25,500000.5,6200000.25,-12,V,30,9,8,07/03/2020 10:05:09,0,FFFF0000,00FFFFFF,"
                                   "00000000,7,,first,\"with, comma\"");
  // Read back: the same line, the note with its comma whole.
  auto q = TTrackPoint::CreateFromText(p->FormatMarkerLine(), csUTM);
  EXPECT_EQ(q->FormatMarkerLine(), p->FormatMarkerLine());
  EXPECT_EQ(q->TextLines(), (std::vector<std::string>{"first", "with, comma"}));
  EXPECT_TRUE(q->IsMarker());
  EXPECT_TRUE(q->ShowPosition());
  EXPECT_TRUE(q->ShowText());
  EXPECT_EQ(q->Colour(), 0xFFFF0000u);
  EXPECT_EQ(q->Alpha(), 0xFF);
  EXPECT_EQ(q->LabelInnerColour(), 0xFFFFFFFFu);
  EXPECT_EQ(q->LabelOuterColour(), 0xFF000000u);
  // A file of the older writer splits the note at its comma.
  const std::string old = "Wreck,25,500000.5,6200000.25,-12,V,30,9,8,07/03/2020,0,FFFF0000,00FFFFFF,00000000,7,,a,b";
  // Without quotes each comma separates two notes, and the date here has no time. Lines of this
  // form must stay readable.
  EXPECT_EQ(TTrackPoint::CreateFromText(old, csUTM)->TextLines(), (std::vector<std::string>{"a", "b"}));
}

TEST(TrackPoint, RangeMarkerLineEndsWithItsPictureField) {
  // The size given for a range is its radius: 10 here is written as 20, the full width. A time
  // stamp of 0 is written as 30/12/1899, the day the count starts from.
  auto p = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, 0, 0x80FF0000u, 10);
  p->SetName("T1");
  p->SetSector(10, 40);
  const std::string line = p->FormatMarkerLine();
  EXPECT_EQ(line, "T1,0,0,0,0,,0,0,20,30/12/1899,3,80FF0000,00000000,00000000,0,,10,40,0,");
  auto q = TTrackPoint::CreateFromText(line, csUTM);
  EXPECT_EQ(q->SectorA(), 10);
  EXPECT_EQ(q->SectorB(), 40);
  EXPECT_FALSE(q->Outlined());
  EXPECT_EQ(q->Alpha(), 0x80);
  // The empty last field belongs to the picture file. Taken for a note it would add an empty text
  // line each time the line is read.
  EXPECT_TRUE(q->TextLines().empty());
}

// A second field that repeats the name marks the older layout, where the index is the third field.
// "0,0" would fit that rule as well, so it is taken as the current layout. In the line of 14
// fields the "Q,31" is present but not used, and its "x" in place of a date does no harm.
TEST(TrackPoint, ReadingLinesOfEveryLayout) {
  struct Case {
    const char *line;
    const char *name;
    int index;
    double east, north, height;
    char band;
    int zone;
  } cases[] = {
      // 5 to 14 fields: name, index, position; no zone.
      {"A,3,100.5,200,7", "A", 3, 100.5, 200, 7, 0, 0},
      {"B,0,1,2,3,Q,31,9,5,x,0,FF,0,0", "B", 0, 1, 2, 3, 0, 0},
      // Fields 0 and 1 both "0": the current layout.
      {"0,0,1,2,3,U,30,9,5,,0,FFFF0000,0,0,1,", "0", 0, 1, 2, 3, 'U', 30},
      // A NUL or empty zone letter reads "O".
      {"C,0,1,2,3,,30,9,5,,0,FFFF0000,0,0,1,", "C", 0, 1, 2, 3, 'O', 30},
      // The older layout repeats the name; no ellipsoid field.
      {"Old,Old,4,500,600,9,W,32,6,01/02/2003,0,FF00FF00,0,0,1,", "Old", 4, 500, 600, 9, 'W', 32},
      {"Old,Old,,500,600", "Old", 0, 500, 600, 0, 0, 0},
  };
  for (const Case &c : cases) {
    auto p = TTrackPoint::CreateFromText(c.line, csUTM);
    EXPECT_EQ(p->Name(), c.name) << c.line;
    EXPECT_EQ(p->Index(), c.index) << c.line;
    EXPECT_DOUBLE_EQ(p->GridPos().East, c.east) << c.line;
    EXPECT_DOUBLE_EQ(p->GridPos().North, c.north) << c.line;
    EXPECT_DOUBLE_EQ(p->GridPos().Height, c.height) << c.line;
    EXPECT_EQ(p->GridPos().Band, c.band) << c.line;
    EXPECT_EQ(p->GridPos().Zone, c.zone) << c.line;
  }
  // Fewer than five fields change nothing.
  EXPECT_EQ(TTrackPoint::CreateFromText("A,1,2,3", csUTM)->Name(), "");
}

TEST(TrackPoint, DatesAndColoursOfALine) {
  // A month of 25 leaves the time at 0 and the colours after it are still read. This differs from
  // 31/02/2020 in the next test, which has a possible month but no such day and raises an error.
  auto p = TTrackPoint::CreateFromText("D,0,1,2,3,U,30,9,5,13/25/2020 10:00:00,0,FFFF0000,00FFFFFF,0,1,", csUTM);
  EXPECT_EQ(p->TimeStamp(), 0) << "a day/month field whose month is 25 is skipped";
  EXPECT_EQ(p->Colour(), 0xFFFF0000u);
  EXPECT_EQ(p->LabelInnerColour(), 0xFFFFFFFFu);
  auto q = TTrackPoint::CreateFromText("D,0,1,2,3,U,30,,5,30/12/1899,0,0,0,0,1,", csUTM);
  EXPECT_EQ(q->TimeStamp(), 0);
  EXPECT_EQ(q->Ellipsoid(), WorldwideEllipsoid) << "an empty ellipsoid field reads 9";
}

// Fields are stored one after another as they are read, so name, index and size are in place when
// the colour fails. A caller that catches the error is left with a half-filled point and has to
// decide whether to keep it.
TEST(TrackPoint, ABadFieldRaisesAndKeepsWhatWasRead) {
  TTrackPoint p;
  try {
    p.ReadFromLine("Bad,5,10,20,30,U,30,9,5,,0,FFXX0000,0,0,1,");
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "No Hex-Number");
  }
  EXPECT_EQ(p.Name(), "Bad");
  EXPECT_EQ(p.Index(), 5);
  EXPECT_EQ(p.Size(), 5);
  EXPECT_THROW(p.ReadFromLine("N,x,1,2,3"), EConvertError);
  EXPECT_THROW(p.ReadFromLine("N,1,1,2,3,U,30,9,5,31/02/2020,0,0,0,0,1,"), EConvertError);
}

TEST(TrackPoint, ImageMarkersKeepBuiltInNamesAndFallBackToRedFlag) {
  // For an image marker the field after the flags names the symbol. It is either a built-in name
  // or a picture file, and a file that cannot be loaded gives "Red Flag", so the marker still has
  // a symbol.
  auto anchor = TTrackPoint::CreateFromText("M,0,1,2,3,U,30,9,5,,4,FF000000,0,0,1,Anchor", csUTM);
  EXPECT_EQ(anchor->SymbolName(), "Anchor");
  EXPECT_EQ(anchor->BuiltInSymbolIndex(), 4);
  auto missing = TTrackPoint::CreateFromText(
      "M,0,1,2,3,U,30,9,5,,4,FF000000,0,0,1," + testing_support::TempDir() + "/none.bmp", csUTM);
  EXPECT_EQ(missing->SymbolName(), "Red Flag");
  // Names compare exactly.
  EXPECT_EQ(TTrackPoint::BuiltInSymbolIndexOf("anchor"), -1);
  EXPECT_EQ(TTrackPoint::BuiltInSymbolIndexOf("MLO"), 13);
  // A picture file named as the symbol is loaded.
  QImage flag(6, 4, QImage::Format_ARGB32);
  flag.fill(QColor(1, 2, 3));
  const std::string file = testing_support::TempDir() + "/flag.png";
  ASSERT_TRUE(flag.save(QString::fromStdString(file)));
  auto own = TTrackPoint::CreateFromText("M,0,1,2,3,U,30,9,5,,4,FF000000,0,0,1," + file, csUTM);
  // A small picture keeps its own 6 by 4 pixels; the size field of 5 does not scale it.
  EXPECT_EQ(own->Symbol().size(), QSize(6, 4));
}

TEST(TrackPoint, ContactAndTrailLines) {
  auto p = Wreck();
  // The notes are joined with nothing between them, so "first" and "with, comma" run together into
  // one quoted field. A contact line cannot give the separate notes back.
  EXPECT_EQ(p->FormatContactLine(), "Wreck,500000.5,6200000.25,\"firstwith, comma\",0,,07/03/2020 10:05:09");
  EXPECT_EQ(p->FormatTrailLine(csUTM), "500000.5,6200000.25,-12");
  TLLRec ll;
  UTMToLatLong(ll, p->GridPos(), WorldwideEllipsoid);
  const std::vector<std::string> geo = SplitMarkerFields(p->FormatTrailLine(csDecimalDegrees));
  ASSERT_EQ(geo.size(), 3u);
  // A trail line in degrees has latitude first and longitude second, while the contact line below
  // has them the other way round. Code reading either has to know which one it has.
  EXPECT_NEAR(ReadMarkerFloat(geo[0]), ll.Lat, 1e-12);
  EXPECT_NEAR(ReadMarkerFloat(geo[1]), ll.Lon, 1e-12);
  p->SetCoordinateSystem(csDecimalDegrees);
  EXPECT_EQ(SplitMarkerFields(p->FormatContactLine())[1], geo[1]) << "longitude first";
  // A target: sector, show-picture, then picture and size or one empty field.
  auto t = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, 0, 0xFF0000FFu, 4);
  t->SetName("T");
  t->SetSector(1, 2);
  EXPECT_EQ(t->FormatContactLine(), "T,0,0,,3,,30/12/1899,1,2,0,");
  t->SetPictureFile("/p.bmp");
  // With a picture the line gains one more field, the width 8, which is twice the radius of 4
  // given above. Without one it ends in a single empty field.
  EXPECT_EQ(t->FormatContactLine(), "T,0,0,,3,,30/12/1899,1,2,0,/p.bmp,8");
}

TEST(TrackPoint, Shapes) {
  auto circle = TTrackPoint::CreateSymbol(TTrackPoint::skCircle, true, 0, 0xFFFF0000u, 10);
  EXPECT_EQ(circle->Symbol().size(), QSize(10, 10));
  EXPECT_EQ(Pixel(circle->Symbol(), 5, 5), 0xFFFF0000u);
  EXPECT_EQ(qAlpha(Pixel(circle->Symbol(), 0, 0)), 0);
  auto square = TTrackPoint::CreateSymbol(TTrackPoint::skSquare, true, 0, 0x40FF0000u, 10);
  EXPECT_EQ(Pixel(square->Symbol(), 0, 0), 0xFFFF0000u) << "shapes are opaque whatever the colour's alpha";
  auto triangle = TTrackPoint::CreateSymbol(TTrackPoint::skTriangle, true, 0, 0xFF00FF00u, 10);
  EXPECT_EQ(qAlpha(Pixel(triangle->Symbol(), 1, 1)), 0);
  EXPECT_EQ(Pixel(triangle->Symbol(), 5, 8), 0xFF00FF00u);
  // A safety zone of 50 m at 2 m a pixel: 50 pixels across, painted apart
  // from the shape's own picture.
  circle->SetIndex(50);
  circle->SetScale(2);
  circle->SetSize(10);
  EXPECT_EQ(circle->Symbol().size(), QSize(10, 10));
  const QImage zone = PaintedFigure(*circle, QSize(60, 60), 30, false);
  EXPECT_EQ(qAlpha(Pixel(zone, 30, 10)), 130);
  EXPECT_NE(qAlpha(Pixel(zone, 30, 6)), 0);
  EXPECT_EQ(qAlpha(Pixel(zone, 30, 3)), 0) << "25 pixels from the centre, no more";
  // Not a marker: nothing rendered, the symbol freed.
  circle->SetIsMarker(false);
  EXPECT_TRUE(circle->Symbol().isNull());
  // A later change of colour must not bring the symbol back while the point is no marker.
  circle->SetColour(0xFF0000FFu);
  EXPECT_TRUE(circle->Symbol().isNull());
}

TEST(TrackPoint, RangeSectorsBelowFiveDegreesDrawWholeCircles) {
  // 400 pixels across; the probe lies in the middle of the 5-degree gap.
  const auto probe = [](double a, double b) {
    auto t = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, 0, 0xFF0000FFu, 200);
    t->SetOutlined(false);
    t->SetSector(a, b);
    const QImage figure = PaintedFigure(*t, QSize(400, 400), 200, true);
    const double angle = 12.5 * 3.14159265358979 / 180;
    EXPECT_EQ(qAlpha(Pixel(figure, 10, 200)), 255) << "opposite side";
    return qAlpha(Pixel(figure, int(200 + 180 * std::cos(angle)), int(200 - 180 * std::sin(angle))));
  };
  EXPECT_EQ(probe(10, 14), 255);
  EXPECT_EQ(probe(10, 15), 0) << "the pie runs from 15 anticlockwise to 10";
  // With a scale the range is in metres: 400 m at 4 m a pixel.
  auto t = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, 0, 0x80FF0000u, 200);
  // The radius of 200 makes 400 m across, or 100 pixels at this scale. From the middle at 60 the
  // edge is at row 10, so row 12 is painted and row 8 is clear.
  t->SetScale(4);
  t->SetOutlined(false);
  const QImage figure = PaintedFigure(*t, QSize(120, 120), 60, true);
  EXPECT_EQ(qAlpha(Pixel(figure, 60, 60)), 0x80);
  EXPECT_EQ(qAlpha(Pixel(figure, 60, 12)), 0x80);
  EXPECT_EQ(qAlpha(Pixel(figure, 60, 8)), 0) << "100 pixels across";
  EXPECT_TRUE(t->Symbol().isNull()) << "the chart paints it; no picture is kept";
}

TEST(TrackPoint, AlphaFollowsIntoTheColourOfShapes) {
  // The alpha is the top byte of the colour: FF123456 becomes 40123456 for a range. For an image
  // marker the colour stays as it was.
  auto p = TTrackPoint::CreateSymbol(TTrackPoint::skRange, true, 0, 0xFF123456u, 4);
  p->SetAlpha(0x40);
  EXPECT_EQ(p->Colour(), 0x40123456u);
  auto image = TTrackPoint::CreateSymbol(TTrackPoint::skImage, true, 0, 0xFF123456u, 4);
  image->SetAlpha(0x40);
  EXPECT_EQ(image->Colour(), 0xFF123456u);
}

TEST(TrackPoint, AssignCopiesWhatTheEditorChanges) {
  auto source = Wreck();
  source->RenderIDLabel("7");
  TTrackPoint target;
  // The target gets values that differ from the source before the copy; only then can the checks
  // at the end tell a kept value from a copied one.
  target.SetEllipsoid(WorldwideEllipsoid);
  target.SetTrailColour(0xFF00FF00u);
  target.SetCoordinateSystem(csDecimalDegrees);
  target.Assign(*source);
  EXPECT_EQ(target.Name(), "Wreck");
  EXPECT_NEAR(target.GridPos().East, 500000.5, 1e-6);
  EXPECT_EQ(target.TextLines(), source->TextLines());
  EXPECT_EQ(target.IDText(), "7");
  EXPECT_TRUE(target.IsMarker());
  // The source's size of 8 arrives together with a symbol drawn at that size, so the copy can be
  // painted at once.
  EXPECT_EQ(target.Symbol().size(), QSize(8, 8));
  // Not copied: the point's own style, trail colour and show flags.
  EXPECT_EQ(target.CoordinateSystem(), csDecimalDegrees);
  EXPECT_EQ(target.TrailColour(), 0xFF00FF00u);
  // The notes are copied but not the flag that shows them, although it is set in the source.
  EXPECT_FALSE(target.ShowText());
}

TEST(TrackPoint, LabelsAreAsWideAsTheirText) {
  auto p = Wreck();
  const QImage &position = p->PositionLabel();
  // Both labels have two lines here, which gives the factor 2: 2 x 22 + 15 is 59 pixels. In
  // degrees, minutes and seconds the position label is lower, 2 x 20 + 13 or 53, so changing the
  // coordinate system has to draw it anew.
  EXPECT_EQ(position.height(), 2 * 22 + 15);
  EXPECT_GT(position.width(), 0);
  EXPECT_LT(position.width(), 1000);
  EXPECT_EQ(p->NotesLabel().height(), 2 * 22 + 15);
  p->SetCoordinateSystem(csDegreesMinutesSeconds);
  EXPECT_EQ(p->PositionLabel().height(), 2 * 20 + 13);
  p->RenderIDLabel("0");
  EXPECT_TRUE(p->IDLabel().isNull()) << "ID 0 shows nothing";
  p->RenderIDLabel("T12");
  EXPECT_FALSE(p->IDLabel().isNull());
}

} // namespace track_point_test
