// The AVI reader: frames of both codecs read back from the writer's files,
// the frame count from the index (or from the frames when there is none),
// damaged files, and the rate fix-up that finds the headers by walking them.

#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "core/images/JpegCodec.h"

#include "TestSupport.h"
#include "core/base/Bytes.h"
#include "tools/jpeggen/ProgressiveJpeg.h"

#include <QColor>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
std::vector<uint8_t> Vec(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A frame whose number can be read back from its pixels, even after JPEG:
// bands of a few grey levels carry the bits.
QImage NumberedFrame(int n, int w = 64, int h = 48) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int bit = 0; bit < 8; ++bit) {
    const int v = (n >> bit) & 1 ? 230 : 20;
    for (int y = 0; y < h; ++y)
      for (int x = bit * w / 8; x < (bit + 1) * w / 8; ++x) img.setPixel(x, y, qRgb(v, v, v));
  }
  return img;
}
int ReadNumber(const QImage &img) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (qGray(img.pixel(bit * img.width() / 8 + img.width() / 16, img.height() / 2)) > 128) n |= 1 << bit;
  return n;
}

std::string WriteNumbered(const std::string &name, const std::string &codec, int frames) {
  const std::string path = testing_support::TempDir() + "/" + name;
  TAviWriter avi;
  EXPECT_TRUE(avi.Open(path, 25, codec));
  for (int i = 1; i <= frames; ++i) EXPECT_TRUE(avi.AddFrame(NumberedFrame(i)));
  EXPECT_TRUE(avi.Close());
  return path;
}

// A flat grey picture as a progressive JPEG, full colour (no subsampling,
// the most memory a decoder needs): with `scans` 0 the encoder's usual
// script (ten scans), else a valid script of that many scans, each
// coefficient a scan of its own and its bits refined one at a time.
std::vector<uint8_t> ProgressiveJpeg(int w, int h, size_t scans) {
  QImage grey(w, h, QImage::Format_RGB888);
  grey.fill(QColor(128, 128, 128));
  std::vector<uint8_t> out =
      jpeggen::ProgressiveJpeg(grey, 75, scans == 0 ? jpeggen::kUsual : jpeggen::kRefined, scans);
  EXPECT_FALSE(out.empty()) << "no picture of " << scans << " scans";
  return out;
}

} // namespace

TEST(AviReader, ReadsEveryFrameOfBothCodecsInAnyOrder) {
  struct Case {
    const char *codec, *handler, *readCodec;
  };
  for (const Case c : {Case{"DIB ", "DIB ", "DIB "}, Case{"FFDS", "FFDS", "MJPG"}, Case{"MJPG", "MJPG", "MJPG"}}) {
    SCOPED_TRACE(c.codec);
    const std::string path = WriteNumbered(std::string("n") + c.handler[0] + ".avi", c.codec, 7);
    TAviReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.FrameCount(), 7);
    EXPECT_EQ(r.Handler(), c.handler);
    EXPECT_EQ(r.Codec(), c.readCodec);
    EXPECT_EQ(r.Width(), 64);
    EXPECT_EQ(r.Height(), 48);
    EXPECT_EQ(r.Rate(), 25u);
    EXPECT_EQ(r.Scale(), 1u);
    for (int n : {6, 0, 3, 3, 5}) EXPECT_EQ(ReadNumber(r.ReadFrame(n)), n + 1) << n;
    EXPECT_TRUE(r.ReadFrame(7).isNull());
    EXPECT_TRUE(r.ReadFrame(-1).isNull());
    EXPECT_EQ(TAviReader::FileFrameCount(path), 7);
  }
}

TEST(AviReader, UncompressedPixelsAreExact) {
  const std::string path = testing_support::TempDir() + "/exact.avi";
  QImage img(5, 3, QImage::Format_RGB888); // rows padded to 16 bytes
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) img.setPixel(x, y, qRgb(x * 40, y * 70, 200 - x - y));
  TAviWriter avi;
  ASSERT_TRUE(avi.Open(path, 5));
  ASSERT_TRUE(avi.AddFrame(img));
  ASSERT_TRUE(avi.Close());
  TAviReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.ReadFrame(0), img);
}

