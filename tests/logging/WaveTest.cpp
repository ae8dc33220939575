#include "StandInAudioInput.h"
#include "TestSupport.h"
#include "logging/AudioRecorder.h"
#include "logging/WaveFileProcessor.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using testing_support::Hex;
using testing_support::TempDir;
using testing_support::ToHex;

namespace {

using Bytes = std::vector<uint8_t>;

using testing_support::ReadBytes;
using testing_support::WriteBytes;

using FakeInputRecorder = testing_support::StandInAudioInput;

// The step 13 is odd, so the byte values repeat only after 256 positions: 1, 14, 27 and so on. A
// piece that is lost, doubled or out of place therefore shows up in a comparison.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 1);
  return b;
}

} // namespace

TEST(WaveAudio, RecorderWritesTheRiffWaveFile) {
  const std::string name = TempDir() + "/Survey.wav";
  FakeInputRecorder rec;
  ASSERT_TRUE(rec.StartRecording(name));
  EXPECT_TRUE(rec.Recording());
  const Bytes samples = Pattern(10000);
  // 10000 bytes arrive as 4096, 4096 and 1808, so the last piece is a short one.
  for (size_t at = 0; at < samples.size(); at += 4096) {
    rec.Deliver(Bytes(samples.begin() + std::ptrdiff_t(at),
                      samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + 4096))));
    // Each piece is in the file as it arrives, behind the header of an
    // empty recording: a recording killed here keeps its sound so far.
    const size_t held = std::min(samples.size(), at + 4096);
    const Bytes now = ReadBytes(name);
    ASSERT_EQ(now.size(), 46 + held);
    // The sizes in the header stay those of an empty recording until StopRecording, which fills
    // them in; the check after it expects a RIFF size of 10046 - 8 = 10038.
    EXPECT_EQ(ToHex(Bytes(now.begin(), now.begin() + 46)), ToHex(BuildWaveFile(TWaveFormat{}, ByteSpan())));
    EXPECT_EQ(Bytes(now.begin() + 46, now.end()), Bytes(samples.begin(), samples.begin() + std::ptrdiff_t(held)));
  }
  ASSERT_TRUE(rec.StopRecording());

  const Bytes file = ReadBytes(name);
  ASSERT_EQ(file.size(), 10046u);
  EXPECT_EQ(ToHex(Bytes(file.begin(), file.begin() + 46)),
            ToHex(Hex("52494646 36270000 57415645 666D7420 12000000" // RIFF 10038 WAVE "fmt " 18
                      "0100 0100 112B0000 22560000 0200 1000 0000"   // PCM, mono, 11025, 22050, 2, 16, 0
                      "64617461 10270000")));                        // "data" 10000
  EXPECT_EQ(Bytes(file.begin() + 46, file.end()), samples);

  // Not recording: no file.
  std::filesystem::remove(name);
  EXPECT_FALSE(rec.StopRecording());
  EXPECT_FALSE(std::filesystem::exists(name));
}

