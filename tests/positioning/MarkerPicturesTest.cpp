// Marker and chart pictures are files from outside: a JPEG picture among
// them goes through the program's one JPEG decoder with its budget of
// scans, so that a progressive picture whose scans repeat without end is
// refused at once rather than decoded for tens of seconds, however many
// markers name copies of it; an honest progressive picture reads.

#include "positioning/charts/ChartPicture.h"
#include "positioning/charts/TrackPointManager.h"

#include "IconFixture.h"
#include "TestSupport.h"
#include "core/images/JpegCodec.h"
#include "positioning/charts/MarkerIcons.h"
#include "tools/picturegen/PictureGen.h"
#include "tools/jpeggen/ProgressiveJpeg.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

TEST(MarkerPictures, ProgressiveJpegPicturesAreHeldToTheScanBudget) {
  const std::string dir = TempDir();
  QImage picture(160, 120, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  ASSERT_EQ(MaxJpegScans(160, 120), 500);
  const std::vector<uint8_t> endless = jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kRefined, 501);
  WriteBytes(dir + "/usual.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kUsual, 0));
  // Ten sonar targets, each naming a copy of its own (one under another
  // name: the content decides), then one naming the honest picture.
  std::string lines;
  for (int i = 0; i < 10; ++i) {
    const std::string copy = dir + "/endless" + std::to_string(i) + (i == 9 ? ".bmp" : ".jpg");
    WriteBytes(copy, endless);
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + copy + "\r\n";
  }
  lines += "ok,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + dir + "/usual.jpg\r\n";
  WriteFile(dir + "/targets.MRK", lines);
  TTrackPointManager m;
  m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/targets.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(m.GetMarker(i)->Picture().isNull()) << i;
  const QImage shown = m.GetMarker(10)->Picture();
  ASSERT_EQ(shown.size(), QSize(160, 120));
  EXPECT_NEAR(qGreen(shown.pixel(80, 60)), 160, 6);

  // A chart picture likewise, with the reason.
  std::string fault;
  EXPECT_TRUE(ReadChartPicture(QString::fromStdString(dir + "/endless0.jpg"), fault).isNull());
  EXPECT_EQ(fault, "The chart picture endless0.jpg cannot be read: JPEG picture refused: it has more than 500 "
                   "scans, the most a picture of its size may have");
  EXPECT_EQ(ReadChartPicture(QString::fromStdString(dir + "/usual.jpg"), fault).size(), QSize(160, 120));
  EXPECT_EQ(fault, "");
}

// A marker file naming one hostile picture under many names (hard links,
// as it happened): it is decoded once a side asked for, refused, and said
// once; every marker loads, an "Image" marker showing its flag, its file's
// name kept.
TEST(MarkerPictures, ManyNamesOfOneHostilePictureAreDecodedOnceAndSaidOnce) {
  const std::string dir = TempDir();
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  const std::string first = dir + "/hostile0.jpg";
  WriteBytes(first, jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000));
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    const std::string name = dir + "/hostile" + std::to_string(i) + ".jpg";
    if (i > 0) {
      ASSERT_EQ(::link(first.c_str(), name.c_str()), 0);
    }
    // Sonar targets showing it, and every tenth an "Image" marker.
    lines += i % 10 == 9 ? "m" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,4,FFFF0000,0,0,1," + name + "\r\n"
                         : "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name +
                               "\r\n";
  }
  WriteFile(dir + "/hostile.MRK", lines);
  TTrackPointManager m;
  const std::string answer =
      m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/hostile.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), 200u);
  EXPECT_EQ(m.Pictures().Decodes(), 2u); // once as a target's picture, once as a symbol
  const std::string said = "200 marker pictures refused: '" + first + "' (";
  EXPECT_EQ(m.LastPicturesRefused().rfind(said, 0), 0u) << m.LastPicturesRefused();
  EXPECT_EQ(m.LastPicturesRefused().find("; "), std::string::npos) << m.LastPicturesRefused();
  EXPECT_NE(answer.find(m.LastPicturesRefused()), std::string::npos) << answer;
  const QImage flag = BuiltInMarkerIcons()[0];
  for (size_t i = 0; i < 200; ++i) {
    const TTrackPoint &p = *m.GetMarker(i);
    if (p.SymbolKind() == TTrackPoint::skImage) {
      EXPECT_EQ(p.Symbol(), flag) << i;
      EXPECT_EQ(p.SymbolName(), dir + "/hostile" + std::to_string(i) + ".jpg");
    } else {
      EXPECT_TRUE(p.Picture().isNull()) << i;
    }
  }
}

