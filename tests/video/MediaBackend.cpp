// Qt Multimedia picks its back end once a process, at its first use: every
// test here that reads a file back or lists cameras uses FFmpeg's, the
// independent reader, whichever test runs first.

#include <QtGlobal>

namespace {
const bool kFfmpegBackend = qputenv("QT_MEDIA_BACKEND", "ffmpeg");
} // namespace
