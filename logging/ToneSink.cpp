/*
 * Synthesises each beep as a 16-bit mono sine and pushes it into one long-lived audio sink. Beep
 * goes through Open every time; the first call creates the sink, and later calls answer from
 * device_ or failed_, so an open that failed is not tried again.
 */
#include "logging/ToneSink.h"

#include "platform/Trace.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr int kRate = 22050;
constexpr double kAmplitude = 8000;
} // namespace

TSinkTone::TSinkTone() = default;
TSinkTone::~TSinkTone() = default;

bool TSinkTone::Beep(int frequencyHz, int durationMs) {
  // Nothing to play counts as success, and the audio device is not opened for it.
  if (frequencyHz <= 0 || durationMs <= 0) return true;
  if (!Open()) return false;
  // For example, 100 ms gives 22050 * 100 / 1000 = 2205 samples.
  const int count = kRate * durationMs / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  const double step = 2 * std::numbers::pi * frequencyHz / kRate;
  for (int i = 0; i < count; ++i) samples[size_t(i)] = int16_t(kAmplitude * std::sin(step * i));
  device_->write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
  return true;
}

bool TSinkTone::Open() {
  if (device_) return true;
  if (failed_) return false;
  const QAudioDevice out = QMediaDevices::defaultAudioOutput();
  QAudioFormat format;
  format.setSampleRate(kRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (out.isNull() || !out.isFormatSupported(format)) {
    failed_ = true;
    platform::Trace("Tone: no audio output; beeps are silent");
    return false;
  }
  sink_ = std::make_unique<QAudioSink>(out, format);
  sink_->setBufferSize(kRate); // half a second of tones queued at most
  // The returned device belongs to the sink, so device_ is a plain pointer that must not outlive
  // sink_.
  device_ = sink_->start();
  if (!device_) {
    failed_ = true;
    sink_.reset();
    platform::Trace("Tone: the audio output did not open; beeps are silent");
    return false;
  }
  return true;
}
