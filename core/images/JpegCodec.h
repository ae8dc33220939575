#pragma once
// JPEG pictures through libjpeg: the frames of MJPEG video files, and every
// JPEG picture the program reads from a file it is given (PictureFile.h).
// No call ever leaves the process on bad data; each reports failure.
//
// A progressive picture is read over as many scans as it holds, each a pass
// over the blocks of the components it holds, so every decode is held to a
// budget of scans (MaxJpegScans) and of work, a scan that reads again what
// an earlier one read is refused, and its whole-picture working memory is
// held to what the caller allows.

#include "core/base/Bytes.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>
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

// Whether data begins as a JPEG picture does (its start-of-image marker).
bool IsJpeg(ByteSpan data);

// What a decode took: the pixels it decoded (at the size libjpeg read the
// picture, before any smooth scaling) and its work, in passes over the
// picture's full size (of a progressive picture, each scan the share of the
// picture's blocks it reads, however small the picture is read; one for any
// other), also when it was refused part way.
struct TJpegSpent {
  int64_t Pixels = 0;
  int64_t Work = 0;
};

// How a picture from a file is decoded (DecodeJpegFile).
struct TJpegDecode {
  // Refused, before anything is decoded, when the picture is larger (at its
  // full size: a progressive picture is held whole while its scans are read).
  int64_t MaxPixels = int64_t(8192) * 8192;
  // Read at this size (invalid: its own): decoded at the smallest of libjpeg's
  // reduced sizes (down to an eighth each way) that is at least as large,
  // then scaled smoothly to it.
  QSize ScaledSize;
  // The most bytes the decoded picture and libjpeg's working memory (a
  // progressive picture's coefficients) may each take; 0: no bound.
  size_t MaxBytes = 0;
  // The most pixels it may decode (at the size libjpeg reads it), refused
  // before anything is decoded; and the most work (TJpegSpent), refused
  // before anything is decoded when one pass is more, else as soon as its
  // scans pass it.
  int64_t MaxDecodedPixels = INT64_MAX;
  int64_t MaxWork = INT64_MAX;
  // Where what the decode took is written, when given.
  TJpegSpent *Spent = nullptr;
};

// The size libjpeg reads a picture of `full` pixels at when it is asked for
// `wanted` (TJpegDecode::ScaledSize; invalid: its own size).
QSize JpegDecodedSize(QSize full, QSize wanted);

// The size a JPEG file declares, read from its header; invalid when the file
// cannot be read or is no JPEG picture. `path` is the file's name as the
// system spells it (QFile::encodeName).
QSize JpegFileSize(const std::string &path);
// The picture of a JPEG file as 32-bit RGB (QImage::Format_RGB32): grey,
// colour and CMYK pictures alike; a null image for anything that is not a
// whole, decodable picture, or that `how` or the scan budget refuses, with
// why in `fault` when given ("it has more than 500 scans, ...").
QImage DecodeJpegFile(const std::string &path, const TJpegDecode &how, std::string *fault = nullptr);
