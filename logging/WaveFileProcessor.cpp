#include "logging/WaveFileProcessor.h"

#include "core/base/Text.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <algorithm>

namespace {

// The chunks of a RIFF "WAVE" file. False when the file cannot be opened;
// `riff` false when it is not a RIFF WAVE file.
bool ReadWaveChunks(const std::string &name, std::vector<TWaveChunk> &chunks, bool &riff) {
  chunks.clear();
  riff = false;
  QFile file(QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) return false;
  riff = ReadWaveChunks(file, chunks);
  return true;
}

} // namespace

bool ReadWaveChunks(QIODevice &in, std::vector<TWaveChunk> &chunks) {
  chunks.clear();
  char head[12];
  if (in.read(head, 12) != 12) return false;
  if (!SameText(std::string_view(head, 4), "RIFF") || !SameText(std::string_view(head + 8, 4), "WAVE")) return false;
  const int64_t riffEnd = 8 + int64_t(GetLE<uint32_t>(AsBytes(std::string_view(head, 12)), 4));
  uint16_t blockAlign = 0;
  for (;;) {
    char ch[8];
    if (in.read(ch, 8) != 8) break;
    TWaveChunk c;
    c.id.assign(ch, 4);
    c.size = GetLE<uint32_t>(AsBytes(std::string_view(ch, 8)), 4);
    // Never trust the size for an allocation: take what the file holds.
    const int64_t left = std::max<int64_t>(in.size() - in.pos(), 0);
    int64_t take = std::min<int64_t>(int64_t(c.size), left);
    const bool data = SameText(c.id, "data");
    // A recording that was never closed (killed, a power cut) left its
    // sizes as they were at the start, those of no samples: its samples run
    // to the end of the file, where the RIFF size names nothing beyond the
    // data chunk's header. A data size once filled in is kept.
    const bool open = data && c.size == 0 && in.pos() >= riffEnd && left > 0;
    if (open) take = left;
    // Samples cut short keep only their whole blocks.
    if (data && (open || take < int64_t(c.size)) && blockAlign > 0) take -= take % blockAlign;
    c.bytes.resize(size_t(take));
    if (take > 0 && in.read(reinterpret_cast<char *>(c.bytes.data()), take) != take) break;
    if (SameText(c.id, "fmt ") && c.bytes.size() >= 14) blockAlign = GetLE<uint16_t>(c.bytes, 12);
    const bool cut = open || take < int64_t(c.size);
    chunks.push_back(std::move(c));
    if (cut) break;
  }
  return true;
}

TWaveFileProcessor::TWaveFileProcessor(QObject *owner) : QObject(owner) {}

TWaveFileProcessor::~TWaveFileProcessor() { StopPlay(); }

void TWaveFileProcessor::SetFileName(const std::string &name) {
  if (name == fileName_) return;
  ClearChunks();
  fileName_ = name;
  ReadChunks();
}

const TWaveChunk *TWaveFileProcessor::Chunk(int index) const {
  return index >= 0 && index < ChunkCount() ? &chunks_[size_t(index)] : nullptr;
}

void TWaveFileProcessor::ReadChunks() {
  bool riff = false;
  ReadWaveChunks(fileName_, chunks_, riff);
}

void TWaveFileProcessor::ClearChunks() {
  StopPlay();
  chunks_.clear();
  Data = nullptr;
  DataSize = 0;
}

const TWaveChunk *TWaveFileProcessor::FindChunk(const std::string &id) const {
  for (const auto &c : chunks_)
    if (SameText(c.id, id)) return &c;
  return nullptr;
}

bool TWaveFileProcessor::LoadFormat(const std::string &fileName, TWaveFormat &format) {
  std::vector<TWaveChunk> chunks;
  bool riff = false;
  if (!ReadWaveChunks(fileName, chunks, riff)) return Fail("Unable to open file " + fileName);
  if (!riff) return Fail(fileName + " is not a valid wave file");
  const auto fmt = std::find_if(chunks.begin(), chunks.end(), [](const TWaveChunk &c) { return c.id == "fmt "; });
  if (fmt == chunks.end()) return Fail(fileName + " is not a valid wave file");
  // A PCM format needs its first 16 bytes; the extra-size word is optional.
  if (fmt->bytes.size() < fmt->size || fmt->bytes.size() < 16) return Fail("Error reading wave data");
  const TWaveFormat f = TWaveFormat::FromBytes(fmt->bytes);
  if (f.formatTag != kWaveFormatPCM) return Fail("Invalid wave file format");
  format = f;
  Format = f;
  return true;
}

bool TWaveFileProcessor::OpenOutput(const TWaveFormat &format) {
  StopPlay();
  sink_.reset();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  QAudioFormat q;
  q.setSampleRate(int(format.samplesPerSec));
  q.setChannelCount(format.channels);
  if (format.bitsPerSample == 8)
    q.setSampleFormat(QAudioFormat::UInt8);
  else if (format.bitsPerSample == 16)
    q.setSampleFormat(QAudioFormat::Int16);
  else if (format.bitsPerSample == 32)
    q.setSampleFormat(QAudioFormat::Int32);
  if (device.isNull() || !q.isValid() || !device.isFormatSupported(q)) return Fail("Can't play format");
  sink_ = std::make_unique<QAudioSink>(device, q);
  if (sink_->error() != QAudio::NoError) {
    sink_.reset();
    return Fail("Failed to open output device");
  }
  return true;
}

bool TWaveFileProcessor::Play(const uint8_t *data, uint32_t count) {
  if (!sink_) return Fail("Failed to write to device");
  StopPlay();
  playing_ = std::make_unique<QBuffer>();
  playing_->setData(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(count)));
  playing_->open(QIODevice::ReadOnly);
  sink_->start(playing_.get());
  if (sink_->error() != QAudio::NoError) {
    sink_->stop();
    playing_.reset();
    return Fail("Failed to write to device");
  }
  return true;
}

void TWaveFileProcessor::StopPlay() {
  if (sink_) sink_->stop();
  playing_.reset();
}
