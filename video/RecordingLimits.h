#pragma once
// The largest frame this system records, in one place. The video windows
// record at the size of the log format the operator picks among the
// camera's formats, and offer only formats within this bound (UHD and DCI
// 4K, which covers the cameras operators use); the 3-D simulation window's
// presets are smaller. So a video file whose stream is larger is no
// recording of this system: replay refuses it before any frame is read,
// which bounds the work a file beside a log can make on the main thread.

#include <QSize>

constexpr int kMaxRecordedWidth = 4096, kMaxRecordedHeight = 2160;

inline QSize MaxRecordedFrame() { return {kMaxRecordedWidth, kMaxRecordedHeight}; }

inline bool WithinRecordedFrame(int width, int height) {
  return width <= kMaxRecordedWidth && height <= kMaxRecordedHeight;
}

// The size a picture of this size is recorded at when no log format names
// one: its own, fitted within the bound (its aspect kept) when larger.
inline QSize RecordedFrameSize(QSize picture) {
  if (WithinRecordedFrame(picture.width(), picture.height())) return picture;
  return picture.scaled(MaxRecordedFrame(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
