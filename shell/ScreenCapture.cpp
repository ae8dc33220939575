/*
 * Names AVI capture files and records one on a worker thread. The constructor times ten frames to
 * choose a rate and reopens the file at it; Resume starts Execute, which after each wait copies
 * the frame PutFrame left in the slot and appends it. Slot and stop flag share one lock, while the
 * writer passes from constructor to worker to destructor without a lock of its own. The destructor
 * must therefore join before it closes the file and patches its rate.
 */
#include "shell/ScreenCapture.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

// Strips the base and the extension from each matching name and reads what is left as a number:
// with base "Run", Run7.AVI and Run12.AVI give 12, while RunX.AVI counts 0.
int LargestNameNumber(const std::string &folder, const std::string &base, const std::string &ext) {
  const QDir dir(FromCp1252(folder));
  const QString b = FromCp1252(base), dotExt = QStringLiteral(".") + FromCp1252(ext);
  int largest = 0;
  for (QString name : dir.entryList({b + QStringLiteral("*") + dotExt}, QDir::Files)) {
    const int at = name.indexOf(b, 0, Qt::CaseInsensitive);
    if (at >= 0) name.remove(at, b.size());
    name.remove(dotExt, Qt::CaseInsensitive);
    bool ok = false;
    const int n = name.toInt(&ok);
    largest = std::max(largest, ok ? n : 0);
  }
  return largest;
}

std::string NextCaptureFileName(const std::string &folder, const std::string &base, bool numbered,
                                const QDateTime &now) {
  if (numbered) return base + std::to_string(LargestNameNumber(folder, base, "AVI") + 1) + ".AVI";
  const QDir dir(FromCp1252(folder));
  // The C locale keeps day and month names English on any system. The stem stops at the minute, so
  // two captures within one minute need the "(2)".
  const std::string stem = ToCp1252(QLocale::c().toString(now, QStringLiteral("ddd_dd_MMM_hh_mm")));
  std::string name = stem + ".AVI";
  for (int k = 2; dir.exists(FromCp1252(name)); ++k) name = stem + "(" + std::to_string(k) + ").AVI";
  return name;
}

int MeasuredCaptureRate(int64_t ms, int maxRate) {
  if (ms <= 0) return maxRate;
  // 400 ms for ten frames is 40 ms each, so 25 a second, less one: 24. The maximum is not applied
  // here; the constructor caps the result.
  return std::max(1, int(Trunc(1000.0 / (double(ms) / 10.0))) - 1);
}

QImage PadCaptureFrame(const QImage &grab) {
  const QImage rgb = grab.convertToFormat(QImage::Format_RGB888);
  const int rest = rgb.width() % 32;
  if (rest == 0) return rgb;
  QImage frame(rgb.width() + 32 - rest, rgb.height(), QImage::Format_RGB888);
  frame.fill(Qt::black);
  QPainter p(&frame);
  // A grab 100 wide leaves rest 4: the frame becomes 128 wide and the picture starts at 14.
  p.drawImage((32 - rest) / 2, 0, rgb);
  return frame;
}

std::string CaptureSizeText(double s) {
  if (s < 1000) return "0kB";
  if (s < 1e6) return FormatFixed(s / 1000, 1) + "kB";
  if (s < 1e9) return FormatFixed(s / 1e6, 1) + "MB";
  return FormatFixed(s / 1e9, 2) + "GB";
}

bool CaptureRateToPatch(int frames, int64_t secs, int rate, int &fps) {
  if (rate <= 0 || secs <= 0) return false;
  // 300 frames in 20 s give 15, which is below 23 for a rate of 24, so the header is corrected; 23
  // frames a second would leave it alone.
  fps = int(Round(double(frames) / double(secs)));
  return fps < rate - 1;
}

TSaveToAviThread::TSaveToAviThread(QObject *owner, std::string fileName, int maxRate, std::function<QImage()> grab)
    : QObject(owner), fileName_(std::move(fileName)) {
  platform::Trace("TSaveToAviThread.Create");
  const int most = std::max(1, maxRate);
  // Ten frames measure what this machine sustains.
  if (avi_.Open(fileName_, most)) {
    const QDateTime t0 = QDateTime::currentDateTime();
    for (int i = 0; i < 10; ++i) {
      const QImage frame = grab ? grab() : QImage();
      if (frame.width() > 0 && frame.height() > 0) avi_.AddFrame(frame);
    }
    const int64_t ms = t0.msecsTo(QDateTime::currentDateTime());
    avi_.Close();
    rate_ = std::min(MeasuredCaptureRate(ms, most), most);
  }
  rate_ = std::max(1, rate_);
  intervalMs_ = int(Round(1000.0 / rate_));
  if (!avi_.Open(fileName_, rate_)) failed_ = true;
  start_ = QDateTime::currentDateTime();
}

TSaveToAviThread::~TSaveToAviThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
  const int64_t secs = start_.secsTo(QDateTime::currentDateTime());
  const int frames = avi_.FramesWritten();
  avi_.Close();
  int fps = 0;
  if (CaptureRateToPatch(frames, secs, rate_, fps)) TAviWriter::PatchRate(fileName_, fps);
  platform::Trace("TSaveToAviThread.Destroy");
}

void TSaveToAviThread::Resume() {
  // A worker that has ended stays joinable until the destructor, so a second one is never started.
  if (!thread_.joinable() && !failed_) thread_ = std::thread([this] { Execute(); });
}

void TSaveToAviThread::Stop() {
  {
    // Set under the lock, so the worker cannot test the flag, miss the wake and then sleep a whole
    // interval.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
}

void TSaveToAviThread::PutFrame(const QImage &frame) {
  std::lock_guard<std::mutex> hold(lock_);
  frame_ = frame;
}

void TSaveToAviThread::Execute() {
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  auto wait = std::chrono::milliseconds(intervalMs_);
  const auto interval = wait;
  for (;;) {
    QImage frame;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (wake_.wait_for(hold, wait, [this] { return stop_; })) break;
      // The slot is not emptied: without a new frame the same one is written again, which keeps
      // the film's pace.
      frame = frame_; // a copy of the latest whole frame
    }
    try {
      if (frame.width() > 0 && frame.height() > 0) {
        if (!avi_.AddFrame(frame)) throw std::runtime_error("frame not written");
        ++frames_;
        std::error_code ec;
        const double size = double(fs::file_size(fileName_, ec));
        QPointer<TSaveToAviThread> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, size] {
              if (self && self->OnStatus) self->OnStatus(size);
            },
            Qt::QueuedConnection);
      }
    } catch (const std::exception &) {
      failed_ = true;
      break;
    }
    const auto now = clock::now();
    // took covers the wait as well as the work: with an interval of 40 ms, 55 makes the next wait
    // 25, and 80 or more makes it 0.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
    last = now;
    // A slow frame shortens the next wait, so the spacing keeps its average.
    wait = took <= interval ? interval : std::max(std::chrono::milliseconds(0), 2 * interval - took);
  }
  platform::Trace("TSaveToAviThread.Execute Finished");
}
