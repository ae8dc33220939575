// Marker and chart pictures are files from outside: a JPEG picture among
// them goes through the program's one JPEG decoder with its budget of
// scans, so that a progressive picture whose scans repeat without end is
// refused at once rather than decoded for tens of seconds, however many
// markers name copies of it; an honest progressive picture reads.

#include "positioning/charts/ChartPicture.h"
#include "positioning/charts/TrackPointManager.h"

#include "TestSupport.h"
#include "core/images/JpegCodec.h"
#include "tools/jpeggen/ProgressiveJpeg.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
using testing_support::TempDir;
using testing_support::WriteBytes;
using testing_support::WriteFile;

TEST(MarkerPictures, ProgressiveJpegPicturesAreHeldToTheScanBudget) {
  const std::string dir = TempDir();
  QImage picture(160, 120, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  ASSERT_EQ(MaxJpegScans(160, 120), 500);
  const std::vector<uint8_t> endless = jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 501);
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

} // namespace
