#pragma once
// Single JPEG pictures through libjpeg: the frames of MJPEG video files.
// Neither call ever leaves the process on bad data; both report failure.

#include "core/base/Bytes.h"

#include <QImage>
#include <cstdint>
#include <vector>

// Compresses the picture (any format; converted to 24-bit RGB) at the
// quality (1..100) into `out`, replacing its contents. False on failure.
bool EncodeJpeg(const QImage &picture, int quality, std::vector<uint8_t> &out);

// Decompresses one JPEG picture into a 24-bit RGB image; a null image when
// the data is not a whole, decodable picture. Pictures larger than
// `maxPixels` are refused before any pixel memory is taken.
QImage DecodeJpeg(ByteSpan data, int64_t maxPixels = int64_t(8192) * 8192);
