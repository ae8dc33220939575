// Pictures from files: a JPEG picture, told by its content whatever its
// name, goes through the program's one JPEG decoder and is held to its
// budget of scans (a progressive picture whose scans repeat without end is
// refused, not decoded for tens of seconds); read at a smaller size on the
// way; grey, colour and CMYK pictures alike. Other formats read as the image
// reader reads them.

#include "IconFixture.h"
#include "TestSupport.h"
#include "core/images/JpegCodec.h"
#include "core/images/PictureFile.h"
#include "core/images/PictureProbe.h"
#include "tools/jpeggen/ProgressiveJpeg.h"

#include <QFile>
#include <csetjmp>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace {
using testing_support::TempDir;
using testing_support::WriteBytes;

QImage PictureFilePattern(int w, int h) {
  QImage p(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.setPixel(x, y, qRgb(x % 256, y % 256, 128));
  return p;
}

// One colour of Adobe's inverted CMYK (255: no ink), as a JPEG file.
std::vector<uint8_t> CmykJpeg(int w, int h, uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), {c, m, y, k});
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 && std::abs(qBlue(a) - qBlue(b)) <= 6;
}

TEST(PictureFile, JpegPicturesGoThroughTheOneDecoderAndItsScanBudget) {
  const std::string dir = TempDir();
  const QImage pattern = PictureFilePattern(160, 120);
  // 160 x 120 may have 500 scans (MaxJpegScans): the usual ten, as many as
  // allowed (each refining one bit of one coefficient) and one more; a DC
  // scan repeated, however few times, is refused.
  ASSERT_EQ(MaxJpegScans(160, 120), 500);
  WriteBytes(dir + "/usual.jpg", jpeggen::ProgressiveJpeg(pattern, 90, jpeggen::kUsual, 0));
  WriteBytes(dir + "/endless.jpg", jpeggen::ProgressiveJpeg(pattern, 90, jpeggen::kRefined, 501));
  WriteBytes(dir + "/endless.bmp", jpeggen::ProgressiveJpeg(pattern, 90, jpeggen::kEmpty, 3));
  WriteBytes(dir + "/allowed.bmp", jpeggen::ProgressiveJpeg(pattern, 90, jpeggen::kRefined, 500));
  WriteBytes(dir + "/cmyk.jpg", CmykJpeg(64, 32, 0, 255, 255, 255));
  QImage grey = pattern.convertToFormat(QImage::Format_Grayscale8);
  ASSERT_TRUE(grey.save(QString::fromStdString(dir + "/grey.jpg"), "JPEG", 95));
  ASSERT_TRUE(pattern.save(QString::fromStdString(dir + "/plain.png")));
  struct Case {
    const char *file;
    QSize size; // declared
    bool read;
    QRgb at10x20; // the pixel at (10, 20), when read
  };
  const Case cases[] = {
      {"usual.jpg", {160, 120}, true, pattern.pixel(10, 20)},
      {"endless.jpg", {160, 120}, false, 0},
      {"endless.bmp", {160, 120}, false, 0}, // a JPEG by content under another name
      {"allowed.bmp", {160, 120}, true, 0},
      {"cmyk.jpg", {64, 32}, true, qRgb(0, 255, 255)},
      {"grey.jpg", {160, 120}, true, grey.pixel(10, 20)},
      {"plain.png", {160, 120}, true, pattern.pixel(10, 20)},
  };
  for (const Case &c : cases) {
    const QString path = QString::fromStdString(dir + "/" + c.file);
    TPictureFile file(path);
    EXPECT_EQ(file.Size(), c.size) << c.file;
    EXPECT_EQ(file.Format(), QByteArray(std::string(c.file).ends_with(".png") ? "png" : "jpeg")) << c.file;
    const QImage picture = file.Read();
    EXPECT_EQ(picture.isNull(), !c.read) << c.file;
    EXPECT_EQ(file.ErrorString().isEmpty(), c.read) << c.file;
    if (!c.read) continue;
    EXPECT_EQ(picture.size(), c.size) << c.file;
    if (std::string(c.file) != "allowed.bmp") {
      EXPECT_TRUE(Near(picture.pixel(10, 20), c.at10x20)) << c.file << " " << std::hex << picture.pixel(10, 20);
    }
    // Read alone, a picture may take no more than 48 passes over its pixels
    // (kMostPicturePasses): as many scans as the decoder allows a small
    // picture are more.
    EXPECT_EQ(ReadPictureFile(path).size(), std::string(c.file) == "allowed.bmp" ? QSize(0, 0) : c.size) << c.file;
  }
  // Read smaller on the way: through libjpeg's reduced sizes, then to the
  // size asked exactly.
  TPictureFile scaled(QString::fromStdString(dir + "/usual.jpg"));
  scaled.SetScaledSize(QSize(33, 25));
  const QImage small = scaled.Read();
  EXPECT_EQ(small.size(), QSize(33, 25));
  // A progressive picture is held whole while its scans are read: refused
  // when that passes the allocation limit (a megabyte: 1200 x 600).
  WriteBytes(dir + "/wide.jpg", jpeggen::ProgressiveJpeg(PictureFilePattern(1200, 600), 90, jpeggen::kUsual, 0));
  TPictureFile limited(QString::fromStdString(dir + "/wide.jpg"));
  limited.SetAllocationLimit(1);
  EXPECT_TRUE(limited.Read().isNull());
  limited.SetAllocationLimit(16);
  EXPECT_EQ(limited.Read().size(), QSize(1200, 600));
  // A window icon of a JPEG picture comes through the same decoder.
  EXPECT_TRUE(PictureFileIcon(QString::fromStdString(dir + "/endless.bmp")).isNull());
  EXPECT_FALSE(PictureFileIcon(QString::fromStdString(dir + "/usual.jpg")).isNull());
}