TEST(AviReader, OddSizedJpegFramesArePaddedAndIndexed) {
  const std::string path = WriteNumbered("odd.avi", "MJPG", 5);
  const std::string b = ReadFile(path);
  // Every chunk of the movi list starts on an even offset and is listed.
  size_t at = 224;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(b.substr(at, 4), "00dc") << i;
    const uint32_t size = GetLE<uint32_t>(AsBytes(b), at + 4);
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(b.substr(at, 4), "idx1");
}

TEST(AviReader, DamagedAndForeignFiles) {
  const std::string good = ReadFile(WriteNumbered("d.avi", "FFDS", 4));
  TAviReader r;
  // Not RIFF, not AVI, empty, missing.
  EXPECT_FALSE(r.OpenBytes({}));
  EXPECT_FALSE(r.OpenBytes(Vec("RIFF\x04\0\0\0WAVE")));
  EXPECT_FALSE(r.OpenBytes(Vec(good.substr(0, 100))));
  EXPECT_FALSE(r.Open(testing_support::TempDir() + "/none.avi"));
  EXPECT_EQ(TAviReader::FileFrameCount(testing_support::TempDir() + "/none.avi"), 0);

  // Without its index (a recording never closed): the frames are found by
  // walking the movi list, and the cut last frame is left out.
  const size_t idx = good.find("idx1");
  ASSERT_NE(idx, std::string::npos);
  ASSERT_TRUE(r.OpenBytes(Vec(good.substr(0, idx))));
  EXPECT_EQ(r.FrameCount(), 4);
  ASSERT_TRUE(r.OpenBytes(Vec(good.substr(0, idx - 10))));
  EXPECT_EQ(r.FrameCount(), 3);
  EXPECT_EQ(ReadNumber(r.ReadFrame(2)), 3);

  // An index entry pointing past the frames is dropped; a frame whose JPEG
  // is garbage reads as a null picture.
  std::string bad = good;
  StoreLE(MutableByteSpan(reinterpret_cast<uint8_t *>(bad.data()), bad.size()), idx + 8 + 16 + 8, 0x7FFFFFF0u);
  ASSERT_TRUE(r.OpenBytes(Vec(bad)));
  EXPECT_EQ(r.FrameCount(), 3);
  bad = good;
  bad[224 + 8] = 'x'; // the first frame's JPEG signature
  ASSERT_TRUE(r.OpenBytes(Vec(bad)));
  EXPECT_TRUE(r.ReadFrame(0).isNull());
  EXPECT_EQ(ReadNumber(r.ReadFrame(1)), 2);
}

