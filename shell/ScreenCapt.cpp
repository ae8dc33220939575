/*
 * Grabs a widget as an image, makes file names for it, and writes it as a bitmap or palette TIFF,
 * with a world file if wanted, or prints it. The naming methods share fileName_, and the folder
 * last chosen in the file dialog is where the next one opens. Both picture writers put the same
 * mark into the file: the two kMark characters and a number from the picture's size.
 */
#include "shell/ScreenCapt.h"

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/Text.h"
#include "platform/Prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Hyphens, because Windows does not allow colons in file names. There is no date, so names can
// recur on another day.
std::string TimeText() { return FormatDateTime("h-nn-ss", Now()); }

} // namespace

TWorldFileRecord TWorldFileRecord::Make(double pixelSize, double cornerX, double cornerY) {
  TWorldFileRecord r;
  // The line order is fixed by the world file format: x size, two rotations, y size, then x and y
  // of the origin. The y size is negative because image rows run downwards: at 0.5 per pixel, row
  // 10 lies 5 below cornerY.
  r.Lines = {FormatFixed(pixelSize, 8), FormatFixed(0, 8), FormatFixed(0, 8), FormatFixed(-pixelSize, 8),
             FormatFixed(cornerX, 8), FormatFixed(cornerY, 8)};
  return r;
}

std::string TWorldFileRecord::Text() const {
  std::string text;
  for (const std::string &line : Lines) text += line + "\r\n";
  return text;
}

TScreenCapt::TScreenCapt(QObject *owner) : TComponent(owner) {}

QImage TScreenCapt::CaptureRect(QWidget *widget) {
  if (!widget || widget->width() == 0 || widget->height() == 0) return QImage();
  // grab() renders the widget itself, so other windows lying over it do not show in the picture.
  return widget->grab().toImage();
}

void TScreenCapt::Keep(const std::string &fileName) {
  fileName_ = fileName;
  const std::string folder = fs::path(fileName).parent_path().string();
  // A bare file name has no parent path and leaves the remembered folder alone.
  if (!folder.empty()) folder_ = folder;
}

std::string TScreenCapt::AskFileName(const std::string &suffix) {
  platform::FileRequest request;
  request.save = true;
  request.title = QStringLiteral("Save to Bitmap");
  request.filter = QStringLiteral("Bitmap (*.bmp)|*.BMP|TIFF (*.tif)|*.TIF");
  request.folder = FromCp1252(folder_);
  request.fileName = FromCp1252(TimeText() + suffix);
  request.defaultExtension = QStringLiteral("BMP");
  QString chosen;
  // Cancelling returns an empty name and keeps the previous file name and folder.
  if (!platform::ChooseFile(request, chosen)) return std::string();
  Keep(ToCp1252(chosen));
  return fileName_;
}

std::string TScreenCapt::TimeFileName() {
  fileName_ = TimeText() + ".BMP";
  return fileName_;
}

std::string TScreenCapt::MakeFileName(const std::string &text, bool withTime) {
  // The member keeps the name without the extension that the caller gets.
  fileName_ = (withTime ? TimeText() : std::string()) + text;
  return fileName_ + ".BMP";
}

std::string TScreenCapt::FreeFileName(const std::string &name) {
  std::error_code ec;
  if (!fs::exists(name, ec)) return name;
  const fs::path p(name);
  const std::string stem = (p.parent_path() / p.stem()).string();
  const std::string ext = p.extension().string();
  std::string free = name;
  // With "a.BMP" taken it tries "a(2).BMP", then "a(3).BMP". An error from exists() reads as not
  // existing and ends the loop.
  for (int k = 2; fs::exists(free, ec); ++k) free = stem + "(" + std::to_string(k) + ")" + ext;
  return free;
}

uint16_t TScreenCapt::MarkValue(const QImage &picture) {
  return uint16_t(uint32_t(picture.width()) * uint32_t(picture.height()) / kMarkDivisor);
}

