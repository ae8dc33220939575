#pragma once
// Pictures from files the program is given: marker symbols and sonar
// pictures, chart pictures, icons (the window's among them), the textures
// of 3-D worlds. A file's format is told by its content alone, once, and
// that one choice serves its size, its reading and every reason given
// (PictureProbe.h). A JPEG picture, whatever its name, is read by the one
// JPEG decoder (JpegCodec.h) with its budget of scans and memory; a file of
// any other format by the image reader, told that format. Used as the image
// reader is: the size the file declares first (nothing decoded), then, when
// wanted, a smaller size to read it at, then the picture.
//
// A picture is read at the size it is kept where its decoder can (a JPEG
// picture through libjpeg's reduced sizes, a PNG picture of 8-bit colour a
// row at a time, a vector picture drawn at that size); any other is
// decoded whole and then scaled. What a file declares is only its word: a
// picture is charged, and held to, what its decoder does, never kept larger
// than it declares nor than it is asked for, and a file that lies about its
// size, or whose decoder cannot be held to it, is refused with the reason.

#include "core/images/PictureProbe.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

class QBuffer;
class QImageReader;

// What a group of pictures read together (a world's textures, a marker
// file's pictures, a window's icon) may still cost: the pixels they decode
// (at the size each is decoded, before it is scaled to the size asked for)
// and the decoding's work, in passes of a JPEG scan over a pixel (a scan of
// a progressive JPEG picture passes over all of its pixels, however small it
// is read; the image reader's decoders take from one to a few dozen times
// that a pixel, PictureWorkPerPixel; a vector picture a share of a pass for
// each shape it draws over the pixels it is drawn at). Each picture read
// against it spends what it took, a refused one what it took before it was
// refused; none may take more than kMostPicturePasses passes over its own
// pixels, so that one hostile picture leaves the rest what they need.
// `What` names the group in the reasons given ("the world's textures").
//
// A group of pictures that were shown before (the saved markers a window
// reads at its start) may keep up to Kept pixels at the size each is kept
// without charge: a picture read at that size is charged only what it
// decodes beyond it, and of its work only what passes over it beyond
// kKeptPasses a pixel; whatever is decoded larger, refused, or kept past
// Kept shares the budget.
struct TPictureBudget {
  int64_t Pixels = 0;
  int64_t Work = 0;
  std::string What;
  int64_t Kept = 0;
};
// The passes over the pixels it keeps that a picture shown before may take
// without charge (what a PNG picture's decoder takes; most of a progressive
// JPEG picture's usual scans).
constexpr int64_t kKeptPasses = 4;

// The budget of one group of pictures read together (a marker file's, a
// window's icon): the pixels of two pictures of 4096 x 4096 decoded whole,
// in four passes over them (a scan each). Measured on a shared 8-core
// machine at a load of 21 to 27 (bench/PictureBench.cpp), a budget of honest
// 4096 x 4096 pictures took 0.7 to 1 s in WebP, GIF or BMP (two pictures);
// at a load of 5 to 6, 0.6 to 0.9 s, and 0.85 s in XPM pictures of two
// colours dithered, one character a pixel (two pictures). An XPM picture is
// charged what its header declares (XpmWorkPerPixel): a budget of 2048 x
// 2048 ones took 0.35 to 0.9 s where their pixels take their colours in no
// order (the slowest), 0.1 to 0.4 s where they come in runs; one of 4096 x
// 4096 pixels and some 390,000 colours, four characters a pixel (5.8 s to
// decode at a load of 21 to 27), is refused before it is decoded.
constexpr int64_t kPictureGroupPixels = int64_t(2) * 4096 * 4096;
constexpr int64_t kPictureGroupWork = 4 * kPictureGroupPixels;
// The most passes of a JPEG scan over its own pixels that any one picture
// may take (more than any honest picture's decoder takes: a progressive
// JPEG picture's encoder writes a dozen scans or so).
constexpr int64_t kMostPicturePasses = 48;
// The work any one picture's reading takes at least, however small it is:
// the image reader's setting up of a decoder is that of some 256 x 256
// passes.
constexpr int64_t kLeastPictureWork = int64_t(1) << 16;
// The largest side a window's icon is shown at.
constexpr int kMaxIconSide = 256;

