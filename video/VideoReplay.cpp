/*
 * Steps through a chain of AVI files in answer to frame requests. ShowFrame opens the current file
 * on demand, reads its picture and, at the file's last frame, moves on through OpenNext, so that
 * the next request meets the next part. A refused name is remembered, which keeps repeated
 * requests from trying it again or repeating its message.
 */
#include "video/VideoReplay.h"

#include "video/VideoLogNames.h"

#include <filesystem>

namespace {
bool Exists(const std::string &f) {
  std::error_code ec;
  return !f.empty() && std::filesystem::is_regular_file(f, ec);
}
} // namespace

void TVideoReplay::Begin(const std::string &replayLog, const std::string &firstAvi) {
  End();
  log_ = replayLog;
  firstAvi_ = firstAvi.empty() ? VideoLogAviName(replayLog, second_, 1) : firstAvi;
  aviName_ = firstAvi_;
}

void TVideoReplay::End() {
  reader_.Close();
  refusedAvi_.clear();
  failure_.clear();
  log_.clear();
  firstAvi_.clear();
  aviName_.clear();
}

void TVideoReplay::Open() {
  if (aviName_.empty() || aviName_ == refusedAvi_) return;
  failure_.clear();
  if (reader_.Open(aviName_)) return;
  // Said once a file: the replay asks for a frame at every mark.
  refusedAvi_ = aviName_;
  if (!reader_.Refusal().empty())
    failure_ = reader_.Refusal();
  else if (!Exists(aviName_))
    failure_ = "Video file '" + aviName_ + "' cannot be replayed: it is missing";
  else
    failure_ = "Video file '" + aviName_ + "' cannot be replayed: it holds no video this program can show";
  if (OnMessage) OnMessage(failure_);
}

QImage TVideoReplay::ShowFrame(int64_t number) {
  if (!reader_.IsOpen()) Open();
  if (!reader_.IsOpen()) return {};
  QImage picture = reader_.ReadFrame(number - 1);
  // Requests count from 1, the reader from 0: in a file of 300 frames, request 300 reads index 299
  // and then moves on.
  if (reader_.FrameCount() == number) OpenNext();
  return picture;
}

void TVideoReplay::Restarted(int64_t currentFrame) {
  if (currentFrame > 0) OpenNext();
}

void TVideoReplay::OpenNext() {
  if (!Exists(aviName_)) return;
  aviName_ = NextReplayAviName(log_, second_, aviName_, Exists);
  reader_.Close();
  Open();
}
