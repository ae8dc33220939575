#pragma once
// Screen capture to AVI: the main window's frames, grabbed on the main
// thread at the capture rate, appended to an AVI file by a worker thread
// (TSaveToAviThread). The rate is measured before recording (ten frames)
// and the file's header is corrected to the rate achieved at the end.
//
// Frames go from the main thread to the worker through one slot under a
// lock: the main thread puts each new frame there whole, the worker takes a
// copy of the latest, so no frame is read while it is written. The worker
// reports the file's size to the main thread through a queued call.

#include "video/AviWriter.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The largest number that follows `base` in the folder's "<base>*.<ext>"
// file names (a name with no number counts 0); 0 when there is none.
int LargestNameNumber(const std::string &folder, const std::string &base, const std::string &ext);

// The next capture file's name in the folder: the base name and the largest
// number of the folder's "<base>*.AVI" files plus one, or the time
// ("ddd_dd_mmm_hh_mm") with "(2)", "(3)" ... when that name is taken.
std::string NextCaptureFileName(const std::string &folder, const std::string &base, bool numbered,
                                const QDateTime &now);
// The rate ten frames written in ms milliseconds sustain, at least 1 (the
// maximum when ms is 0).
int MeasuredCaptureRate(int64_t ms, int maxRate);
// The grab padded to a width that is a multiple of 32, black, centred.
QImage PadCaptureFrame(const QImage &grab);
// "0kB", "12.3kB", "4.5MB", "1.23GB".
std::string CaptureSizeText(double bytes);
// Whether and to what the header's rate is corrected: frames in secs,
// below the timer's rate less one.
bool CaptureRateToPatch(int frames, int64_t secs, int rate, int &fps);

class TSaveToAviThread : public QObject {
  Q_OBJECT

public:
  // Measures the rate on this thread with ten frames from grab (at most
  // maxRate), then opens the file again at that rate. The thread starts
  // with Resume.
  TSaveToAviThread(QObject *owner, std::string fileName, int maxRate, std::function<QImage()> grab);
  // Stops the thread, finishes the file and corrects its rate.
  ~TSaveToAviThread() override;

  int Rate() const { return rate_; }
  int IntervalMs() const { return intervalMs_; }
  bool Failed() const { return failed_; }
  const std::string &FileName() const { return fileName_; }
  int FramesWritten() const { return frames_; }

  void Resume();
  void Stop();
  // The main thread's newest frame.
  void PutFrame(const QImage &frame);

  // On the main thread, after each frame: the file's size.
  std::function<void(double bytes)> OnStatus;

private:
  void Execute();

  std::string fileName_;
  TAviWriter avi_;
  int rate_ = 1;
  int intervalMs_ = 1000;
  QDateTime start_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  QImage frame_; // the slot, under lock_
  std::atomic<bool> failed_{false};
  std::atomic<int> frames_{0};
};