class TPictureFile {
public:
  // format: "jpeg", "png", "bmp", ..., or null to take the content's; a file
  // whose content is another format than the one named is not read.
  explicit TPictureFile(const QString &path, const char *format = nullptr);

  // The size the file declares (invalid when it cannot be read as a
  // picture, or is refused before anything is decoded; ErrorString says
  // why).
  QSize Size();
  // The format found by its content ("jpeg", "png", ...; empty when none).
  QByteArray Format();
  // Read the picture numbered `image` (from 0) rather than the first: an
  // icon file's later icons, held to the size its directory names as the
  // first is; any other file holds one. Set before anything is asked of it.
  void SetImage(int image) { image_ = image; }
  // The pictures of it that can be read: an icon file's icons, else 1 (0
  // when it is no picture of a format read here).
  int ImageCount();
  // Read at this size rather than the file's own.
  void SetScaledSize(QSize size) { scaled_ = size; }
  // The pixels its decoder passes over when it is read at the size set
  // (a JPEG picture at the reduced size libjpeg reads it at, a vector
  // picture at the size it is drawn at, any other at all it holds); -1 when
  // the file declares no size.
  int64_t DecodePixels();
  // The most megabytes the picture read, and its decoder's working memory,
  // may take: the image reader's own limit unless set (0: no limit).
  void SetAllocationLimit(int megabytes) { limitMB_ = megabytes; }
  // Read against this budget (kept by the caller): a picture that would
  // take more than is left is refused, before it is decoded where its size
  // tells, else as soon as its scans pass the work left; BudgetRefused()
  // then tells so.
  void SetBudget(TPictureBudget *budget) { budget_ = budget; }
  bool BudgetRefused() const { return budgetRefused_; }
  // Refused, by the budget or for what it is: a picture that decodes larger
  // than the size its file declares (Size), or cannot be decoded within the
  // memory that size takes, or whose file lies about it, or of a format
  // whose decoder cannot be held to it, is never kept; ErrorString says
  // which.
  bool Refused() const { return refused_; }
  // The picture; null, with ErrorString saying why, when it cannot be read
  // or is refused.
  QImage Read();
  // Why the last Size or Read failed.
  QString ErrorString() const { return error_; }

private:
  bool Probe();
  void SetUpReader(QImageReader &reader, QBuffer &text);
  QImage ReadOther(int limit);
  QImage ReadJpeg(int limit);
  int64_t FailedWork(int64_t work) const;
  void Refuse(const std::string &why);
  void RefuseByBudget(const std::string &why);

  QString path_;
  QByteArray asked_; // the format named by the caller
  int image_ = 0;
  QSize scaled_;
  int limitMB_ = -1;
  bool probed_ = false;
  // What the probe found: the format told by the content and what its
  // decoder will do; its refusal also why the file is refused before it is
  // decoded. No pictures are counted in a file of no format read here.
  TPictureProbe probe_;
  bool sized_ = false;
  QString sizeError_;
  QString error_;
  TPictureBudget *budget_ = nullptr;
  bool budgetRefused_ = false;
  bool refused_ = false;
};

// The picture of a file, whole, read against a group's budget of its own (a
// null image when it cannot be read or is refused).
QImage ReadPictureFile(const QString &path);
// An icon from a file (the window's, the sidebar's): its picture numbered
// `image` (an icon file's icons; any other file holds one), read as every
// other picture is, against a group's budget of its own, at most
// kMaxIconSide a side; a null image when it cannot be read or is refused,
// with why in *why when given.
QImage ReadIconPicture(const QString &path, int image = 0, std::string *why = nullptr);
// The window icon of a file: its first picture, as ReadIconPicture reads it;
// a null icon when it cannot be read or is refused.
QIcon PictureFileIcon(const QString &path, std::string *why = nullptr);