// A recording never closed (its sizes those of an empty recording) and a
// closed one, each cut at every byte: the data chunk holds every whole
// sample block up to the cut and nothing else; the format reads once the
// fmt chunk is whole.
TEST(WaveAudio, AWaveFileCutAtAnyByteReadsItsWholeSamples) {
  const std::string name = TempDir() + "/cut.wav";
  const TWaveFormat stereo{1, 2, 8000, 32000, 4, 16, 0};
  const Bytes samples = Pattern(4 * 25 + 3); // a sample block left half-written
  // The header claims no samples although 103 bytes follow, which is the state a recording has
  // before it is stopped.
  Bytes open = BuildWaveFile(stereo, ByteSpan());
  open.insert(open.end(), samples.begin(), samples.end());
  const Bytes closed = BuildWaveFile(stereo, Bytes(samples.begin(), samples.end() - 3));
  const Bytes *const files[] = {&open, &closed};
  for (const Bytes *whole : files) {
    const char *what = whole == &open ? "never closed" : "closed";
    for (size_t cut = 0; cut <= whole->size(); ++cut) {
      WriteBytes(name, Bytes(whole->begin(), whole->begin() + std::ptrdiff_t(cut)));
      TWaveFileProcessor p;
      p.SetFileName(name);
      const TWaveChunk *data = p.FindChunk("data");
      // Cut at 57, for example, 11 bytes follow the header, which makes 2 whole blocks or 8 bytes.
      // Below 46 the unsigned subtraction would wrap, hence the test first. The limit of 25 leaves
      // out the 3 stray bytes of the open file.
      const size_t blocks = cut < 46 ? 0 : std::min<size_t>((cut - 46) / 4, 25);
      // A cut inside the headers may leave no data chunk at all, which counts as empty here.
      ASSERT_EQ(data ? data->bytes : Bytes(), Bytes(samples.begin(), samples.begin() + std::ptrdiff_t(4 * blocks)))
          << what << " cut at " << cut;
      TWaveFormat f;
      // The fmt chunk ends at 12 + 8 + 18 = 38.
      EXPECT_EQ(p.LoadFormat(name, f), cut >= 38) << what << " cut at " << cut;
      if (cut >= 38) EXPECT_EQ(f, stereo) << what << " cut at " << cut;
    }
  }
  // The data chunk of a never-closed recording that another chunk follows
  // keeps its size: the RIFF size names what comes after it.
  Bytes listed = BuildWaveFile(stereo, ByteSpan());
  listed.insert(listed.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4});
  // The RIFF size counts everything after its own field: 58 - 8 = 50. Left at the value for an
  // empty recording, it would make the 12 LIST bytes look like samples of a recording never
  // closed.
  StoreLE<uint32_t>(listed, 4, uint32_t(listed.size() - 8));
  WriteBytes(name, listed);
  TWaveFileProcessor p;
  p.SetFileName(name);
  ASSERT_EQ(p.ChunkCount(), 3);
  EXPECT_TRUE(p.FindChunk("data")->bytes.empty());
}

TEST(WaveAudio, FormatFollowsChannelsRateAndBits) {
  FakeInputRecorder rec;
  EXPECT_EQ(rec.Format(), (TWaveFormat{1, 1, 11025, 22050, 2, 16, 0}));
  rec.SetChannel(2);
  rec.SetBitsPerSample(8);
  EXPECT_EQ(rec.Format().blockAlign, 2);
  // Block size is channels times bytes per sample, 2 x 1 = 2, and the byte rate follows it: 11025
  // x 2 = 22050. Each setter must bring both up to date.
  EXPECT_EQ(rec.Format().avgBytesPerSec, 22050u);
  rec.SetSamplePerSec(44100);
  EXPECT_EQ(rec.Format().avgBytesPerSec, 88200u);
}

TEST(WaveAudio, ProcessorReadsChunksAndFormat) {
  const std::string dir = TempDir();
  const std::string name = dir + "/a.wav";
  TWaveFormat f;
  Bytes file = BuildWaveFile(f, Pattern(100));
  // The RIFF size is not raised for this chunk, yet it must still be found, since the data chunk
  // before it states its true size.
  file.insert(file.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 1, 2, 3, 4});
  WriteBytes(name, file);

  TWaveFileProcessor p;
  p.SetFileName(name);
  ASSERT_EQ(p.ChunkCount(), 3);
  EXPECT_EQ(p.Chunk(0)->id, "fmt ");
  EXPECT_EQ(p.Chunk(3), nullptr);
  // Chunk names are looked up without regard to case; the file holds "data" and "LIST".
  ASSERT_NE(p.FindChunk("DATA"), nullptr);
  EXPECT_EQ(p.FindChunk("data")->bytes, Pattern(100));
  ASSERT_NE(p.FindChunk("list"), nullptr);
  EXPECT_EQ(p.FindChunk("list")->size, 4u);
  TWaveFormat read;
  ASSERT_TRUE(p.LoadFormat(name, read));
  EXPECT_EQ(read, f);

  // Not a RIFF WAVE file: no chunks, no format.
  const std::string other = dir + "/b.wav";
  // A RIFF file of another kind: its data chunk must not be picked up, and the chunks of a.wav
  // must be gone from the same processor.
  WriteBytes(other, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'd', 'a', 't', 'a', 0, 0, 0, 0});
  p.SetFileName(other);
  EXPECT_EQ(p.ChunkCount(), 0);
  EXPECT_FALSE(p.LoadFormat(other, read));
  EXPECT_EQ(p.ErrorText(), other + " is not a valid wave file");
}

