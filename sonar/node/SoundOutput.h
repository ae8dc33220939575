#pragma once
// The program's MIDI output: short channel messages (status, note,
// velocity) sent to the system's synthesizer. TAlsaSoundOutput speaks the
// ALSA sequencer: it opens a port of its own and connects it to the first
// synthesizer or MIDI output the sequencer offers. Tests give their own
// output (a recorder of the messages).

#include <cstdint>
#include <memory>
#include <string>

class TSoundOutput {
public:
  virtual ~TSoundOutput() = default;
  // False, with the reason, when there is nothing to play on.
  virtual bool Open(std::string &why) = 0;
  // Silences every note at once.
  virtual void Reset() = 0;
  virtual void Close() = 0;
  virtual void ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

class TAlsaSoundOutput : public TSoundOutput {
public:
  TAlsaSoundOutput();
  ~TAlsaSoundOutput() override;
  bool Open(std::string &why) override;
  void Reset() override;
  void Close() override;
  void ShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override;

private:
  struct TSeq;
  std::unique_ptr<TSeq> seq_;
};
