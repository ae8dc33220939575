#pragma once
// The video control: shows a camera's live picture or a frame of an AVI
// file inside its client area, placed at actual size, stretched over the
// area or fitted with its aspect kept. It previews the selected device,
// records it to an AVI file (uncompressed or MJPEG) and plays AVI files
// back frame by frame; a windowless instance only counts a file's frames.
//
// The devices are those of its back ends, in order (the machine's cameras,
// and the synthetic source when that is enabled), read afresh whenever the
// list is asked to be listed again; a device is chosen by its place in the
// list as last listed and connected only while it is still there, so a
// camera unplugged meanwhile never lets its place connect another one.
// Device settings pages and
// the compressor list of other platforms have no counterpart here: the
// control's own format and codec dialog takes their place.

#include "video/AviReader.h"
#include "video/AviWriter.h"
#include "video/ConVideoControl.h"
#include "video/FramePacing.h"
#include "video/VideoBackend.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TVideoTool : public QWidget, public TVideoShow {
  Q_OBJECT
  Q_PROPERTY(bool Preview READ Preview WRITE SetPreview)
  Q_PROPERTY(bool Capturing READ Capturing)

public:
  enum TDisplayMethod { dmActualSize, dmFitToArea, dmMaintainAspect };
  Q_ENUM(TDisplayMethod)

  explicit TVideoTool(QWidget *parent = nullptr);
  ~TVideoTool() override;

  // --- Devices ---
  // The back ends whose devices the control lists (not owned).
  void AddBackend(TVideoBackend *backend);
  // Reads every back end's devices afresh; the selected device keeps its
  // selection at its new place (none when it has gone).
  void ListCaptureDevices();
  const std::vector<std::string> &DeviceNames() const { return deviceNames_; }
  // The codecs a recording can use, index for index with their names.
  const std::vector<std::string> &CompressorNames() const { return compressorNames_; }
  static std::string CompressorCodec(int index);
  // Connects device i of the list as last listed (an index outside the
  // list, or a device no longer there, leaves the device as it is) and, with
  // Preview on, shows and runs it.
  void SelectCaptureDevice(int index);
  int SelectedDevice() const { return device_; }
  // -1 (or any index outside the list): no compressor.
  void SelectCompressor(int index);
  int SelectedCompressor() const { return compressor_; }
  // The selected device's formats that a recording may have: none larger
  // than the largest recording (RecordingLimits.h). The first time a
  // device is connected whose list holds larger ones, OnMessage says which
  // are not offered.
  std::vector<TVideoFormat> DeviceFormats() const;

  // --- Preview and recording ---
  bool Preview() const { return preview_; }
  void SetPreview(bool on) { preview_ = on; }
  bool RenderPreview() override;
  void Run() override;
  void Stop() override;
  void SetShown(bool shown) override { setVisible(shown); }
  bool Running() const;
  void SetPreviewSize(int width, int height);
  QSize PreviewSize() const { return previewSize_; }
  int CaptureFrameRate = 25;
  int CaptureWidth = 320, CaptureHeight = 240;
  // Records the device to the file until StopCapture, at most at the
  // capture frame rate (paced on the platform's clock); a device that gives
  // clearly fewer frames has the header's rate corrected to what it gave.
  bool StartCapture(const std::string &fileName);
  void StopCapture();
  bool Capturing() const { return capturing_; }

  // --- Playback ---
  // False when the file cannot be shown; one refused for the size of its
  // frames (no recording of this system) says so through OnMessage.
  bool OpenFile(const std::string &fileName, bool seekToStart);
  // Lines for the event log.
  std::function<void(const std::string &line)> OnMessage;
  int64_t FileFrameCount() const { return fileFrames_; }
  // 0 when the file cannot be read.
  int64_t GetFileFrameCount(const std::string &fileName) const;
  // Shows frame f (0-based) of the open file; nothing beyond its end.
  void SeekFrame(int64_t frame);

  // --- Placement ---
  TDisplayMethod VideoDisplay() const { return display_; }
  void SetVideoDisplay(TDisplayMethod method);
  QSize NativeSize() const { return native_; }
  // Where the picture goes in a client area of the size.
  static QRect PlaceVideo(QSize client, QSize native, TDisplayMethod method);
  QRect VideoRect() const { return PlaceVideo(size(), native_, display_); }

  // --- Dialogs ---
  bool HasSourceDialog() const { return device_ >= 0; }
  bool HasDisplayDialog() const { return device_ >= 0; }
  bool HasCompressorDialog() const { return compressor_ >= 0; }
  // The format and codec dialog: the device's format, then the codec.
  bool ShowSourceDialog();
  bool ShowDisplayDialog();
  bool ShowCompressorDialog();

  // Shows a picture (a replayed frame) in place of the camera's.
  void ShowImage(const QImage &picture);
  // Shows a line in place of any picture (why a replayed video shows
  // nothing) until the next picture; an empty text takes it away.
  void ShowNote(const QString &text);
  const QString &Note() const { return note_; }
  // The picture shown now (the last camera frame or the frame seeked to).
  const QImage &CurrentImage() const { return image_; }
  // Every camera picture, after it is shown.
  std::function<void(const QImage &picture)> OnNewFrame;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  // A device as listed: its back end, its name and which of the back end's
  // devices of that name it is (0 for the first).
  struct TListedDevice {
    TVideoBackend *backend = nullptr;
    std::string name;
    int occurrence = 0;
  };
  void FrameArrived(const QImage &picture);
  void DeviceLost(bool lost);
  // The device's index within its back end now; -1 when it has gone.
  static int LocalIndex(const TListedDevice &device);
  // The formats of the back end's device `local` within the largest
  // recording; `places` gets the place of each in the device's own list,
  // `dropped` the formats left out.
  static std::vector<TVideoFormat> OfferedFormats(TVideoBackend &backend, int local, std::vector<int> *places = nullptr,
                                                  std::vector<TVideoFormat> *dropped = nullptr);
  void EndCapture();
  bool ShowFormatDialog();

  std::vector<TVideoBackend *> backends_;
  std::vector<TListedDevice> listed_;
  TListedDevice selected_;        // the device selected last
  TVideoBackend *active_ = nullptr; // the back end it is on
  std::vector<std::string> deviceNames_, compressorNames_;
  int device_ = -1, compressor_ = -1, format_ = -1; // format_: a place in DeviceFormats()
  std::set<std::pair<std::string, int>> droppedSaid_; // devices (name, occurrence) whose dropped formats were said
  bool preview_ = true, capturing_ = false;
  TDisplayMethod display_ = dmFitToArea;
  QSize native_, previewSize_;
  QImage image_;
  QString note_;
  TAviWriter capture_;
  std::string captureName_;
  TFramePacer pacer_;
  TAviReader playback_;
  int64_t fileFrames_ = 0;
};