// A recording the program never closed (killed, a crash, a power cut):
// its RIFF and frame list sizes are still 0 and it has no index. Cut at any
// byte, it reads to its last whole frame; zeros behind the frames (what a
// power cut can leave) end the frames.
TEST(AviReader, ARecordingNeverClosedReadsToItsLastWholeFrame) {
  for (const std::string codec : {"DIB ", "FFDS"}) {
    const std::string path = testing_support::TempDir() + "/open.avi";
    TAviWriter avi;
    ASSERT_TRUE(avi.Open(path, 5, codec));
    std::vector<int64_t> ends; // where each frame's bytes end (its pad byte may follow)
    for (int i = 1; i <= 5; ++i) {
      const int64_t at = std::max<int64_t>(avi.BytesWritten(), 224); // the headers come with the first frame
      ASSERT_TRUE(avi.AddFrame(NumberedFrame(i)));
      const std::string chunk = ReadFile(path).substr(size_t(at), 8);
      ends.push_back(at + 8 + GetLE<uint32_t>(ByteSpan(reinterpret_cast<const uint8_t *>(chunk.data()), 8), 4));
    }
    const std::string open = ReadFile(path); // as the crash left it
    ASSERT_EQ(int64_t(open.size()), avi.BytesWritten()) << codec;
    std::vector<int64_t> cuts; // every byte around each frame's end, a stride between
    for (int64_t e : ends)
      for (int64_t d = -9; d <= 9; ++d) cuts.push_back(e + d);
    for (int64_t c = 224; c < int64_t(open.size()); c += 61) cuts.push_back(c);
    TAviReader r;
    for (int64_t cut : cuts) {
      if (cut > int64_t(open.size())) continue;
      const int whole = int(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
      ASSERT_TRUE(r.OpenBytes(Vec(open.substr(0, size_t(cut))))) << codec << " cut at " << cut;
      ASSERT_EQ(r.FrameCount(), whole) << codec << " cut at " << cut;
    }
    std::string zeros = open;
    zeros.append(65536, '\0');
    for (const std::string &bytes : {open, zeros}) {
      ASSERT_TRUE(r.OpenBytes(Vec(bytes))) << codec;
      ASSERT_EQ(r.FrameCount(), 5) << codec;
      for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadNumber(r.ReadFrame(i)), i + 1) << codec;
    }
    const std::string copy = testing_support::TempDir() + "/copy.avi";
    WriteFile(copy, open);
    EXPECT_EQ(TAviReader::FileFrameCount(copy), 5) << codec;
  }
}

