#include "video/VideoTool.h"

#include "core/base/Arith.h"
#include "video/VideoFormatDialog.h"

#include <QPaintEvent>
#include <QPainter>
#include <iterator>

namespace {
const char *const kCompressors[][2] = {{"None (uncompressed DIB)", "DIB "}, {"MJPEG", "MJPG"}};
}

TVideoTool::TVideoTool(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (const auto &c : kCompressors) compressorNames_.push_back(c[0]);
}

TVideoTool::~TVideoTool() {
  if (capturing_) capture_.Close();
  for (TVideoBackend *b : backends_) {
    b->OnFrame = nullptr;
    b->OnDeviceLost = nullptr;
  }
}

void TVideoTool::AddBackend(TVideoBackend *backend) {
  if (!backend) return;
  backends_.push_back(backend);
  ListCaptureDevices();
}

void TVideoTool::ListCaptureDevices() {
  deviceNames_.clear();
  for (TVideoBackend *b : backends_)
    for (const std::string &n : b->DeviceNames()) deviceNames_.push_back(n);
}

std::string TVideoTool::CompressorCodec(int index) {
  const int count = int(std::size(kCompressors));
  return index >= 0 && index < count ? kCompressors[index][1] : "DIB ";
}

TVideoBackend *TVideoTool::BackendOf(int device, int &local) const {
  local = device;
  for (TVideoBackend *b : backends_) {
    const int n = int(b->DeviceNames().size());
    if (local >= 0 && local < n) return b;
    local -= n;
  }
  return nullptr;
}

std::vector<TVideoFormat> TVideoTool::DeviceFormats() const {
  int local = 0;
  TVideoBackend *b = BackendOf(device_, local);
  return b ? b->Formats(local) : std::vector<TVideoFormat>();
}

void TVideoTool::SelectCaptureDevice(int index) {
  int local = 0;
  TVideoBackend *b = BackendOf(index, local);
  if (!b) return;
  if (int old = 0; TVideoBackend *previous = BackendOf(device_, old)) {
    previous->OnFrame = nullptr;
    previous->OnDeviceLost = nullptr;
    previous->Disconnect();
  }
  device_ = index;
  if (!b->Connect(local, format_)) return;
  b->OnFrame = [this](const QImage &picture) { FrameArrived(picture); };
  b->OnDeviceLost = [this](bool lost) { DeviceLost(lost); };
  const std::vector<TVideoFormat> formats = b->Formats(local);
  if (format_ >= 0 && format_ < int(formats.size()))
    native_ = QSize(formats[size_t(format_)].width, formats[size_t(format_)].height);
  else if (!formats.empty())
    native_ = QSize(formats.front().width, formats.front().height);
  update();
  if (preview_) {
    RenderPreview();
    Run();
  }
}

void TVideoTool::SelectCompressor(int index) {
  compressor_ = index >= 0 && index < int(compressorNames_.size()) ? index : -1;
}

bool TVideoTool::RenderPreview() {
  int local = 0;
  return BackendOf(device_, local) != nullptr;
}

void TVideoTool::Run() {
  int local = 0;
  if (TVideoBackend *b = BackendOf(device_, local)) b->Run();
}

void TVideoTool::Stop() {
  int local = 0;
  if (TVideoBackend *b = BackendOf(device_, local)) b->Stop();
  if (capturing_) {
    capture_.Close();
    capturing_ = false;
  }
}

bool TVideoTool::Running() const {
  int local = 0;
  TVideoBackend *b = BackendOf(device_, local);
  return b && b->Running();
}

void TVideoTool::SetPreviewSize(int width, int height) { previewSize_ = QSize(width, height); }

bool TVideoTool::StartCapture(const std::string &fileName) {
  if (capturing_) StopCapture();
  const int rate = CaptureFrameRate > 0 ? CaptureFrameRate : 25;
  if (!capture_.Open(fileName, rate, CompressorCodec(compressor_))) return false;
  capturing_ = true;
  Run();
  return true;
}

