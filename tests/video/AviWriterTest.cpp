// The AVI writer: the headers at their offsets, frames bottom-up with
// padded rows, the index, the sizes and counts written at close, and the
// rate patched after a capture.

#include "video/AviWriter.h"

#include "TestSupport.h"
#include "core/base/Bytes.h"

#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string AviBytes(const std::string &path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
uint32_t AviU32(const std::string &b, size_t at) { return GetLE<uint32_t>(AsBytes(b), at); }
uint16_t AviU16(const std::string &b, size_t at) { return GetLE<uint16_t>(AsBytes(b), at); }

} // namespace

TEST(AviWriter, HeadersFramesAndIndexAtTheirPlaces) {
  const std::string path = testing_support::TempDir() + "/c.AVI";
  TAviWriter avi;
  ASSERT_TRUE(avi.Open(path, 7));
  QImage frame(33, 5, QImage::Format_RGB32); // rows of 99 bytes, padded to 100
  for (int i = 0; i < 3; ++i) {
    frame.fill(qRgb(10 * i, 20, 30));
    frame.setPixel(0, 0, qRgb(1, 2, 3)); // top left
    ASSERT_TRUE(avi.AddFrame(frame));
  }
  EXPECT_EQ(avi.FramesWritten(), 3);
  ASSERT_TRUE(avi.Close());

  const std::string b = AviBytes(path);
  const uint32_t frameBytes = 100 * 5;
  ASSERT_EQ(b.size(), 224 + 3 * (8 + frameBytes) + 8 + 3 * 16);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(AviU32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "AVI ");
  EXPECT_EQ(b.substr(12, 4) + b.substr(20, 8), "LISThdrlavih");
  EXPECT_EQ(AviU32(b, 16), 192u);
  // avih: microseconds a frame, bytes a second, flags (index), frames,
  // streams, buffer, width, height.
  EXPECT_EQ(AviU32(b, 32), 1000000u / 7);
  EXPECT_EQ(AviU32(b, 36), frameBytes * 7);
  EXPECT_EQ(AviU32(b, 44), 0x10u);
  EXPECT_EQ(AviU32(b, 48), 3u);
  EXPECT_EQ(AviU32(b, 56), 1u);
  EXPECT_EQ(AviU32(b, 64), 33u);
  EXPECT_EQ(AviU32(b, 68), 5u);
  EXPECT_EQ(b.substr(88, 4) + b.substr(96, 8) + b.substr(108, 8), "LISTstrlstrhvidsDIB ");
  EXPECT_EQ(AviU32(b, TAviWriter::kScaleOffset), 1u);
  EXPECT_EQ(AviU32(b, TAviWriter::kRateOffset), 7u);
  EXPECT_EQ(AviU32(b, 140), 3u); // length
  EXPECT_EQ(b.substr(164, 4), "strf");
  EXPECT_EQ(AviU32(b, 176), 33u);
  EXPECT_EQ(AviU32(b, 180), 5u);
  EXPECT_EQ(AviU16(b, 186), 24u);
  EXPECT_EQ(AviU32(b, 188), 0u);
  EXPECT_EQ(b.substr(212, 4) + b.substr(220, 4), "LISTmovi");
  const size_t idx = 224 + 3 * (8 + frameBytes);
  EXPECT_EQ(AviU32(b, 216), idx - 220);
  // Frame 2: bottom row first, BGR; the top-left pixel opens the last row.
  const size_t f2 = 224 + 2 * (8 + frameBytes);
  EXPECT_EQ(b.substr(f2, 4), "00db");
  EXPECT_EQ(AviU32(b, f2 + 4), frameBytes);
  EXPECT_EQ(b.substr(f2 + 8, 3), std::string("\x1E\x14\x14", 3));       // (20, 20, 30) as B, G, R
  EXPECT_EQ(b.substr(f2 + 8 + 4 * 100, 3), std::string("\x03\x02\x01", 3)); // the top row, last
  EXPECT_EQ(b[f2 + 8 + 99], '\0');                                          // padding
  // The index: key frames, offsets from "movi".
  EXPECT_EQ(b.substr(idx, 4), "idx1");
  EXPECT_EQ(AviU32(b, idx + 4), 48u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.substr(idx + 8 + 16 * i, 4), "00db");
    EXPECT_EQ(AviU32(b, idx + 12 + 16 * i), 0x10u);
    EXPECT_EQ(AviU32(b, idx + 16 + 16 * i), 4 + i * (8 + frameBytes));
    EXPECT_EQ(AviU32(b, idx + 20 + 16 * i), frameBytes);
  }

  // The rate achieved, into the closed file.
  ASSERT_TRUE(TAviWriter::PatchRate(path, 5.4));
  const std::string p = AviBytes(path);
  EXPECT_EQ(AviU32(p, 128), 100000u);
  EXPECT_EQ(AviU32(p, 132), 540000u);
  EXPECT_EQ(p.size(), b.size());
  EXPECT_FALSE(TAviWriter::PatchRate(testing_support::TempDir() + "/none/x.AVI", 5));
}

TEST(AviWriter, AFileThatCannotBeMadeOrAnEmptyOne) {
  TAviWriter avi;
  EXPECT_FALSE(avi.Open(testing_support::TempDir() + "/none/x.AVI", 5));
  EXPECT_FALSE(avi.AddFrame(QImage(4, 4, QImage::Format_RGB32)));
  const std::string path = testing_support::TempDir() + "/empty.AVI";
  ASSERT_TRUE(avi.Open(path, 5));
  ASSERT_TRUE(avi.Close());
  const std::string b = AviBytes(path);
  ASSERT_EQ(b.size(), 224u + 8);
  EXPECT_EQ(AviU32(b, 4), b.size() - 8);
  EXPECT_EQ(AviU32(b, 48), 0u);
}
