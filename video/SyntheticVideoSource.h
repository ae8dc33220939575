#pragma once
// A camera that needs no hardware: numbered pictures with a moving pattern,
// at a fixed rate. Each picture carries its number (from 1) in a strip of
// black and white bands along its top, coarse enough to survive JPEG and
// scaling, so that a test can tell which frame a file or a view holds.
//
// It runs on a timer of its own, or, in tests, only when Step() is called.

#include "video/VideoBackend.h"

#include <QObject>
#include <QTimer>

class TSyntheticVideoSource : public QObject, public TVideoBackend {
  Q_OBJECT

public:
  static constexpr const char *kDeviceName = "Synthetic test pattern";

  explicit TSyntheticVideoSource(QObject *parent = nullptr);

  std::vector<std::string> DeviceNames() const override { return {kDeviceName}; }
  std::vector<TVideoFormat> Formats(int device) const override;
  bool Connect(int device, int format) override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  void Run() override;
  void Stop() override;
  bool Running() const override { return running_; }

  // Frames a second (25 unless set); the timer follows.
  void SetFramesPerSecond(int fps);
  int FramesPerSecond() const { return fps_; }
  // Tests drive the frames themselves: no timer runs.
  void SetManualSteps(bool manual) { manual_ = manual; }
  // Emits the next frame when running.
  void Step();
  int FramesMade() const { return number_; }
  QSize FrameSize() const { return size_; }

  // Simulates unplugging and plugging the device back in.
  void SimulateLoss(bool lost);

  // The picture of frame n at the size, and the number read back from one.
  static QImage MakeFrame(int n, QSize size);
  static int ReadFrameNumber(const QImage &picture);

private:
  QTimer timer_;
  QSize size_{320, 240};
  int fps_ = 25, number_ = 0;
  bool connected_ = false, running_ = false, manual_ = false;
};
