#pragma once
// Single JPEG pictures through libjpeg: the frames of MJPEG video files.
// Neither call ever leaves the process on bad data; both report failure.

#include "core/base/Bytes.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

struct jpeg_compress_struct;

// Compresses the picture (any format) at the quality (1..100) into `out`,
// replacing its contents. Camera pictures (32-bit RGB) and 24-bit RGB ones
// go to the encoder as they are; other formats are converted first. False
// on failure.
bool EncodeJpeg(const QImage &picture, int quality, std::vector<uint8_t> &out);

// The compression under EncodeJpeg, for a picture the encoder takes as it is
// (32-bit or 24-bit RGB; false for any other format): libjpeg's defaults,
// then `setUp` sets the compression's own parameters (EncodeJpeg's: the
// quality and the accurate integer DCT). False on failure.
bool CompressJpeg(const QImage &picture, const std::function<void(jpeg_compress_struct &)> &setUp,
                  std::vector<uint8_t> &out);

// The most scans a progressive picture of the size may have: its work is
// held to a budget of scans times pixels, never below the few dozen that
// encoders write at most.
int MaxJpegScans(int64_t width, int64_t height);

// Decompresses one JPEG picture into a 24-bit RGB image; a null image when
// the data is not a whole, decodable picture. Pictures larger than
// `maxPixels` are refused before any pixel memory is taken, and progressive
// ones of more scans than MaxJpegScans as their scans are read.
QImage DecodeJpeg(ByteSpan data, int64_t maxPixels = int64_t(8192) * 8192);
// The same for a frame of a video stream: a picture of any other size than
// the stream's is refused before any pixel memory is taken or decoded, and
// libjpeg's working memory is held to what a frame of that size needs.
QImage DecodeJpegFrame(ByteSpan data, QSize size);
