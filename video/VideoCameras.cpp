/*
 * Puts Qt Multimedia cameras behind the back-end interface. A copy of the system's device list
 * answers the name and format queries; Connect builds a camera, a capture session and a video sink
 * but leaves them idle until Run. From then on each frame the sink reports is turned into an image
 * for OnFrame. A change in the device list renews the copy and tells OnDeviceLost if the connected
 * camera went or came back.
 */
#include "video/VideoCameras.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

std::string PixelFormatName(QVideoFrameFormat::PixelFormat f) {
  switch (f) {
  case QVideoFrameFormat::Format_Jpeg:
    return "MJPG";
  case QVideoFrameFormat::Format_YUYV:
    return "YUY2";
  case QVideoFrameFormat::Format_UYVY:
    return "UYVY";
  case QVideoFrameFormat::Format_NV12:
    return "NV12";
  case QVideoFrameFormat::Format_YUV420P:
    return "I420";
  default:
    return "RGB";
  }
}

} // namespace

TVideoCameras::TVideoCameras(QObject *parent) : QObject(parent) {
  auto *watcher = new QMediaDevices(this);
  connect(watcher, &QMediaDevices::videoInputsChanged, this, &TVideoCameras::DevicesChanged);
  devices_ = QMediaDevices::videoInputs();
}

TVideoCameras::~TVideoCameras() { Disconnect(); }

std::vector<std::string> TVideoCameras::DeviceNames() const {
  std::vector<std::string> names;
  for (const QCameraDevice &d : devices_) names.push_back(d.description().toStdString());
  return names;
}

std::vector<TVideoFormat> TVideoCameras::Formats(int device) const {
  std::vector<TVideoFormat> formats;
  if (device < 0 || device >= devices_.size()) return formats;
  for (const QCameraFormat &f : devices_[device].videoFormats())
    formats.push_back(
        {PixelFormatName(f.pixelFormat()), f.resolution().width(), f.resolution().height(), double(f.maxFrameRate())});
  return formats;
}

// Drops the earlier connection first, even when the index then proves bad, so a false result
// leaves nothing connected. A format index outside the device's list, -1 included, keeps the
// camera's default format.
bool TVideoCameras::Connect(int device, int format) {
  Disconnect();
  if (device < 0 || device >= devices_.size()) return false;
  // Kept as a copy because DevicesChanged replaces devices_, after which the same index may mean
  // another camera.
  connectedDevice_ = devices_[device];
  camera_ = std::make_unique<QCamera>(connectedDevice_);
  const QList<QCameraFormat> formats = connectedDevice_.videoFormats();
  if (format >= 0 && format < formats.size()) camera_->setCameraFormat(formats[format]);
  session_ = std::make_unique<QMediaCaptureSession>();
  sink_ = std::make_unique<QVideoSink>();
  session_->setCamera(camera_.get());
  session_->setVideoSink(sink_.get());
  connect(sink_.get(), &QVideoSink::videoFrameChanged, this, &TVideoCameras::FrameArrived);
  lost_ = false;
  return true;
}

// The camera stops and the session lets go of sink and camera before any of the three is freed, so
// the session never points to a dead object.
void TVideoCameras::Disconnect() {
  if (camera_) camera_->stop();
  if (session_) {
    session_->setVideoSink(nullptr);
    session_->setCamera(nullptr);
  }
  sink_.reset();
  session_.reset();
  camera_.reset();
}

void TVideoCameras::Run() {
  if (camera_) camera_->start();
}

void TVideoCameras::Stop() {
  if (camera_) camera_->stop();
}

bool TVideoCameras::Running() const { return camera_ && camera_->isActive(); }

void TVideoCameras::FrameArrived(const QVideoFrame &frame) {
  if (!OnFrame || !frame.isValid()) return;
  const QImage picture = frame.toImage();
  if (!picture.isNull()) OnFrame(picture);
}

void TVideoCameras::DevicesChanged() {
  devices_ = QMediaDevices::videoInputs();
  if (!camera_) return;
  const bool present = devices_.contains(connectedDevice_);
  // lost_ lets each loss and each return be told once, however often the list changes for other
  // devices. The camera object stays while lost, so Connected() remains true.
  if (!present && !lost_) {
    lost_ = true;
    if (OnDeviceLost) OnDeviceLost(true);
  } else if (present && lost_) {
    lost_ = false;
    if (OnDeviceLost) OnDeviceLost(false);
  }
}
