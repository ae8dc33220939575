#pragma once
// The largest frame this system records, in one place: the high resolution
// of the 3-D simulation window's log options. The video windows record no
// larger frame, whatever a camera gives (a larger picture is scaled down to
// fit, its aspect kept), so a video file whose stream is larger is no
// recording of this system: replay refuses it before any frame is read,
// which bounds the work a file beside a log can make on the main thread.

#include <QSize>

constexpr int kMaxRecordedWidth = 800, kMaxRecordedHeight = 600;

inline QSize MaxRecordedFrame() { return {kMaxRecordedWidth, kMaxRecordedHeight}; }

// The size a picture of this size is recorded at.
inline QSize RecordedFrameSize(QSize picture) {
  if (picture.width() <= kMaxRecordedWidth && picture.height() <= kMaxRecordedHeight) return picture;
  return picture.scaled(MaxRecordedFrame(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}