// The pictures of one marker file share one budget: copies of a large
// picture decode (straight at the side kept) until its work is spent, the
// next is refused (and said so); the next file has a budget of its own and
// reads it, the two before coming from those kept.
TEST(MarkerPictures, AFilesPicturesShareOneBudget) {
  const std::string dir = TempDir();
  QImage picture(4096, 4096, QImage::Format_RGB32);
  picture.fill(QColor(90, 60, 30));
  ASSERT_TRUE(picture.save(QString::fromStdString(dir + "/big0.png")));
  std::string lines;
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir + "/big" + std::to_string(i) + ".png";
    if (i > 0) {
      ASSERT_TRUE(QFile::copy(QString::fromStdString(dir + "/big0.png"), QString::fromStdString(name)));
    }
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name + "\r\n";
  }
  WriteFile(dir + "/big.MRK", lines);
  ASSERT_EQ(2 * TMarkerPictures::kMaxDecodePixels, TMarkerPictures::kFilePixels);
  TTrackPointManager m;
  m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/big.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), 3u);
  EXPECT_EQ(m.GetMarker(0)->Picture().size(), QSize(1024, 1024));
  EXPECT_EQ(m.GetMarker(1)->Picture().size(), QSize(1024, 1024));
  EXPECT_TRUE(m.GetMarker(2)->Picture().isNull());
  EXPECT_EQ(m.LastPicturesRefused(), "1 marker picture refused: '" + dir +
                                         "/big2.png' (decoding it takes more than the 0 pixel passes left for "
                                         "the marker file's pictures)");
  EXPECT_EQ(m.Pictures().Decodes(), 3u);
  m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/big.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), 6u);
  EXPECT_EQ(m.GetMarker(5)->Picture().size(), QSize(1024, 1024));
  EXPECT_EQ(m.LastPicturesRefused(), "");
  EXPECT_EQ(m.Pictures().Decodes(), 4u);
}

// A marker file naming icon files that declare 256 x 256 over larger
// pictures, each under several names: each file is read once a side asked
// for and refused with its reason (what its entry holds), said once; the
// markers load, showing none of their pictures.
TEST(MarkerPictures, IconFilesThatHideALargePictureAreRefusedOnceWithTheirReason) {
  const std::string dir = TempDir();
  const auto write = [](const std::string &file, const QByteArray &bytes) {
    WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  write(dir + "/huge0.ico", testing_support::LyingIcon(256, 4096, 4096));
  write(dir + "/wide0.ico", testing_support::LyingIcon(256, 1024, 256));
  std::string lines;
  for (int i = 0; i < 6; ++i) {
    for (const std::string stem : {"/huge", "/wide"}) {
      const std::string name = dir + stem + std::to_string(i) + ".ico";
      if (i > 0) {
        ASSERT_EQ(::link((dir + stem + "0.ico").c_str(), name.c_str()), 0);
      }
      // A sonar target showing it, and an "Image" marker of it.
      lines += "t,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name + "\r\n";
      lines += "m,0,500000,6200000,0,V,30,9,40,,4,FFFF0000,0,0,1," + name + "\r\n";
    }
  }
  WriteFile(dir + "/icons.MRK", lines);
  TTrackPointManager m;
  const std::string answer =
      m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/icons.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), 24u);
  for (size_t i = 0; i < 24; ++i) {
    EXPECT_TRUE(m.GetMarker(i)->Picture().isNull()) << i;
    if (m.GetMarker(i)->SymbolKind() == TTrackPoint::skImage) {
      EXPECT_EQ(m.GetMarker(i)->Symbol(), BuiltInMarkerIcons()[0]) << i;
    }
  }
  // Two files at two sides each.
  EXPECT_EQ(m.Pictures().Decodes(), 4u);
  EXPECT_EQ(m.LastPicturesRefused(),
            "24 marker pictures refused: '" + dir +
                "/huge0.ico' (its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096); '" + dir +
                "/wide0.ico' (its first icon names 256 x 256 pixels and holds a picture of 1024 x 256)");
  EXPECT_NE(answer.find(m.LastPicturesRefused()), std::string::npos) << answer;
}