// What a file declares is only its word: an icon file whose directory
// says 256 x 256 over a larger PNG picture is refused before anything of it
// is decoded, with what its entry holds; a budget is charged what was
// decoded, not what was declared.
TEST(PictureFile, APictureIsHeldToWhatItDecodesNotWhatItDeclares) {
  const std::string dir = TempDir();
  const auto write = [&dir](const char *name, const QByteArray &bytes) {
    WriteBytes(dir + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return QString::fromStdString(dir + "/" + name);
  };
  const QByteArray huge = testing_support::LyingIcon(256, 4096, 4096);
  ASSERT_LT(huge.size(), 100 * 1024);
  struct Case {
    const char *file;
    QByteArray bytes;
    QSize read;      // invalid: refused
    std::string why; // the reason, when refused
    int64_t charged; // the budget's pixels spent
  };
  const Case cases[] = {
      {"honest.ico", testing_support::LyingIcon(64, 64, 64), {64, 64}, "", 64 * 64},
      {"huge.ico", huge, {}, "its first icon names 256 x 256 pixels and holds a picture of 4096 x 4096", 0},
      {"wide.ico", testing_support::LyingIcon(256, 512, 256), {},
       "its first icon names 256 x 256 pixels and holds a picture of 512 x 256", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = write(c.file, c.bytes);
    TPictureBudget budget{int64_t(1) << 30, int64_t(1) << 30, "the test's pictures"};
    TPictureFile file(path);
    file.SetBudget(&budget);
    EXPECT_EQ(file.Size(), c.read);
    const QImage picture = file.Read();
    EXPECT_EQ(picture.isNull(), !c.read.isValid());
    if (c.read.isValid()) {
      EXPECT_EQ(picture.size(), c.read);
    }
    EXPECT_EQ(file.Refused(), !c.read.isValid());
    EXPECT_FALSE(file.BudgetRefused());
    EXPECT_EQ(file.ErrorString().toStdString(), c.why);
    EXPECT_EQ((int64_t(1) << 30) - budget.Pixels, c.charged);
    EXPECT_EQ((int64_t(1) << 30) - budget.Work,
              c.charged ? std::max(kLeastPictureWork, c.charged * PictureWorkPerPixel("ico")) : 0);
    // Without a budget, and at a smaller size, the same.
    EXPECT_EQ(ReadPictureFile(path).isNull(), !c.read.isValid());
    TPictureFile smaller(path);
    smaller.SetScaledSize(QSize(32, 32));
    EXPECT_EQ(smaller.Read().isNull(), !c.read.isValid());
  }
}

} // namespace