// A file that comes beside a log from anywhere: its stream says 8 x 8 and
// its one MJPEG frame claims another size in its own header (16000 x 16000
// took 730 MB and seconds of the main thread to decode). Only a frame of
// the stream's size is decoded.
TEST(AviReader, AFrameClaimingAnotherSizeThanItsStreamIsRefused) {
  std::string good;
  {
    const std::string path = testing_support::TempDir() + "/tiny.avi";
    TAviWriter avi;
    ASSERT_TRUE(avi.Open(path, 5, "MJPG"));
    ASSERT_TRUE(avi.AddFrame(NumberedFrame(3, 8, 8)));
    ASSERT_TRUE(avi.Close());
    good = ReadFile(path);
  }
  // The frame's start-of-frame segment: marker, length, precision, height, width.
  const size_t sof = good.find("\xFF\xC0", 224);
  ASSERT_NE(sof, std::string::npos);
  struct Claim {
    uint16_t width, height;
    bool shown;
  };
  for (const Claim c : {Claim{16, 8, false}, Claim{8, 16, false}, Claim{16000, 16000, false}, Claim{8, 8, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string hostile = good;
    auto bytes = MutableByteSpan(reinterpret_cast<uint8_t *>(hostile.data()), hostile.size());
    StoreBE(bytes, sof + 5, c.height);
    StoreBE(bytes, sof + 7, c.width);
    TAviReader r;
    ASSERT_TRUE(r.OpenBytes(Vec(hostile)));
    ASSERT_EQ(QSize(r.Width(), r.Height()), QSize(8, 8));
    ASSERT_EQ(r.FrameCount(), 1);
    const QImage frame = r.ReadFrame(0);
    EXPECT_EQ(!frame.isNull(), c.shown);
    if (c.shown) {
      EXPECT_EQ(frame.size(), QSize(8, 8));
    }
  }
  EXPECT_LT(good.size(), 1000u);
}

// A stream larger than any recording of this system (4096 x 2160) is no
// recording of it: refused before a frame is read (a 394-byte file of
// 16384 x 16384 frames took 23 s and 781 MB a frame), with a line naming
// the file. A rate fix-up still walks the headers of any size of file.
TEST(AviReader, StreamsLargerThanAnyRecordingAreRefusedUnread) {
  const std::string tiny = ReadFile(WriteNumbered("tiny8.avi", "MJPG", 2));
  const size_t strf = tiny.find("strf");
  ASSERT_NE(strf, std::string::npos);
  struct Stream {
    int32_t width, height;
    bool opens;
  };
  for (const Stream c :
       {Stream{4096, 2160, true}, Stream{4096, -2160, true}, Stream{64, 48, true}, Stream{4097, 2160, false},
        Stream{4096, 2161, false}, Stream{2160, 4096, false}, Stream{16384, 16384, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string claimed = tiny;
    auto bytes = MutableByteSpan(reinterpret_cast<uint8_t *>(claimed.data()), claimed.size());
    StoreLE(bytes, strf + 8 + 4, c.width);
    StoreLE(bytes, strf + 8 + 8, c.height);
    const std::string path = testing_support::TempDir() + "/claimed.avi";
    WriteFile(path, claimed);
    TAviReader r;
    EXPECT_EQ(r.Open(path), c.opens);
    EXPECT_EQ(TAviReader::FileFrameCount(path), c.opens ? 2 : 0);
    if (c.opens) {
      EXPECT_EQ(r.Refusal(), "");
      EXPECT_EQ(QSize(r.Width(), r.Height()), QSize(c.width, std::abs(c.height)));
    } else {
      EXPECT_EQ(r.Refusal(), "Video file '" + path + "' refused: its frames are " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) +
                                 ", larger than the 4096 x 2160 of any recording of this system");
    }
  }
  // Damaged or foreign files are no refusal of a recording.
  TAviReader r;
  EXPECT_FALSE(r.OpenBytes(Vec(tiny.substr(0, 100))));
  EXPECT_EQ(r.Refusal(), "");

  // A screen capture of a wider screen is larger, and has its rate fixed.
  const std::string screen = testing_support::TempDir() + "/screen.avi";
  {
    TAviWriter avi;
    ASSERT_TRUE(avi.Open(screen, 5, "MJPG"));
    ASSERT_TRUE(avi.AddFrame(NumberedFrame(1, 5120, 16)));
    ASSERT_TRUE(avi.Close());
  }
  ASSERT_TRUE(TAviWriter::PatchRate(screen, 2));
  EXPECT_EQ(GetLE<uint32_t>(AsBytes(ReadFile(screen)), 132), 200000u);
}

TEST(AviReader, RateFixUpFindsTheHeadersByWalkingThem) {
  const std::string path = WriteNumbered("rate.avi", "FFDS", 3);
  ASSERT_TRUE(TAviWriter::PatchRate(path, 6));
  TAviReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.Scale(), 100000u);
  EXPECT_EQ(r.Rate(), 600000u);
  EXPECT_EQ(GetLE<uint32_t>(AsBytes(ReadFile(path)), 32), 166667u); // the main header's time a frame
  EXPECT_EQ(r.FrameCount(), 3);

  // A file with a JUNK chunk before the headers: the stream header is not at
  // 128, and the fix-up still finds it (and leaves byte 128 alone).
  std::string b = ReadFile(WriteNumbered("junk.avi", "DIB ", 2));
  const std::string junk = std::string("JUNK\x08\0\0\0", 8) + std::string(8, '\xAB');
  b.insert(12, junk);
  StoreLE(MutableByteSpan(reinterpret_cast<uint8_t *>(b.data()), b.size()), 4, uint32_t(b.size() - 8));
  const std::string moved = testing_support::TempDir() + "/moved.avi";
  WriteFile(moved, b);
  ASSERT_TRUE(TAviWriter::PatchRate(moved, 10));
  const std::string p = ReadFile(moved);
  EXPECT_EQ(p.substr(128, 16), b.substr(128, 16));          // the usual places hold something else here
  EXPECT_EQ(GetLE<uint32_t>(AsBytes(p), 32 + 16), 100000u); // the main header's time a frame
  EXPECT_EQ(GetLE<uint32_t>(AsBytes(p), 128 + 16), 100000u);
  EXPECT_EQ(GetLE<uint32_t>(AsBytes(p), 132 + 16), 1000000u);
  EXPECT_EQ(p.size(), b.size());

  // Not an AVI file: left as it is.
  const std::string text = testing_support::TempDir() + "/not.avi";
  WriteFile(text, std::string(300, 'x'));
  EXPECT_FALSE(TAviWriter::PatchRate(text, 5));
  EXPECT_EQ(ReadFile(text), std::string(300, 'x'));
}

TEST(JpegCodec, RoundTripAndRefusals) {
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(NumberedFrame(0xA5, 32, 16), 85, jpeg));
  const QImage back = DecodeJpeg(ByteSpan(jpeg));
  ASSERT_EQ(back.size(), QSize(32, 16));
  EXPECT_EQ(ReadNumber(back), 0xA5);
  EXPECT_TRUE(DecodeJpeg(ByteSpan(jpeg), 100).isNull()); // larger than allowed
  EXPECT_TRUE(DecodeJpeg(ByteSpan(jpeg.data(), 20)).isNull());
  EXPECT_FALSE(EncodeJpeg(QImage(), 85, jpeg));
}

// A progressive frame is read in as many passes over the picture as it has
// scans, so a larger picture may have fewer: 500 at 800 x 600, 115 at
// 1920 x 1080, 48 at the largest recording (4096 x 2160), still more than
// an encoder writes. Up to its scans a frame of the stream's size decodes
// (its memory within what a frame of that size needs); one of more scans
// is refused.
TEST(JpegCodec, ProgressiveFramesDecodeUpToTheScansTheirSizeAllows) {
  struct Case {
    int width, height;
    size_t scans;
    bool shown;
  };
  for (const Case c : {Case{800, 600, 0, true}, Case{800, 600, 500, true}, Case{800, 600, 501, false},
                       Case{800, 600, 2090, false}, Case{1920, 1080, 115, true}, Case{1920, 1080, 116, false},
                       Case{4096, 2160, 0, true}, Case{4096, 2160, 48, true}, Case{4096, 2160, 49, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.scans));
    const std::vector<uint8_t> jpeg = ProgressiveJpeg(c.width, c.height, c.scans);
    const QImage frame = DecodeJpegFrame(ByteSpan(jpeg), QSize(c.width, c.height));
    EXPECT_EQ(!frame.isNull(), c.shown);
    if (c.shown) {
      EXPECT_EQ(qGray(frame.pixel(c.width / 2, c.height / 2)), 128);
    }
    EXPECT_EQ(DecodeJpeg(ByteSpan(jpeg)).isNull(), !c.shown);
  }
}

// Camera pictures reach the encoder in their own pixel layout: whatever the
// format, red stays red and blue stays blue (a swapped channel order turns
// the sea orange).
TEST(JpegCodec, ColoursSurviveEveryInputFormat) {
  const QRgb colours[] = {qRgb(220, 30, 20), qRgb(20, 200, 30), qRgb(30, 40, 230), qRgb(240, 240, 40)};
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888,
                                      QImage::Format_BGR888, QImage::Format_ARGB32_Premultiplied}) {
    SCOPED_TRACE(int(format));
    QImage picture(64, 16, format);
    for (int i = 0; i < 4; ++i)
      for (int y = 0; y < 16; ++y)
        for (int x = 16 * i; x < 16 * (i + 1); ++x) picture.setPixel(x, y, colours[i]);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(EncodeJpeg(picture, 85, jpeg));
    const QImage back = DecodeJpeg(ByteSpan(jpeg));
    ASSERT_EQ(back.size(), picture.size());
    for (int i = 0; i < 4; ++i) {
      const QRgb got = back.pixel(16 * i + 8, 8);
      EXPECT_NEAR(qRed(got), qRed(colours[i]), 12) << i;
      EXPECT_NEAR(qGreen(got), qGreen(colours[i]), 12) << i;
      EXPECT_NEAR(qBlue(got), qBlue(colours[i]), 12) << i;
    }
  }
}
