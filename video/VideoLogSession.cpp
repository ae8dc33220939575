/*
 * Records camera pictures into AVI files named after a log. Start opens one part; NewFrame then
 * drops pictures that come before the pacer's next due time, scales the rest to the recording size
 * and writes them. When a part is full, NewFrame stops it and starts the next under the same log
 * name. The frame count lives in the node when there is one, otherwise in the session.
 */
#include "video/VideoLogSession.h"

#include "platform/Clock.h"
#include "video/ConVideoControl.h"
#include "video/RecordingLimits.h"
#include "video/VideoLogNames.h"

#include <algorithm>

std::string TVideoLogSession::RecordingCodec() const {
  if (!options_.compression) return "DIB ";
  if (options_.useDefaultCodec) return "FFDS";
  if (options_.codec.empty()) return "DIB ";
  return TAviWriter::IsKnownCodec(options_.codec) ? options_.codec : "MJPG";
}

// A setting of 2000 gives 2,000,000,000 bytes, or the hard cap if that is lower; zero or less
// means the cap alone.
int64_t TVideoLogSession::RollOverBytes() const {
  if (options_.maxSizeMB <= 0) return kHardAviCap;
  return std::min<int64_t>(int64_t(options_.maxSizeMB) * 1000000, kHardAviCap);
}

int64_t TVideoLogSession::NowMs() const { return platform::ActiveClock().UtcMs(); }

int TVideoLogSession::FrameCount() const { return node_ ? node_->AviFrameCount() : ownCount_; }

bool TVideoLogSession::Start(const std::string &logName, int part) {
  if (logging_) return false;
  logName_ = logName;
  part_ = part < 2 ? 1 : part;
  if (part_ == 1) {
    if (node_) node_->SetAviFrameCount(0);
  }
  ownCount_ = 0;
  pacer_.Start(NowMs(), EffectiveRate());
  aviName_ = VideoLogAviName(logName, options_.secondCamera, part_);
  if (!writer_.Open(aviName_, EffectiveRate(), RecordingCodec())) {
    if (OnError) OnError("The video file " + aviName_ + " could not be created.");
    aviName_.clear();
    return false;
  }
  if (!options_.secondCamera && options_.audio && part_ == 1 && OnStartAudio) OnStartAudio(VideoLogWavName(logName));
  logging_ = true;
  busy_ = false;
  return true;
}

void TVideoLogSession::Stop() {
  if (!logging_) return;
  logging_ = false;
  if (options_.audio && !options_.secondCamera && OnStopAudio) OnStopAudio();
  // Frames and elapsed time are taken before closing. The rate is patched into the closed file by
  // name, so aviName_ may be cleared only after that.
  const int frames = writer_.FramesWritten();
  const int64_t elapsed = pacer_.ElapsedMs(NowMs());
  writer_.Close();
  if (const int fps = TFramePacer::RateToFix(frames, elapsed, options_.logFrameRate))
    TAviWriter::PatchRate(aviName_, fps);
  aviName_.clear();
  if (node_) node_->SetAviFrameCount(0);
  ownCount_ = 0;
}

void TVideoLogSession::NewFrame(const QImage &picture) {
  if (!logging_ || busy_ || picture.isNull()) return;
  if (!pacer_.Due(NowMs(), FrameCount())) return;
  busy_ = true;
  if (writer_.BytesWritten() >= RollOverBytes()) {
    const std::string log = logName_;
    const int next = part_ + 1;
    Stop();
    Start(log, next);
  }
  // Starting the next part may have failed, which leaves logging_ false; this picture is then
  // dropped and later ones are ignored.
  if (logging_) {
    // At the log format's size (the window offers none larger than a
    // recording may be), or as the camera gives, within that bound.
    const QSize size = RecordedFrameSize(options_.frameSize.isEmpty() ? picture.size() : options_.frameSize);
    const QImage frame =
        picture.size() == size ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (writer_.AddFrame(frame)) {
      if (node_) {
        // The mark is sent before the count is raised, so the node's count does not yet include
        // this frame.
        node_->SendFrameMark();
        node_->SetAviFrameCount(writer_.FramesWritten());
      }
      ownCount_ = writer_.FramesWritten();
    } else if (OnError) {
      OnError("The video file " + aviName_ + " could not be written.");
    }
  }
  busy_ = false;
}
