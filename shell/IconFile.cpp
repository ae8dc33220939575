#include "shell/IconFile.h"

#include "core/images/PictureFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

int IconCount(const std::string &file) {
  const QString name = QString::fromStdString(file);
  if (file.empty() || !QFileInfo(name).isFile()) return 0;
  QImageReader reader(name);
  if (!reader.canRead()) return 0;
  // Formats without several images answer 0.
  return std::max(1, reader.imageCount());
}

QImage LoadIcon(const std::string &file, int index) {
  if (index < 0 || index >= IconCount(file)) return QImage();
  // A JPEG picture, however it is named, goes through the program's JPEG
  // decoder and its budget of scans.
  if (index == 0 && TPictureFile(QString::fromStdString(file)).Format() == "jpeg")
    return ReadPictureFile(QString::fromStdString(file));
  QImageReader reader(QString::fromStdString(file));
  if (index > 0 && !reader.jumpToImage(index)) return QImage();
  return reader.read();
}
