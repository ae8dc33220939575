/*
 * Draws numbered test pictures and hands them to OnFrame, from a timer or from direct calls to
 * Step. Connect picks the size, Run needs a connection, and Step makes nothing unless running. The
 * frame number goes on counting across stops and reconnections.
 */
#include "video/SyntheticVideoSource.h"

#include <QPainter>

namespace {
constexpr int kBits = 16;
const QSize kSizes[] = {{320, 240}, {640, 480}, {800, 600}};
} // namespace

TSyntheticVideoSource::TSyntheticVideoSource(QObject *parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TSyntheticVideoSource::Step);
}

std::vector<TVideoFormat> TSyntheticVideoSource::Formats(int device) const {
  if (device != 0) return {};
  std::vector<TVideoFormat> formats;
  for (const QSize &s : kSizes) formats.push_back({"RGB24", s.width(), s.height(), double(fps_)});
  return formats;
}

bool TSyntheticVideoSource::Connect(int device, int format) {
  if (device != 0) return false;
  const int count = int(std::size(kSizes));
  // An unknown format, such as -1, falls back to 320x240 instead of failing.
  size_ = kSizes[format >= 0 && format < count ? format : 0];
  connected_ = true;
  return true;
}

void TSyntheticVideoSource::Disconnect() {
  Stop();
  connected_ = false;
}

void TSyntheticVideoSource::Run() {
  if (!connected_) return;
  running_ = true;
  // Whole milliseconds: 25 frames a second give 40 ms, 30 give 33.
  if (!manual_) timer_.start(1000 / fps_);
}

void TSyntheticVideoSource::Stop() {
  running_ = false;
  timer_.stop();
}

void TSyntheticVideoSource::SetFramesPerSecond(int fps) {
  // The lower bound also keeps the division below from dividing by zero.
  fps_ = fps < 1 ? 1 : fps > 120 ? 120 : fps;
  if (timer_.isActive()) timer_.start(1000 / fps_);
}

void TSyntheticVideoSource::Step() {
  if (!running_) return;
  ++number_;
  if (OnFrame) OnFrame(MakeFrame(number_, size_));
}

void TSyntheticVideoSource::SimulateLoss(bool lost) {
  // Plugging back in only sends the notice; frames resume after another Run.
  if (lost) Stop();
  if (OnDeviceLost) OnDeviceLost(lost);
}

QImage TSyntheticVideoSource::MakeFrame(int n, QSize size) {
  QImage img(size, QImage::Format_RGB32);
  const int w = size.width(), h = size.height();
  // Moving colour bars below the number strip.
  QPainter p(&img);
  p.fillRect(img.rect(), QColor(20, 40, 70));
  const int shift = (n * 4) % w;
  for (int i = -1; i < 8; ++i) {
    const QColor c = QColor::fromHsv((i * 45 + 360) % 360, 200, 220);
    p.fillRect(QRect(i * w / 8 + shift, h / 4, w / 8, h / 2), c);
  }
  p.fillRect(QRect((n * 7) % w, h * 3 / 4, w / 16 + 1, h / 4), Qt::white);
  const int band = h / 8;
  for (int bit = 0; bit < kBits; ++bit) {
    // Lowest bit leftmost: at width 320, bit 3 fills columns 60 to 79.
    const int x0 = bit * w / kBits, x1 = (bit + 1) * w / kBits;
    p.fillRect(QRect(x0, 0, x1 - x0, band), (n >> bit) & 1 ? Qt::white : Qt::black);
  }
  return img;
}

int TSyntheticVideoSource::ReadFrameNumber(const QImage &picture) {
  if (picture.isNull()) return -1;
  const int w = picture.width(), h = picture.height();
  int n = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    // Samples the middle of each band, far from blurred edges: at 320x240, bit 3 is read at column
    // 70, row 15 of 30. Numbers wrap at 65536.
    const int x = (2 * bit + 1) * w / (2 * kBits);
    if (qGray(picture.pixel(x, h / 16)) > 128) n |= 1 << bit;
  }
  return n;
}
