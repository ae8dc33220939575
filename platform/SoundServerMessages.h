#pragma once
// The audio toolkit complains on the error output whenever it finds no
// sound server ("PulseAudioService: pa_context_connect() failed"), at the
// first use of the audio devices in every start. A missing sound server is
// a fact about the machine, not a fault of the program: it is said once,
// where the program keeps its events, and the error output stays quiet.
// Every other message goes on as before.

#include <functional>
#include <string>

namespace platform {

// Takes the sound server's messages from the toolkit's message output from
// now on. The first goes to sink (or waits for one: see
// SetSoundServerMessageSink), as one line; the rest are dropped.
void RouteSoundServerMessages();
// Where the first message goes (the event log); a message that came before
// the sink goes there now. An empty sink keeps it waiting.
void SetSoundServerMessageSink(std::function<void(const std::string &line)> sink);
// Puts the message output back as it was (tests).
void StopRoutingSoundServerMessages();

} // namespace platform