// Picture files of every format, honest and lying, as a sonar picture (at
// 1024 a side) and as an icon (at 256): each held to the side asked
// whatever its format tells of its size (an ICNS file's reader tells none),
// or refused with its reason.
TEST(MarkerPictures, EveryFormatIsHeldToTheSideAskedOrRefusedWithItsReason) {
  const std::string dir = TempDir();
  TTrackPointManager m;
  for (const picturegen::TCase &c : picturegen::FormatCases()) {
    SCOPED_TRACE(c.File);
    WriteBytes(dir + "/" + c.File, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
    for (const int side : {TTrackPoint::kMaxReadPictureSide, TTrackPoint::kMaxReadShapeSize}) {
      SCOPED_TRACE(side);
      const TMarkerPictures::TFileBudget budget(m.Pictures());
      const TMarkerPictures::TRead read = m.Pictures().Read(dir + "/" + c.File, side);
      EXPECT_FALSE(read.OverBudget);
      EXPECT_FALSE(read.TooLarge);
      if (c.Reason.empty()) {
        const QSize held = c.Declared.width() > side || c.Declared.height() > side
                               ? c.Declared.scaled(side, side, Qt::KeepAspectRatio)
                               : c.Declared;
        EXPECT_EQ(read.Picture.size(), held) << read.Refused;
        EXPECT_EQ(read.Scaled, held != c.Declared);
      } else {
        EXPECT_TRUE(read.Picture.isNull());
        EXPECT_EQ(read.Refused.rfind(c.Reason, 0), 0u) << read.Refused;
      }
    }
  }
}

// A marker file of many small files that would each make large work (ten
// copies of each hostile picture, under names of their own): every one is
// refused before it is decoded, so the file's budget is left whole for the
// honest picture after them; each is said.
TEST(MarkerPictures, ManySmallHostileFilesCostNothingOfTheBudget) {
  const std::string dir = TempDir();
  std::string lines;
  int hostile = 0;
  for (const picturegen::TCase &c : picturegen::FormatCases()) {
    if (c.Reason.empty()) continue;
    for (int i = 0; i < 10; ++i, ++hostile) {
      const std::string name = dir + "/" + std::to_string(i) + c.File;
      WriteBytes(name, std::vector<uint8_t>(c.Bytes.begin(), c.Bytes.end()));
      lines += "t,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name + "\r\n";
    }
  }
  const QByteArray big = picturegen::Png(4096, 4096, 2);
  WriteBytes(dir + "/big.png", std::vector<uint8_t>(big.begin(), big.end()));
  for (int i = 0; i < 2; ++i) lines += "b,0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + dir + "/big.png\r\n";
  WriteFile(dir + "/hostile.MRK", lines);
  TTrackPointManager m;
  m.LoadFromFile(TTrackPointManager::pkMarker, dir + "/hostile.MRK", TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
  ASSERT_EQ(m.Markers().size(), size_t(hostile) + 2);
  EXPECT_EQ(m.GetMarker(size_t(hostile))->Picture().size(), QSize(1024, 1024));
  EXPECT_EQ(m.LastPicturesRefused().rfind(std::to_string(hostile) + " marker pictures refused: '", 0), 0u)
      << m.LastPicturesRefused();
}

} // namespace
