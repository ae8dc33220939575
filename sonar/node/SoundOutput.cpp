/*
 * Sends MIDI messages through an ALSA sequencer client. Open creates the client and its port,
 * searches the other clients for a destination and subscribes it to the port; ShortMessage then
 * sends events to that subscriber. seq_ is set only once all of Open has succeeded, so until then,
 * and after Close, the other calls do nothing.
 */
#include "sonar/node/SoundOutput.h"

#include <alsa/asoundlib.h>

// Has no destructor that closes the handle, so whoever drops a TSeq must call snd_seq_close first.
struct TAlsaSoundOutput::TSeq {
  snd_seq_t *handle = nullptr;
  int port = -1;
  int destClient = -1, destPort = -1;
};

// Defined here, where TSeq is complete, because the unique_ptr needs the full type to destroy it.
TAlsaSoundOutput::TAlsaSoundOutput() = default;

TAlsaSoundOutput::~TAlsaSoundOutput() { Close(); }

namespace {

// The library's own complaints go nowhere: Open says why it failed.
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

// The first port, of another client, that takes MIDI writes from others: a
// software synthesizer or a MIDI output.
bool FindDestination(snd_seq_t *seq, int self, int &client, int &port) {
  snd_seq_client_info_t *ci;
  snd_seq_port_info_t *pi;
  snd_seq_client_info_alloca(&ci);
  snd_seq_port_info_alloca(&pi);
  // Starting from -1 makes the first query return the lowest client number; the port search below
  // starts the same way.
  snd_seq_client_info_set_client(ci, -1);
  while (snd_seq_query_next_client(seq, ci) >= 0) {
    const int c = snd_seq_client_info_get_client(ci);
    if (c == self || c == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(pi, c);
    snd_seq_port_info_set_port(pi, -1);
    while (snd_seq_query_next_port(seq, pi) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(pi);
      const unsigned type = snd_seq_port_info_get_type(pi);
      const unsigned want = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      // Both write bits are needed, since Open reaches the port by subscription.
      if ((caps & want) != want || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      if (!(type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER |
                    SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_SOFTWARE)))
        continue;
      client = c;
      port = snd_seq_port_info_get_port(pi);
      return true;
    }
  }
  return false;
}

} // namespace

bool TAlsaSoundOutput::Open(std::string &why) {
  // Reopening drops the earlier client first, so its handle is not left open.
  Close();
  snd_lib_error_set_handler(QuietAlsa);
  auto seq = std::make_unique<TSeq>();
  if (int e = snd_seq_open(&seq->handle, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK); e < 0) {
    why = std::string("no sequencer: ") + snd_strerror(e);
    return false;
  }
  snd_seq_set_client_name(seq->handle, "Drosna sonar sound");
  seq->port = snd_seq_create_simple_port(seq->handle, "Sonar sound", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  const int self = snd_seq_client_id(seq->handle);
  // The steps run in order and stop at the first failure, so a connection is tried only with a
  // valid port and destination.
  if (seq->port < 0 || !FindDestination(seq->handle, self, seq->destClient, seq->destPort) ||
      snd_seq_connect_to(seq->handle, seq->port, seq->destClient, seq->destPort) < 0) {
    why = seq->port < 0 ? "no port" : "no MIDI output or synthesizer";
    snd_seq_close(seq->handle);
    return false;
  }
  seq_ = std::move(seq);
  return true;
}

void TAlsaSoundOutput::ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!seq_) return;
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, seq_->port);
  // Addresses the event to the port's subscribers, which is the link made in Open; direct delivery
  // then bypasses the queues.
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  const uint8_t channel = status & 0x0F;
  switch (status & 0xF0) {
  case 0x90:
    snd_seq_ev_set_noteon(&ev, channel, data1, data2);
    break;
  case 0x80:
    snd_seq_ev_set_noteoff(&ev, channel, data1, data2);
    break;
  case 0xB0:
    snd_seq_ev_set_controller(&ev, channel, data1, data2);
    break;
  // Other kinds of message, such as a program change, are dropped.
  default:
    return;
  }
  snd_seq_event_output_direct(seq_->handle, &ev);
}

void TAlsaSoundOutput::Reset() {
  // All notes off and all sound off on every channel.
  for (uint8_t ch = 0; ch < 16; ++ch) {
    // Controller 123 ends the held notes and 120 cuts their release tails; for channel index 3 the
    // status byte is 0xB3.
    ShortMessage(uint8_t(0xB0 | ch), 123, 0);
    ShortMessage(uint8_t(0xB0 | ch), 120, 0);
  }
}

void TAlsaSoundOutput::Close() {
  if (!seq_) return;
  snd_seq_close(seq_->handle);
  seq_.reset();
}
