#pragma once
// Pictures from files the program is given: marker symbols and sonar
// pictures, chart pictures, icons, the textures of 3-D worlds. A file whose
// content is a JPEG picture, whatever its name, is read by the one JPEG
// decoder (JpegCodec.h) with its budget of scans and memory; a file of any
// other format by the image reader. Used as the image reader is: the size
// the file declares first (nothing decoded), then, when wanted, a smaller
// size to read it at, then the picture. What a file declares is only its
// word: a picture is charged, and held to, what its reader decodes.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>

// What a group of pictures read together (a world's textures, a marker
// file's pictures) may still cost: the pixels they decode (at the size each
// is decoded, before it is scaled to the size asked for: only a JPEG
// picture is decoded smaller) and the decoding's work, in passes over a
// picture's full size (one a scan of a progressive JPEG picture, however
// small it is read; one for any other). Each picture read against it spends
// what it took, a refused one what it took before it was refused. `What`
// names the group in the reasons given ("the world's textures").
struct TPictureBudget {
  int64_t Pixels = 0;
  int64_t Work = 0;
  std::string What;
};

class TPictureFile {
public:
  // format: "jpeg", "png", "bmp", ..., or null to tell from the content.
  explicit TPictureFile(const QString &path, const char *format = nullptr);

  // The size the file declares (invalid when it cannot be read as a picture).
  QSize Size();
  // The format found ("jpeg", "png", ...; empty when none).
  QByteArray Format();
  // Read at this size rather than the file's own.
  void SetScaledSize(QSize size) { scaled_ = size; }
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
  // memory that size takes, is never kept; ErrorString says which.
  bool Refused() const { return refused_; }
  // The picture; null, with ErrorString saying why, when it cannot be read
  // or is refused.
  QImage Read();
  // Why the last Size or Read failed.
  QString ErrorString() const { return error_; }

private:
  bool Jpeg();
  QImage ReadOther(int limit);
  QImage ReadJpeg(int limit);
  void Refuse(const std::string &why);

  QString path_;
  QByteArray format_;
  QSize scaled_;
  int limitMB_ = -1;
  int jpeg_ = -1; // unknown, no, yes
  QString error_;
  TPictureBudget *budget_ = nullptr;
  bool budgetRefused_ = false;
  bool refused_ = false;
};

// The picture of a file, whole (a null image when it cannot be read).
QImage ReadPictureFile(const QString &path);
// A window icon from a file: a JPEG picture decoded here, any other file
// (icon files of several sizes among them) as the icon reader takes it.
QIcon PictureFileIcon(const QString &path);
