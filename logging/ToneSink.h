#pragma once
// The program's tone output: a sine on the default audio device (Qt
// Multimedia's QAudioSink, opened at the first beep and kept). A beep is
// written into the sink and plays while the caller goes on. Without an
// audio output every beep answers false, once traced, and nothing sounds.

#include "platform/Tone.h"

#include <memory>

class QAudioSink;
class QIODevice;

class TSinkTone : public platform::ToneOutput {
public:
  TSinkTone();
  ~TSinkTone() override;
  bool Beep(int frequencyHz, int durationMs) override;

private:
  bool Open();

  std::unique_ptr<QAudioSink> sink_;
  QIODevice *device_ = nullptr;
  bool failed_ = false;
};
