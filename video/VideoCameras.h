#pragma once
// The machine's cameras through Qt Multimedia: the devices it lists, their
// formats, one camera connected to a capture session whose video sink hands
// every picture over. A camera that disappears from the device list is
// reported lost, and found again when it comes back.

#include "video/VideoBackend.h"

#include <QCameraDevice>
#include <QObject>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

class TVideoCameras : public QObject, public TVideoBackend {
  Q_OBJECT

public:
  explicit TVideoCameras(QObject *parent = nullptr);
  ~TVideoCameras() override;

  std::vector<std::string> DeviceNames() const override;
  void RefreshDevices() override { DevicesChanged(); }
  std::vector<TVideoFormat> Formats(int device) const override;
  bool Connect(int device, int format) override;
  void Disconnect() override;
  bool Connected() const override { return camera_ != nullptr; }
  void Run() override;
  void Stop() override;
  bool Running() const override;

private:
  void DevicesChanged();
  void FrameArrived(const QVideoFrame &frame);

  QList<QCameraDevice> devices_;
  QCameraDevice connectedDevice_;
  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<QCamera> camera_;
  bool lost_ = false;
};
