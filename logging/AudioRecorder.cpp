#include "logging/AudioRecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>

namespace {

QAudioFormat ToQt(const TWaveFormat &f) {
  QAudioFormat q;
  q.setSampleRate(int(f.samplesPerSec));
  q.setChannelCount(f.channels);
  q.setSampleFormat(f.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
  return q;
}

} // namespace

TAudioRecorder::TAudioRecorder(QObject *owner) : TWaveObject(owner), buffer_(kBufferSize) {}

TAudioRecorder::~TAudioRecorder() {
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
    Drain(); // what the device holds belongs to the recording
    QObject::disconnect(io_, nullptr, this, nullptr);
  }
  if (source_) source_->stop();
  io_ = nullptr;
  recording_ = false;
}

void TAudioRecorder::Drain() {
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
  OnDataAvail = [this](QObject *, const uint8_t *buffer, uint32_t, uint32_t bytesRecorded) {
    samples_.append(reinterpret_cast<const char *>(buffer), qsizetype(bytesRecorded));
  };
  samples_.clear();
  return Open() && Start();
}

bool TAudioRecorder::StopRecording() {
  if (!recording_) return false;
  Stop();
  const auto image = BuildWaveFile(
      Format(), ByteSpan(reinterpret_cast<const uint8_t *>(samples_.constData()), size_t(samples_.size())));
  QFile file(QString::fromStdString(fileName_));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char *>(image.data()), qint64(image.size())) != qint64(image.size()))
    return Fail("Unable to write wave file " + fileName_);
  return true;
}
