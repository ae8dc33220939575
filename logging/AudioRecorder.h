#pragma once
// Records the default audio input as 16-bit (or 8-bit) PCM while a log is
// written, into a RIFF WAVE file beside the log. The file is written as the
// samples arrive (each 4096-byte piece handed to the system at once, none
// kept in memory), so a recording killed or cut by a power loss keeps its
// sound up to there; the header's two sizes are filled in when recording
// stops. Capture arrives on the main thread.

#include "logging/WaveObject.h"

#include <functional>
#include <memory>

class QAudioSource;
class QFile;
class QIODevice;

// Sender, buffer, buffer size, bytes recorded in it.
using TDataAvailEvent =
    std::function<void(QObject *sender, const uint8_t *buffer, uint32_t bufferSize, uint32_t bytesRecorded)>;

class TAudioRecorder : public TWaveObject {
public:
  static constexpr uint32_t kBufferSize = 4096;

  explicit TAudioRecorder(QObject *owner = nullptr);
  ~TAudioRecorder() override;

  // Starts capturing into a new file `fileName` (replacing an old one),
  // whose header names no samples until StopRecording. False (with
  // ErrorText) when the input cannot be opened or started or the file
  // cannot be created; no file is left then.
  bool StartRecording(const std::string &fileName);
  // When recording: stops, writes what the input still holds and fills in
  // the header's sizes. False when not recording or the file could not be
  // written whole.
  bool StopRecording();

  bool Open() override;
  void Close() override;
  bool Start() override;
  void Stop() override;

  bool Recording() const { return recording_; }
  const std::string &FileName() const { return fileName_; }
  // The sample bytes written since StartRecording.
  uint64_t DataSize() const { return dataSize_; }

  // Kept for the settings; capture always uses the default input.
  int DeviceIndex = 0;
  int DeviceLineIndex = 0;
  TDataAvailEvent OnDataAvail;

protected:
  void WaveCallback() override;
  virtual void DataAvail(const uint8_t *buffer, uint32_t bufferSize, uint32_t bytesRecorded);

  bool recording_ = false;

private:
  void Drain();
  void Append(const uint8_t *bytes, uint32_t count);

  std::unique_ptr<QAudioSource> source_;
  QIODevice *io_ = nullptr;
  std::unique_ptr<QFile> file_;
  uint64_t dataSize_ = 0;
  bool writeFailed_ = false;
  std::string fileName_;
  std::vector<uint8_t> buffer_;
};