void TVideoTool::StopCapture() {
  if (!capturing_) return;
  capture_.Close();
  capturing_ = false;
}

bool TVideoTool::OpenFile(const std::string &fileName, bool seekToStart) {
  Stop();
  if (!playback_.Open(fileName)) {
    fileFrames_ = 0;
    return false;
  }
  fileFrames_ = playback_.FrameCount();
  native_ = QSize(playback_.Width(), playback_.Height());
  if (seekToStart) SeekFrame(0);
  update();
  return true;
}

int64_t TVideoTool::GetFileFrameCount(const std::string &fileName) const {
  return TAviReader::FileFrameCount(fileName);
}

void TVideoTool::SeekFrame(int64_t frame) {
  if (!playback_.IsOpen() || frame < 0 || frame >= fileFrames_) return;
  const QImage picture = playback_.ReadFrame(frame);
  if (picture.isNull()) return;
  image_ = picture;
  update();
}

void TVideoTool::ShowImage(const QImage &picture) {
  image_ = picture;
  if (!picture.isNull()) native_ = picture.size();
  update();
}

void TVideoTool::FrameArrived(const QImage &picture) {
  image_ = picture;
  if (native_ != picture.size()) native_ = picture.size();
  if (capturing_) {
    const QImage frame = picture.size() == QSize(CaptureWidth, CaptureHeight) || CaptureWidth <= 0
                             ? picture
                             : picture.scaled(CaptureWidth, CaptureHeight);
    capture_.AddFrame(frame);
  }
  update();
  if (OnNewFrame) OnNewFrame(picture);
}

void TVideoTool::DeviceLost(bool lost) {
  if (lost)
    Stop();
  else
    Run();
}

void TVideoTool::SetVideoDisplay(TDisplayMethod method) {
  if (method == display_) return;
  display_ = method;
  update();
}

QRect TVideoTool::PlaceVideo(QSize client, QSize native, TDisplayMethod method) {
  const int cw = client.width(), ch = client.height();
  const QRect whole(0, 0, cw, ch);
  if (native.width() <= 0 || native.height() <= 0 || method == dmFitToArea) return whole;
  const int nw = native.width(), nh = native.height();
  if (method == dmActualSize) return QRect(cw >= nw ? (cw - nw) / 2 : 0, ch >= nh ? (ch - nh) / 2 : 0, nw, nh);
  // Keep the aspect: full height when the area is wider than the video,
  // else full width. A zero-height area counts as infinitely wide.
  const float aspect = float(nw) / float(nh);
  if (ch <= 0 || float(cw) / float(ch) >= aspect) {
    const int w = int(Round(double(float(ch) * aspect)));
    return QRect((cw - w) / 2, 0, w, ch);
  }
  const int h = int(Round(double(float(cw) / aspect)));
  return QRect(0, (ch - h) / 2, cw, h);
}

void TVideoTool::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(VideoRect(), image_);
}

bool TVideoTool::ShowFormatDialog() {
  const std::vector<TVideoFormat> formats = DeviceFormats();
  TVideoFormatDialog dlg(this);
  dlg.SetChoices(formats, format_, compressorNames_, compressor_);
  if (dlg.exec() != QDialog::Accepted) return false;
  const int newFormat = dlg.FormatIndex();
  SelectCompressor(dlg.CompressorIndex());
  if (newFormat != format_) {
    format_ = newFormat;
    const int device = device_;
    device_ = -1;
    SelectCaptureDevice(device);
  }
  return true;
}

bool TVideoTool::ShowSourceDialog() { return ShowFormatDialog(); }
bool TVideoTool::ShowDisplayDialog() {
  const bool shown = ShowFormatDialog();
  if (shown && !native_.isEmpty()) previewSize_ = native_;
  return shown;
}
bool TVideoTool::ShowCompressorDialog() { return ShowFormatDialog(); }
