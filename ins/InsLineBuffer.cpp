#include "ins/InsLineBuffer.h"

#include <cstring>

namespace {
constexpr char kInsLineFeed = '\n';
// The consumed front is moved out only once it is this large and more than
// half the buffer.
constexpr size_t kInsCompactFrom = 65536;
} // namespace

void TInsLineBuffer::DropFront() {
  if (start_ >= buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > kInsCompactFrom && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

void TInsLineBuffer::Append(std::string_view bytes) {
  DropFront();
  if (skipping_) {
    const size_t lf = bytes.find(kInsLineFeed);
    if (lf == std::string_view::npos) {
      droppedBytes_ += bytes.size();
      return;
    }
    droppedBytes_ += lf + 1;
    bytes.remove_prefix(lf + 1);
    skipping_ = false;
  }
  if (Pending() + bytes.size() > maxPending_) {
    // Too much is waiting: the line being received is dropped, and with it
    // the whole lines of what came; a line that starts after its last line
    // feed is kept.
    const size_t lastInBuffer = buffer_.rfind(kInsLineFeed);
    const size_t keep = lastInBuffer == std::string::npos || lastInBuffer < start_ ? start_ : lastInBuffer + 1;
    droppedBytes_ += buffer_.size() - keep;
    buffer_.resize(keep);
    scanned_ = 0;
    const size_t lastInBytes = bytes.rfind(kInsLineFeed);
    if (lastInBytes == std::string_view::npos) {
      droppedBytes_ += bytes.size();
      skipping_ = true;
      return;
    }
    droppedBytes_ += lastInBytes + 1;
    bytes.remove_prefix(lastInBytes + 1);
    if (Pending() + bytes.size() > maxPending_) {
      droppedBytes_ += bytes.size();
      skipping_ = true;
      return;
    }
  }
  buffer_.append(bytes);
}

size_t TInsLineBuffer::NextLineFeed() {
  const size_t from = start_ + scanned_;
  if (from >= buffer_.size()) return std::string::npos;
  const void *hit = std::memchr(buffer_.data() + from, kInsLineFeed, buffer_.size() - from);
  if (!hit) {
    scanned_ = Pending();
    return std::string::npos;
  }
  return size_t(static_cast<const char *>(hit) - buffer_.data());
}

bool TInsLineBuffer::TakeLine(std::string_view &line) {
  for (;;) {
    const size_t lf = NextLineFeed();
    if (lf == std::string::npos) {
      if (Pending() > maxLine_) {
        // No line is this long: it is dropped to its line feed.
        ++droppedLines_;
        droppedBytes_ += Pending();
        buffer_.clear();
        start_ = scanned_ = 0;
        skipping_ = true;
      }
      return false;
    }
    const size_t from = start_, length = lf + 1 - start_;
    start_ = lf + 1;
    scanned_ = 0;
    if (length > maxLine_) {
      ++droppedLines_;
      droppedBytes_ += length;
      continue;
    }
    line = std::string_view(buffer_.data() + from, length);
    return true;
  }
}

bool TInsLineBuffer::HasLine() { return NextLineFeed() != std::string::npos; }

void TInsLineBuffer::Clear() {
  buffer_.clear();
  start_ = scanned_ = 0;
  skipping_ = false;
}