// Lays out the 8-byte header, colour map, resolutions, mark text, pixels and finally the
// directory, whose entries point back to the offsets noted on the way. Anything but an 8-bit
// indexed picture gives an empty array.
QByteArray TScreenCapt::WriteTiff(const QImage &picture) {
  if (picture.format() != QImage::Format_Indexed8 || picture.isNull()) return QByteArray();
  constexpr uint32_t n = 256; // 2 to the power of the 8 bits per pixel
  const uint32_t width = uint32_t(picture.width()), rows = uint32_t(picture.height());
  const QList<QRgb> colours = picture.colorTable();
  std::vector<uint8_t> out;
  ByteWriter w(out);
  auto pos = [&out] { return uint32_t(out.size()); };
  auto entry = [&w](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    w.U16(tag);
    w.U16(type);
    w.U32(count);
    w.U32(value);
  };
  w.Text("II");
  w.U16(42);
  w.U32(0); // the directory's offset, written last
  // TIFF wants all reds, then all greens, then all blues, in 16 bits each, so 255 becomes 65280.
  // Entries the picture's table lacks are written as black to keep the count at 768.
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < n; ++i) {
      const QRgb rgb = i < uint32_t(colours.size()) ? colours[qsizetype(i)] : 0;
      const int v = c == 0 ? qRed(rgb) : c == 1 ? qGreen(rgb) : qBlue(rgb);
      w.U16(uint16_t(v * 256));
    }
  const uint32_t xres = pos();
  // A fraction, 877/10 = 87.7 dots per inch. Its eight bytes do not fit a directory entry, which
  // holds the offset instead.
  w.U32(877);
  w.U32(10);
  const uint32_t yres = pos();
  w.U32(877);
  w.U32(10);
  const uint32_t text = pos();
  w.Text(std::string_view(kMark, 2));
  w.U16(MarkValue(picture));
  w.Text("      ");
  const uint32_t pixels = pos();
  // Only width bytes per row: QImage pads rows to four bytes, so a row 5 wide takes 8 in memory.
  for (uint32_t y = 0; y < rows; ++y) w.Bytes(ByteSpan(picture.constScanLine(int(y)), width));
  const uint32_t directory = pos();
  // Must equal the number of entries below, which TIFF requires in ascending tag order.
  w.U16(15);
  entry(254, 4, 1, 0);
  // A 16-bit value may be written as 32 bits here, since little-endian order puts its low bytes
  // first.
  entry(256, 3, 1, width);
  entry(257, 3, 1, rows);
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 3);
  entry(273, 4, 1, pixels);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, rows);
  entry(279, 4, 1, rows * width);
  entry(282, 5, 1, xres);
  entry(283, 5, 1, yres);
  entry(296, 3, 1, 2);
  entry(305, 2, 10, text);
  // Offset 8 is the colour map, straight after the header; it changes if anything is put between
  // them.
  entry(320, 3, 3 * n, 8);
  w.U32(0);
  StoreLE(MutableByteSpan(out), 4, directory);
  return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

bool TScreenCapt::SaveTiff(const std::string &fileName, const QImage &picture) {
  // WriteTiff takes indexed pictures only. ThresholdDither picks the nearest palette colour
  // without a dither pattern.
  const QImage indexed = picture.format() == QImage::Format_Indexed8
                             ? picture
                             : picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  QFile file(FromCp1252(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = WriteTiff(indexed);
  return file.write(bytes) == bytes.size();
}

bool TScreenCapt::SaveBitmap(const std::string &fileName, const QImage &picture) {
  const QString name = FromCp1252(fileName);
  if (!picture.save(name, "BMP")) return false;
  QFile file(name);
  // ReadWrite keeps the saved picture, where WriteOnly would truncate it. Bytes 6 to 9 are the
  // bitmap header's reserved fields, so the mark moves no other data.
  if (!file.open(QIODevice::ReadWrite) || !file.seek(6)) return false;
  uint8_t reserved[4] = {uint8_t(kMark[0]), uint8_t(kMark[1]), 0, 0};
  StoreLE(MutableByteSpan(reserved, 4), 2, MarkValue(picture));
  return file.write(reinterpret_cast<const char *>(reserved), 4) == 4;
}

bool TScreenCapt::SaveWorldFile(const std::string &fileName, const TWorldFileRecord &record) {
  // Refused before opening, so an existing file is not truncated for an unfilled record.
  if (!record.Filled()) return false;
  QFile file(FromCp1252(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const std::string text = record.Text();
  return file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

void TScreenCapt::PrintBitmap(QPaintDevice &page, const QImage &picture) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  QPainter painter;
  if (painter.begin(&page)) {
    const QRect area = painter.viewport();
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
      int w = area.width();
      // Fits the page width first, then the height if that is too tall: 800 x 600 on 1000 x 500
      // gives a height of 750, so it becomes 666 x 500, starting at x = 167. The products are
      // 64-bit to avoid overflow.
      int h = int(int64_t(picture.height()) * area.width() / picture.width());
      if (h > area.height()) {
        h = area.height();
        w = int(int64_t(picture.width()) * area.height() / picture.height());
      }
      painter.drawImage(QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h), picture);
    }
    painter.end();
  }
  // Qt stacks override cursors, so every path must reach this line.
  QGuiApplication::restoreOverrideCursor();
}
