#pragma once
// A source of camera pictures as the video control sees it: a list of
// devices, each with its formats; one device connected at a time, running
// or stopped; every picture handed to OnFrame on the main thread, and the
// loss and return of the device to OnDeviceLost.
//
// Back ends: the cameras Qt Multimedia finds (VideoCameras.h) and the
// synthetic source (SyntheticVideoSource.h) that tests and demonstrations
// use in place of a camera.

#include <QImage>
#include <functional>
#include <string>
#include <vector>

struct TVideoFormat {
  std::string name; // pixel format, e.g. "RGB24", "MJPG", "YUYV"
  int width = 0, height = 0;
  double maxFps = 0;
  // The text the video windows show and store: name, blank, width "x" height.
  std::string Text() const { return name + " " + std::to_string(width) + "x" + std::to_string(height); }
};

class TVideoBackend {
public:
  virtual ~TVideoBackend() = default;
  virtual std::vector<std::string> DeviceNames() const = 0;
  // Reads the list of devices afresh (a camera plugged in or out since).
  virtual void RefreshDevices() {}
  // The formats of a device (empty for an index outside the list).
  virtual std::vector<TVideoFormat> Formats(int device) const = 0;
  // Connects a device in one of its formats (-1: its own default); false when
  // the device is not there.
  virtual bool Connect(int device, int format) = 0;
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;

  std::function<void(const QImage &picture)> OnFrame;
  // lost = true when the connected device went away, false when it is back.
  std::function<void(bool lost)> OnDeviceLost;
};
