#include "positioning/charts/ChartPicture.h"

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

std::string MegaBytes(int64_t bytes) { return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

} // namespace

QSize ChartPictureSize(const QString &path, const char *format) {
  QImageReader reader(path, format);
  return reader.size();
}

std::string ChartPictureSizeFault(QSize size) {
  const int64_t physical = platform::ActiveMemory().PhysicalBytes();
  if (platform::ChartPictureFits(size.width(), size.height(), physical)) return {};
  const std::string pixels = std::to_string(size.width()) + " x " + std::to_string(size.height()) + " pixels";
  const int64_t bytes = platform::ChartPictureBytes(size.width(), size.height());
  if (bytes <= 0) return "The chart picture declares a size of " + pixels + ", which no picture can have.";
  return "The chart picture is " + pixels + " and needs " + MegaBytes(bytes) +
         " MB; this computer can hold chart pictures of at most " +
         MegaBytes(platform::ChartPictureBudget(physical)) + " MB (an eighth of its memory).";
}

QImage ReadChartPicture(const QString &path, std::string &fault, const char *format) {
  fault.clear();
  QImageReader reader(path, format);
  const QSize size = reader.size();
  if (!size.isValid()) {
    fault = "The chart picture " + QFileInfo(path).fileName().toStdString() +
            " cannot be read: " + reader.errorString().toStdString();
    return {};
  }
  fault = ChartPictureSizeFault(size);
  if (!fault.empty()) return {};
  QImage image;
  {
    const TChartAllocationLimit limit(platform::ChartPictureBytes(size.width(), size.height()));
    image = reader.read();
  }
  if (image.isNull()) {
    fault = "The chart picture " + QFileInfo(path).fileName().toStdString() +
            " cannot be read: " + reader.errorString().toStdString();
    return {};
  }
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}
