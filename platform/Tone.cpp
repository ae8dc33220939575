#include "platform/Tone.h"

namespace platform {
namespace {

// Until the program installs its audio output: nothing can play.
class NoTone : public ToneOutput {
public:
  bool Beep(int, int) override { return false; }
};

ToneOutput *installed = nullptr;

} // namespace

ToneOutput &ActiveTone() {
  if (installed) return *installed;
  static NoTone none;
  return none;
}

void SetActiveTone(ToneOutput *tone) { installed = tone; }

} // namespace platform
