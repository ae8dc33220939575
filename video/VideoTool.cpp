/*
 * Turns camera pictures and AVI frames into one image that paintEvent draws, and records the live
 * ones. A back end's pictures come in through FrameArrived, which stores the picture, adds it to
 * the capture file when the pacer finds one due, then passes it to OnNewFrame. SelectCaptureDevice
 * has to make a back end active before Run can start anything. The selection is kept as back end,
 * name and occurrence, because indexes shift when the lists are read again. Playback, ShowImage
 * and ShowNote replace the same image or its note.
 */
#include "video/VideoTool.h"

#include "core/base/Arith.h"
#include "platform/Clock.h"
#include "video/RecordingLimits.h"
#include "video/VideoFormatDialog.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <iterator>

namespace {
const char *const kCompressors[][2] = {{"None (uncompressed DIB)", "DIB "}, {"MJPEG", "MJPG"}};
}

TVideoTool::TVideoTool(QWidget *parent) : QWidget(parent) {
  // paintEvent fills the whole area itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (const auto &c : kCompressors) compressorNames_.push_back(c[0]);
}

TVideoTool::~TVideoTool() {
  if (capturing_) EndCapture();
  // The callbacks hold this control's address and the back ends are not owned, so they must be
  // cleared before it goes.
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
  listed_.clear();
  deviceNames_.clear();
  for (TVideoBackend *b : backends_) {
    b->RefreshDevices();
    const std::vector<std::string> names = b->DeviceNames();
    for (size_t i = 0; i < names.size(); ++i) {
      // Counts the equal names before this one: in A, B, A the last gets 1, which tells two
      // cameras of the same name apart.
      const int occurrence = int(std::count(names.begin(), names.begin() + ptrdiff_t(i), names[i]));
      listed_.push_back({b, names[i], occurrence});
      deviceNames_.push_back(names[i]);
    }
  }
  // The selected device at its new place, if it is there.
  device_ = -1;
  for (size_t i = 0; active_ && i < listed_.size(); ++i)
    if (listed_[i].backend == selected_.backend && listed_[i].name == selected_.name &&
        listed_[i].occurrence == selected_.occurrence)
      device_ = int(i);
}

std::string TVideoTool::CompressorCodec(int index) {
  const int count = int(std::size(kCompressors));
  return index >= 0 && index < count ? kCompressors[index][1] : "DIB ";
}

int TVideoTool::LocalIndex(const TListedDevice &device) {
  if (!device.backend) return -1;
  const std::vector<std::string> names = device.backend->DeviceNames();
  int seen = 0;
  // seen rises only on a matching name, so the match is the one with exactly `occurrence` equal
  // names before it.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == device.name && seen++ == device.occurrence) return int(i);
  return -1;
}

std::vector<TVideoFormat> TVideoTool::OfferedFormats(TVideoBackend &backend, int local, std::vector<int> *places,
                                                     std::vector<TVideoFormat> *dropped) {
  std::vector<TVideoFormat> offered;
  const std::vector<TVideoFormat> all = backend.Formats(local);
  for (size_t i = 0; i < all.size(); ++i) {
    if (WithinRecordedFrame(all[i].width, all[i].height)) {
      offered.push_back(all[i]);
      // When the middle one of three formats is left out, places becomes {0, 2}, and offered
      // format 1 is the device's format 2.
      if (places) places->push_back(int(i));
    } else if (dropped) {
      dropped->push_back(all[i]);
    }
  }
  return offered;
}

std::vector<TVideoFormat> TVideoTool::DeviceFormats() const {
  const int local = device_ >= 0 ? LocalIndex(selected_) : -1;
  return local >= 0 ? OfferedFormats(*selected_.backend, local) : std::vector<TVideoFormat>();
}

