#pragma once
// Short tones (the ping beeps of the navigation window): a sine of a
// frequency for some milliseconds, played without waiting. The program
// installs its audio output (TSinkTone, logging/ToneSink.h: the default
// audio device through Qt Multimedia); until then, and on a machine without
// an audio output, a beep answers false and nothing sounds: callers tell the
// operator once. Tests install a recorder.

namespace platform {

class ToneOutput {
public:
  virtual ~ToneOutput() = default;
  // Starts the tone and returns at once; false when nothing can play it.
  virtual bool Beep(int frequencyHz, int durationMs) = 0;
};

// The output every caller uses; passing nullptr restores the default.
ToneOutput &ActiveTone();
void SetActiveTone(ToneOutput *tone);

} // namespace platform
