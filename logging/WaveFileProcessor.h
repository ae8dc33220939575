#pragma once
// Reads a RIFF WAVE file's chunks into memory and plays part of its data
// chunk on the default audio output (the audio of a replayed log).
// Failures are reported by the return value and ErrorText(): without an
// output device the replay goes on silently.

#include "logging/WaveObject.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class QAudioSink;
class QBuffer;
class QIODevice;

struct TWaveChunk {
  std::string id; // four characters
  uint32_t size = 0;
  std::vector<uint8_t> bytes;
};

// Reads the chunks of a RIFF "WAVE" file from its start; false (no chunks)
// when it does not begin with a RIFF "WAVE" header. A chunk that claims
// more bytes than the file holds keeps those that are there; the samples of
// a recording that was never closed (data size 0, the RIFF size 0 or naming
// nothing after the data's header) run to the end of the file. Data cut short keeps
// only whole sample blocks.
bool ReadWaveChunks(QIODevice &in, std::vector<TWaveChunk> &chunks);

class TWaveFileProcessor : public QObject {
public:
  explicit TWaveFileProcessor(QObject *owner = nullptr);
  ~TWaveFileProcessor() override;

  const std::string &FileName() const { return fileName_; }
  // A new name clears the chunks and reads those of the new file.
  void SetFileName(const std::string &name);
  int ChunkCount() const { return int(chunks_.size()); }
  // The chunk at `index`, or none when out of range.
  const TWaveChunk *Chunk(int index) const;
  // Reads every chunk of the file as ReadWaveChunks does.
  void ReadChunks();
  void ClearChunks();
  // The first chunk with this identifier (any letter case), or none.
  const TWaveChunk *FindChunk(const std::string &id) const;

  // Reads the format of a WAVE file; errors "Unable to open file " + name,
  // name + " is not a valid wave file", "Error reading wave data",
  // "Invalid wave file format" (not PCM).
  bool LoadFormat(const std::string &fileName, TWaveFormat &format);
  // Opens the default output for the format; errors "Can't play format",
  // "Failed to open output device".
  bool OpenOutput(const TWaveFormat &format);
  // Plays `count` bytes from `data` (which must outlive the playing); error
  // "Failed to write to device".
  bool Play(const uint8_t *data, uint32_t count);
  // Stops playing.
  void StopPlay();
  bool OutputOpen() const { return sink_ != nullptr; }
  const std::string &ErrorText() const { return error_; }

  // The data chunk being played and the replay's step count.
  const uint8_t *Data = nullptr;
  uint32_t DataSize = 0;
  int64_t StepCount = 0;
  // The format last loaded.
  TWaveFormat Format;

private:
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  std::string fileName_;
  std::vector<TWaveChunk> chunks_;
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<QBuffer> playing_;
  std::string error_;
};
