#pragma once
// Chart pictures as the chart display and the chart editor read them: the
// size a file declares is checked against what this machine can hold before
// any pixel is read, and a picture that fits is read whole, however much
// larger than the image reader's own default limit it is (charts of 10,000 x
// 10,000 pixels are ordinary). A picture that does not fit, or cannot be
// read, is refused with a reason the operator can act on.

#include <QImage>
#include <QSize>
#include <QString>
#include <string>

// The size the file declares (invalid when it cannot be read as a picture).
// format: "jpeg", "png", "bmp", "tiff", or null to tell from the file.
QSize ChartPictureSize(const QString &path, const char *format = nullptr);

// Empty when a picture of that size may be loaded on this machine, else why
// not.
std::string ChartPictureSizeFault(QSize size);

// The picture as premultiplied 32-bit pixels; null, with the reason in
// fault, when it is too large for this machine or cannot be read.
QImage ReadChartPicture(const QString &path, std::string &fault, const char *format = nullptr);
