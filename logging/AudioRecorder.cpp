/*
 * Streams samples from Qt's default audio input into a wave file. StartRecording writes a header
 * without samples and starts the input; readyRead then leads through WaveCallback, Drain and
 * DataAvail to Append, which writes to the file. StopRecording takes what the input still holds
 * and then goes back to fill in the header's sizes.
 */
#include "logging/AudioRecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <algorithm>

namespace {

QAudioFormat ToQt(const TWaveFormat &f) {
  QAudioFormat q;
  q.setSampleRate(int(f.samplesPerSec));
  q.setChannelCount(f.channels);
  // Any width but 8 becomes 16 bits here; Open has refused the others before.
  q.setSampleFormat(f.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  return q;
}

} // namespace

TAudioRecorder::TAudioRecorder(QObject *owner) : TWaveObject(owner), buffer_(kBufferSize) {}

TAudioRecorder::~TAudioRecorder() {
  // Comes before Close, which would stop the input but leave the header's sizes unwritten.
  StopRecording();
  Close();
}

bool TAudioRecorder::Open() {
  if (source_) return true;
  if (BitsPerSample() != 8 && BitsPerSample() != 16) return Fail("Unsupported wave input format");
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) return Fail("No wave input device");
  const QAudioFormat format = ToQt(Format());
  if (!device.isFormatSupported(format)) return Fail("Wave input cannot record this format");
  source_ = std::make_unique<QAudioSource>(device, format);
  source_->setBufferSize(int(2 * kBufferSize));
  handle_ = 1;
  return true;
}

void TAudioRecorder::Close() {
  // Stop still reads from io_, which belongs to the source, so the source may go only afterwards.
  Stop();
  source_.reset();
  handle_ = 0;
}

bool TAudioRecorder::Start() {
  Stop();
  if (!source_) return Fail("Wave input not open");
  io_ = source_->start();
  if (!io_ || source_->error() != QAudio::NoError) {
    io_ = nullptr;
    source_->stop();
    return Fail("Wave input cannot start");
  }
  QObject::connect(io_, &QIODevice::readyRead, this, [this] { WaveCallback(); });
  recording_ = true;
  return true;
}

void TAudioRecorder::Stop() {
  if (io_) {
    // Must run while recording_ is set and io_ is valid, as Drain reads nothing otherwise.
    Drain(); // what the device holds belongs to the recording
    QObject::disconnect(io_, nullptr, this, nullptr);
  }
  if (source_) source_->stop();
  io_ = nullptr;
  recording_ = false;
}

void TAudioRecorder::Drain() {
  // A handler that stops the recording clears both, which also ends this loop.
  while (io_ && recording_) {
    const qint64 n = io_->read(reinterpret_cast<char *>(buffer_.data()), qint64(buffer_.size()));
    if (n <= 0) break;
    DataAvail(buffer_.data(), kBufferSize, uint32_t(n));
  }
}

void TAudioRecorder::WaveCallback() { Drain(); }

void TAudioRecorder::DataAvail(const uint8_t *buffer, uint32_t bufferSize, uint32_t bytesRecorded) {
  if (OnDataAvail) OnDataAvail(this, buffer, bufferSize, bytesRecorded);
}

bool TAudioRecorder::StartRecording(const std::string &fileName) {
  fileName_ = fileName;
  // Replaces any handler the owner has set, so during a recording the samples go to the file.
  OnDataAvail = [this](QObject *, const uint8_t *buffer, uint32_t, uint32_t bytesRecorded) {
    Append(buffer, bytesRecorded);
  };
  file_.reset();
  dataSize_ = 0;
  writeFailed_ = false;
  if (!Open()) return false;
  // The header of an empty recording: a file killed before its first
  // samples still reads as a (silent) wave file.
  const auto header = BuildWaveFile(Format(), ByteSpan());
  auto file = std::make_unique<QFile>(QString::fromStdString(fileName_));
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file->write(reinterpret_cast<const char *>(header.data()), qint64(header.size())) != qint64(header.size()) ||
      !file->flush()) {
    if (file->isOpen()) file->remove();
    Close();
    return Fail("Unable to write wave file " + fileName_);
  }
  // Set before Start, because Append ignores samples while there is no file.
  file_ = std::move(file);
  if (Start()) return true;
  file_->remove();
  file_.reset();
  return false;
}

void TAudioRecorder::Append(const uint8_t *bytes, uint32_t count) {
  if (!file_ || writeFailed_ || count == 0) return;
  // Handed to the system at once: what a killed program had captured is in
  // the file.
  if (file_->write(reinterpret_cast<const char *>(bytes), qint64(count)) != qint64(count) || !file_->flush()) {
    // Later samples are ignored until the next StartRecording clears the flag, and StopRecording
    // returns false.
    writeFailed_ = true;
    return;
  }
  dataSize_ += count;
}

bool TAudioRecorder::StopRecording() {
  if (!recording_) return false;
  Stop();
  if (!file_) return false;
  // A recording past what the size fields can hold keeps them at their
  // largest; its samples are all in the file.
  const uint32_t data = uint32_t(std::min<uint64_t>(dataSize_, 0xFFFFFFFFu - (kWaveFileHeaderLen - 8)));
  std::vector<uint8_t> size(4);
  const auto patch = [&](qint64 at, uint32_t value) {
    StoreLE<uint32_t>(size, 0, value);
    return file_->seek(at) && file_->write(reinterpret_cast<const char *>(size.data()), 4) == 4;
  };
  // The size at offset 4 leaves out the first eight bytes of the file, the one in the header's
  // last four bytes counts samples alone. For 1000 sample bytes they are the header length - 8 +
  // 1000, and 1000.
  const bool ok = !writeFailed_ && patch(4, uint32_t(kWaveFileHeaderLen - 8) + data) &&
                  patch(qint64(kWaveFileHeaderLen) - 4, data) && file_->flush();
  file_->close();
  file_.reset();
  if (!ok) return Fail("Unable to write wave file " + fileName_);
  return true;
}
