#pragma once
// Records the default audio input as 16-bit (or 8-bit) PCM while a log is
// written and saves it as a RIFF WAVE file beside the log when recording
// stops. Capture arrives in 4096-byte pieces on the main thread.

#include "logging/WaveObject.h"

#include <QByteArray>
#include <functional>
#include <memory>

class QAudioSource;
class QIODevice;

// Sender, buffer, buffer size, bytes recorded in it.
using TDataAvailEvent =
    std::function<void(QObject *sender, const uint8_t *buffer, uint32_t bufferSize, uint32_t bytesRecorded)>;

class TAudioRecorder : public TWaveObject {
public:
  static constexpr uint32_t kBufferSize = 4096;

  explicit TAudioRecorder(QObject *owner = nullptr);
  ~TAudioRecorder() override;

  // Starts capturing into memory for `fileName`. False (with ErrorText) when
  // the input cannot be opened or started; nothing is written then.
  bool StartRecording(const std::string &fileName);
  // When recording: stops and writes the file (replacing an old one). False
  // when not recording or the file cannot be written.
  bool StopRecording();

  bool Open() override;
  void Close() override;
  bool Start() override;
  void Stop() override;

  bool Recording() const { return recording_; }
  const std::string &FileName() const { return fileName_; }
  // The samples captured since StartRecording.
  const QByteArray &Samples() const { return samples_; }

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

  std::unique_ptr<QAudioSource> source_;
  QIODevice *io_ = nullptr;
  QByteArray samples_;
  std::string fileName_;
  std::vector<uint8_t> buffer_;
};
