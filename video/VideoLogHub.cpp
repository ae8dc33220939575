/*
 * Answers questions about running recordings from two session pointers it does not own, so a
 * session must be removed with nullptr before it is destroyed.
 */
#include "video/VideoLogHub.h"

#include "video/AviReader.h"
#include "video/VideoLogSession.h"

void TVideoLogHub::SetSession(int n, TVideoLogSession *session) {
  if (n == 1) first_ = session;
  if (n == 2) second_ = session;
}

std::string TVideoLogHub::AviFileName(int n) const {
  const TVideoLogSession *s = Session(n);
  return s && s->Logging() ? s->AviFileName() : std::string();
}

// 0 means the first camera is not recording.
int TVideoLogHub::VideoFilePart() const { return first_ && first_->Logging() ? first_->Part() : 0; }

int64_t TVideoLogHub::FrameCount(const std::string &aviName) const { return TAviReader::FileFrameCount(aviName); }