void TVideoTool::SelectCaptureDevice(int index) {
  if (index < 0 || index >= int(listed_.size())) return;
  const TListedDevice chosen = listed_[size_t(index)];
  const int local = LocalIndex(chosen);
  if (local < 0) {
    // Gone since the list was read: what now stands in its place is not
    // what the operator chose.
    ListCaptureDevices();
    return;
  }
  // Done even when the new device is on the same back end. The callbacks come off first, so
  // nothing reported during Disconnect arrives here.
  if (active_) {
    active_->OnFrame = nullptr;
    active_->OnDeviceLost = nullptr;
    active_->Disconnect();
  }
  selected_ = chosen;
  active_ = chosen.backend;
  device_ = index;
  TVideoBackend *b = active_;
  // The format chosen is a place in the list offered; the device knows it
  // by its place in its own.
  std::vector<int> places;
  std::vector<TVideoFormat> dropped;
  const std::vector<TVideoFormat> formats = OfferedFormats(*b, local, &places, &dropped);
  // Without a valid chosen format the back end gets -1. When connecting fails, the device stays
  // selected, but no callbacks are set and no preview starts.
  if (!b->Connect(local, format_ >= 0 && format_ < int(places.size()) ? places[size_t(format_)] : -1)) return;
  b->OnFrame = [this](const QImage &picture) { FrameArrived(picture); };
  b->OnDeviceLost = [this](bool lost) { DeviceLost(lost); };
  // insert reports true only for a device not yet in the set, which limits the message to once per
  // name and occurrence.
  if (!dropped.empty() && droppedSaid_.insert({chosen.name, chosen.occurrence}).second && OnMessage) {
    std::string line = "Video input '" + chosen.name + "': its formats larger than " +
                       std::to_string(kMaxRecordedWidth) + " x " + std::to_string(kMaxRecordedHeight) +
                       " are not offered (";
    for (size_t i = 0; i < dropped.size(); ++i) line += (i ? ", " : "") + dropped[i].Text();
    OnMessage(line + ")");
  }
  // A provisional size for placing the video; FrameArrived replaces it with the size of the real
  // pictures.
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

bool TVideoTool::RenderPreview() { return active_ != nullptr; }

void TVideoTool::Run() {
  if (active_) active_->Run();
}

void TVideoTool::Stop() {
  if (active_) active_->Stop();
  if (capturing_) EndCapture();
}

bool TVideoTool::Running() const { return active_ && active_->Running(); }

void TVideoTool::SetPreviewSize(int width, int height) { previewSize_ = QSize(width, height); }

bool TVideoTool::StartCapture(const std::string &fileName) {
  if (capturing_) StopCapture();
  const int rate = CaptureFrameRate > 0 ? CaptureFrameRate : 25;
  // The codec is read here only, so choosing another compressor during a capture takes effect at
  // the next one.
  if (!capture_.Open(fileName, rate, CompressorCodec(compressor_))) return false;
  captureName_ = fileName;
  pacer_.Start(platform::ActiveClock().UtcMs(), rate);
  capturing_ = true;
  Run();
  return true;
}

void TVideoTool::StopCapture() {
  if (capturing_) EndCapture();
}

void TVideoTool::EndCapture() {
  capturing_ = false;
  // The count and the elapsed time are taken before closing. The rate is patched afterwards, by
  // file name, once the writer has let go of the file; a result of 0 leaves the header alone.
  const int frames = capture_.FramesWritten();
  const int64_t elapsed = pacer_.ElapsedMs(platform::ActiveClock().UtcMs());
  capture_.Close();
  if (const int fps = TFramePacer::RateToFix(frames, elapsed, pacer_.Rate())) TAviWriter::PatchRate(captureName_, fps);
}

bool TVideoTool::OpenFile(const std::string &fileName, bool seekToStart) {
  // Live preview and any capture end here, even if the file then turns out not to open.
  Stop();
  if (!playback_.Open(fileName)) {
    fileFrames_ = 0;
    if (!playback_.Refusal().empty() && OnMessage) OnMessage(playback_.Refusal());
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
  // Valid frames run from 0 to fileFrames_ - 1. Outside them, or when reading fails, the picture
  // already shown stays.
  if (!playback_.IsOpen() || frame < 0 || frame >= fileFrames_) return;
  const QImage picture = playback_.ReadFrame(frame);
  if (picture.isNull()) return;
  image_ = picture;
  update();
}

void TVideoTool::ShowImage(const QImage &picture) {
  image_ = picture;
  if (!picture.isNull()) note_.clear();
  if (!picture.isNull()) native_ = picture.size();
  update();
}

void TVideoTool::ShowNote(const QString &text) {
  // The same note again changes nothing, unless a picture is now covering it: then the picture
  // still has to be removed.
  if (text == note_ && (text.isEmpty() || image_.isNull())) return;
  note_ = text;
  if (!text.isEmpty()) image_ = QImage();
  update();
}

void TVideoTool::FrameArrived(const QImage &picture) {
  image_ = picture;
  note_.clear();
  if (native_ != picture.size()) native_ = picture.size();
  if (capturing_ && pacer_.Due(platform::ActiveClock().UtcMs(), capture_.FramesWritten())) {
    // A CaptureWidth of 0 or less records at the camera's own size. Only the recorded copy is
    // scaled; the display and OnNewFrame get the picture as it came.
    const QSize size = RecordedFrameSize(CaptureWidth <= 0 ? picture.size() : QSize(CaptureWidth, CaptureHeight));
    const QImage frame = picture.size() == size ? picture : picture.scaled(size);
    capture_.AddFrame(frame);
  }
  update();
  if (OnNewFrame) OnNewFrame(picture);
}

// Losing the device also closes a running capture, through Stop. Its return restarts the device
// only; the capture does not resume.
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
  // Centred where it fits, otherwise anchored at 0 and cut off: a video 320 wide starts at 40 in
  // an area 400 wide, and at 0 in one 200 wide.
  if (method == dmActualSize) return QRect(cw >= nw ? (cw - nw) / 2 : 0, ch >= nh ? (ch - nh) / 2 : 0, nw, nh);
  // Keep the aspect: full height when the area is wider than the video,
  // else full width. A zero-height area counts as infinitely wide.
  const float aspect = float(nw) / float(nh);
  // 640 x 480 in an area of 800 x 480: 1.67 is at least 1.33, so the width becomes 640 with 80
  // free on each side.
  if (ch <= 0 || float(cw) / float(ch) >= aspect) {
    const int w = int(Round(double(float(ch) * aspect)));
    return QRect((cw - w) / 2, 0, w, ch);
  }
  // 640 x 480 in an area of 400 x 600: the height becomes 300, with 150 free above and below.
  const int h = int(Round(double(float(cw) / aspect)));
  return QRect(0, (ch - h) / 2, cw, h);
}

void TVideoTool::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (image_.isNull()) {
    if (note_.isEmpty()) return;
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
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
  // A format is applied only while connecting, so a changed one means selecting the same device
  // again.
  if (newFormat != format_) {
    format_ = newFormat;
    SelectCaptureDevice(device_);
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
