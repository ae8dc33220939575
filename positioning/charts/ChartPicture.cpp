#include "positioning/charts/ChartPicture.h"

#include "core/images/PictureFile.h"
#include "platform/ChartPictureLimit.h"
#include "platform/Memory.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace {

// The image reader refuses pictures beyond a process-wide allocation limit
// (256 MB by default), which protects every other reader of pictures; a chart
// whose size was checked against the machine is read with the limit raised to
// what it needs, and the limit is put back at once.
class TChartAllocationLimit {
public:
  explicit TChartAllocationLimit(int64_t bytes) : saved_(QImageReader::allocationLimit()) {
    const int64_t mb = bytes / (1024 * 1024) + 1;
    // Room for the reader's own working copy of a row format wider than 32 bits.
    const int64_t needed = std::min<int64_t>(mb * 2, INT32_MAX);
    if (saved_ != 0 && needed > saved_) QImageReader::setAllocationLimit(int(needed));
  }
  ~TChartAllocationLimit() { QImageReader::setAllocationLimit(saved_); }
  TChartAllocationLimit(const TChartAllocationLimit &) = delete;
  TChartAllocationLimit &operator=(const TChartAllocationLimit &) = delete;

private:
  int saved_;
};

} // namespace

QSize ChartPictureSize(const QString &path, const char *format) { return TPictureFile(path, format).Size(); }

std::string ChartPictureSizeFault(QSize size) {
  return platform::ChartPictureFault(size.width(), size.height(), platform::ActiveMemory().PhysicalBytes());
}

QImage ReadChartPicture(const QString &path, std::string &fault, const char *format) {
  fault.clear();
  // A JPEG chart goes through the program's one JPEG decoder and its budget
  // of scans.
  TPictureFile reader(path, format);
  const QSize size = reader.Size();
  if (!size.isValid()) {
    fault = "The chart picture " + QFileInfo(path).fileName().toStdString() +
            " cannot be read: " + reader.ErrorString().toStdString();
    return {};
  }
  fault = ChartPictureSizeFault(size);
  if (!fault.empty()) return {};
  QImage image;
  {
    const TChartAllocationLimit limit(platform::ChartPictureBytes(size.width(), size.height()));
    image = reader.Read();
  }
  if (image.isNull()) {
    fault = "The chart picture " + QFileInfo(path).fileName().toStdString() +
            " cannot be read: " + reader.ErrorString().toStdString();
    return {};
  }
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}
