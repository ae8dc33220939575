#pragma once
// TScreenCapt: grabbing, naming, printing and the snapshot files (BMP with
// the program's mark, 8-bit TIFF, and the world files that place a sonar
// picture on a chart).
//
// The program marks its BMP files: the two reserved words of the 14-byte
// file header hold kMark and width x height / kMarkDivisor (low 16 bits);
// the same two letters and value open the TIFF's 10-byte software text.

#include "core/base/Component.h"

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>
#include <string>

class QPaintDevice;
class QWidget;

// The six lines of a world file, in file order: x pixel size, two rotation
// terms, y pixel size (negative), x and y of the upper-left corner.
struct TWorldFileRecord {
  std::array<std::string, 6> Lines;
  // Each number "%0.8f"; the rotation terms 0.
  static TWorldFileRecord Make(double pixelSize, double cornerX, double cornerY);
  // A record without its first or fourth line is not written.
  bool Filled() const { return !Lines[0].empty() && !Lines[3].empty(); }
  // The file's text: one number a line.
  std::string Text() const;
};

class TScreenCapt : public TComponent {
  Q_OBJECT

public:
  static constexpr char kMark[2] = {'D', 'R'};
  static constexpr uint32_t kMarkDivisor = 100;

  explicit TScreenCapt(QObject *owner = nullptr);

  // The last snapshot file name and folder.
  const std::string &FileName() const { return fileName_; }
  const std::string &Folder() const { return folder_; }
  void SetFolder(const std::string &folder) { folder_ = folder; }

  // The screen area of the widget (its window's pixels, grabbed).
  static QImage CaptureRect(QWidget *widget);

  // The save dialog "Save to Bitmap" (BMP or TIFF), starting in the last
  // folder with the time "h-nn-ss" followed by suffix as its proposal; the
  // chosen name (kept with its folder), or empty when cancelled.
  std::string AskFileName(const std::string &suffix = std::string());
  std::string GetFileName() { return AskFileName(); }
  // The time "h-nn-ss" followed by ".BMP" (kept as FileName).
  std::string TimeFileName();
  // The time when asked for, then the text, then ".BMP".
  std::string MakeFileName(const std::string &text, bool withTime);
  // The name as it is when no file has it, else the first of "name(2).ext",
  // "name(3).ext", ... that is free.
  static std::string FreeFileName(const std::string &name);

  // The 8-bit TIFF of an indexed picture; empty for any other format.
  static QByteArray WriteTiff(const QImage &picture);
  // The picture reduced to 8 bits per pixel, written as TIFF. False when
  // the file cannot be written.
  static bool SaveTiff(const std::string &fileName, const QImage &picture);
  // The picture as a BMP file with the program's mark.
  static bool SaveBitmap(const std::string &fileName, const QImage &picture);
  static bool SaveWorldFile(const std::string &fileName, const TWorldFileRecord &record);
  static uint16_t MarkValue(const QImage &picture);

  // Prints the picture on the printer's page: the page's width (or its
  // height when the picture would be taller), centred.
  static void PrintBitmap(QPaintDevice &page, const QImage &picture);

private:
  void Keep(const std::string &fileName);

  std::string fileName_;
  std::string folder_;
};
