#pragma once
// Wave audio: the PCM format shared by the recorder and the player, and the
// RIFF WAVE file image the recorder writes (little-endian):
//   "RIFF", 38 + data size, "WAVE", "fmt ", 18, the 18-byte format
//   (tag, channels, samples/s, average bytes/s, block align, bits, extra
//   size 0), "data", data size, the samples.

#include "core/base/Bytes.h"

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kWaveFormatPCM = 1;
constexpr size_t kWaveFormatLen = 18;     // the format as the recorder writes it
constexpr size_t kWaveFileHeaderLen = 46; // bytes before the samples

struct TWaveFormat {
  uint16_t formatTag = kWaveFormatPCM;
  uint16_t channels = 1;
  uint32_t samplesPerSec = 11025;
  uint32_t avgBytesPerSec = 22050;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;

  // The fields from a "fmt " chunk's bytes; those the chunk does not hold are 0.
  static TWaveFormat FromBytes(ByteSpan bytes);
  void AppendTo(std::vector<uint8_t> &out) const;
  bool operator==(const TWaveFormat &) const = default;
};

// The whole file the recorder writes for these samples.
std::vector<uint8_t> BuildWaveFile(const TWaveFormat &format, ByteSpan samples);

// A wave device: its handle (non-zero while open) and the four operations.
// Failures are reported by the return value and ErrorText(), never thrown:
// a machine without an audio device goes on logging without sound.
class TSoundObject : public QObject {
public:
  explicit TSoundObject(QObject *owner = nullptr) : QObject(owner) {}
  uint32_t Handle() const { return handle_; }
  const std::string &ErrorText() const { return error_; }

  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;

protected:
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  uint32_t handle_ = 0;
  std::string error_;
};

// A PCM wave format; setting channels, rate or bits recomputes the rest.
class TWaveObject : public TSoundObject {
public:
  explicit TWaveObject(QObject *owner = nullptr) : TSoundObject(owner) { Recompute(); }

  uint16_t Channel() const { return format_.channels; }
  void SetChannel(uint16_t v) {
    format_.channels = v;
    Recompute();
  }
  uint32_t SamplePerSec() const { return format_.samplesPerSec; }
  void SetSamplePerSec(uint32_t v) {
    format_.samplesPerSec = v;
    Recompute();
  }
  uint16_t BitsPerSample() const { return format_.bitsPerSample; }
  void SetBitsPerSample(uint16_t v) {
    format_.bitsPerSample = v;
    Recompute();
  }
  const TWaveFormat &Format() const { return format_; }

protected:
  // Handles what the wave device reports (a filled capture buffer).
  virtual void WaveCallback() = 0;

private:
  void Recompute() {
    format_.formatTag = kWaveFormatPCM;
    format_.blockAlign = uint16_t(format_.channels * format_.bitsPerSample / 8);
    format_.avgBytesPerSec = uint32_t(format_.blockAlign) * format_.samplesPerSec;
    format_.extraSize = 0;
  }
  TWaveFormat format_;
};