TEST(WaveAudio, BadFilesAreRefusedWithTheirText) {
  const std::string dir = TempDir();
  struct Case {
    const char *what;
    Bytes file;
    // A text that begins with a space follows the file name in the expected message.
    std::string error; // "" = accepted
  };
  Bytes floatFmt = BuildWaveFile(TWaveFormat{3, 1, 11025, 44100, 4, 32, 0}, Pattern(8));
  Bytes shortFmt = Hex("52494646 28000000 57415645 666D7420 10000000 0100 0100 112B0000 22560000 0200 1000"
                       "64617461 04000000 01020304"); // a 16-byte fmt chunk, as many programs write
  Bytes noFmt = Hex("52494646 0C000000 57415645 64617461 04000000 01020304");
  // The fmt chunk claims 18 bytes but only 4 are there.
  Bytes cutFmt = Hex("52494646 1C000000 57415645 666D7420 12000000 0100 0100");
  Bytes hugeData = BuildWaveFile(TWaveFormat{}, Pattern(6));
  // Offset 42 is the size field of the data chunk, the last 4 bytes of the header.
  StoreLE<uint32_t>(hugeData, 42, 0xFFFFFFF0); // claims 4 GiB of samples
  // The order matters: every case overwrites c.wav, and the checks after the loop read what the
  // last one left there.
  const Case cases[] = {
      {"float samples", floatFmt, "Invalid wave file format"},
      {"16-byte fmt", shortFmt, ""},
      {"no fmt", noFmt, " is not a valid wave file"},
      {"fmt cut short", cutFmt, "Error reading wave data"},
      {"data longer than the file", hugeData, ""},
  };
  for (const auto &c : cases) {
    const std::string name = dir + "/c.wav";
    WriteBytes(name, c.file);
    TWaveFileProcessor p;
    TWaveFormat f;
    const bool ok = p.LoadFormat(name, f);
    EXPECT_EQ(ok, c.error.empty()) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(p.ErrorText(), (c.error[0] == ' ' ? name : "") + c.error) << c.what;
    }
  }
  TWaveFileProcessor p;
  p.SetFileName(dir + "/c.wav"); // the last case: data cut to what is there
  ASSERT_NE(p.FindChunk("data"), nullptr);
  EXPECT_EQ(p.FindChunk("data")->bytes, Pattern(6));
  TWaveFormat f;
  EXPECT_FALSE(p.LoadFormat(dir + "/missing.wav", f));
  EXPECT_EQ(p.ErrorText(), "Unable to open file " + dir + "/missing.wav");
}

TEST(WaveAudio, WithoutAudioDevicesRecordingAndPlaybackReportFailure) {
  // Either device would make one half of the test fail, so both must be absent.
  if (!QMediaDevices::defaultAudioInput().isNull() || !QMediaDevices::defaultAudioOutput().isNull())
    GTEST_SKIP() << "this machine has an audio device";
  const std::string name = TempDir() + "/none.wav";
  TAudioRecorder rec;
  EXPECT_FALSE(rec.StartRecording(name));
  EXPECT_FALSE(rec.ErrorText().empty());
  EXPECT_FALSE(rec.Recording());
  EXPECT_FALSE(rec.StopRecording());
  // A failed start must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(name));

  TWaveFileProcessor p;
  EXPECT_FALSE(p.OpenOutput(TWaveFormat{}));
  EXPECT_EQ(p.ErrorText(), "Can't play format");
  const Bytes samples = Pattern(64);
  EXPECT_FALSE(p.Play(samples.data(), uint32_t(samples.size())));
  // Stopping must be accepted even though nothing ever started playing.
  p.StopPlay();
}
