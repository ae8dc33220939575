#include "shell/IconFile.h"

#include "core/images/PictureFile.h"

#include <QFileInfo>

int IconCount(const std::string &file) {
  const QString name = QString::fromStdString(file);
  if (file.empty() || !QFileInfo(name).isFile()) return 0;
  // Told by the file's content, as its pictures are read: an icon file's
  // directory counts its icons; any other picture is one.
  return TPictureFile(name).ImageCount();
}

QImage LoadIcon(const std::string &file, int index, std::string *why) {
  if (why) why->clear();
  if (file.empty() || index < 0) return QImage();
  // Read as every picture from outside is: against a budget of its own, held
  // to the size its file declares (an icon file's entry to what its
  // directory names), at no more than an icon is shown at; an icon the file
  // does not hold is refused there, the file looked at once.
  return ReadIconPicture(QString::fromStdString(file), index, why);
}
