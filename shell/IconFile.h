#pragma once
// Icons of the sidebar from icon files (.ico, which may hold several, and
// single pictures such as .png), read as every picture from outside is
// (core/images/PictureFile.h).

#include <QImage>
#include <string>

// How many icons the file holds: 0 when it does not exist or is no picture.
int IconCount(const std::string &file);
// Icon `index` of the file; a null image when there is none, with why in
// *why when given.
QImage LoadIcon(const std::string &file, int index, std::string *why = nullptr);
