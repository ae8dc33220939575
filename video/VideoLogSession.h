#pragma once
// The recording of one camera beside a log: AVI files named after the log
// (VideoLogNames.h), frames written at most at the log frame rate and each
// marked in the log through the window's node, a new file when one grows
// too large, and the frame rate in the header corrected when the camera
// delivered fewer frames than the setting asked for.
//
// Time comes from the platform's clock (tests run it in virtual time); only
// differences of it are used, so the log's UTC setting changes nothing here.

#include "video/AviWriter.h"
#include "video/FramePacing.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

class TConVideoControl;

struct TVideoLogOptions {
  bool secondCamera = false;
  int logFrameRate = 5; // frames a second; below 1 means 5
  bool compression = true;
  bool useDefaultCodec = true;
  std::string codec = "DIB "; // the chosen codec when not the default
  int maxSizeMB = 2000;       // 0: no limit below the hard cap
  bool audio = false;         // first camera only
  QSize frameSize;            // the log format's size; empty: as the camera gives
                              // (both within the largest recorded, RecordingLimits.h)
};

class TVideoLogSession {
public:
  // Files never grow past this: the logger stops the whole log at 1.99e9
  // bytes, so the recording moves to its next file before that.
  static constexpr int64_t kHardAviCap = 1900000000;

  // The node marks the frames and keeps their count (none: no marks).
  explicit TVideoLogSession(TConVideoControl *node = nullptr) : node_(node) {}
  void SetNode(TConVideoControl *node) { node_ = node; }

  void SetOptions(const TVideoLogOptions &options) { options_ = options; }
  const TVideoLogOptions &Options() const { return options_; }

  // The codec a recording uses: "DIB " without compression, "FFDS" with the
  // default codec, else the chosen one ("DIB " when empty, MJPEG when the
  // writer does not know it).
  std::string RecordingCodec() const;
  // The size at which a file is closed and the next one begun.
  int64_t RollOverBytes() const;
  int EffectiveRate() const { return options_.logFrameRate < 1 ? 5 : options_.logFrameRate; }

  // Begins part `part` (1 at log on) of the recording of the log; false
  // when already recording or the file cannot be created.
  bool Start(const std::string &logName, int part);
  // Closes the file, corrects its rate when due, stops the sound.
  void Stop();
  // A camera picture: written when due (and no other is being written),
  // after moving to the next file when this one is full.
  void NewFrame(const QImage &picture);

  bool Logging() const { return logging_; }
  const std::string &AviFileName() const { return aviName_; }
  int Part() const { return part_; }
  int FramesWritten() const { return writer_.FramesWritten(); }

  // Sound beside the first camera's first file.
  std::function<void(const std::string &wavName)> OnStartAudio;
  std::function<void()> OnStopAudio;
  // A file could not be created or written (the text names it).
  std::function<void(const std::string &text)> OnError;

private:
  int64_t NowMs() const;
  int FrameCount() const;

  TConVideoControl *node_;
  TVideoLogOptions options_;
  TAviWriter writer_;
  std::string logName_, aviName_;
  int part_ = 0;
  TFramePacer pacer_;
  int ownCount_ = 0; // the frame count when there is no node
  bool logging_ = false, busy_ = false;
};
