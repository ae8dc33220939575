// The modem receiver on generated messages.
#include "positioning/processing/ModemRxProcessor.h"

#include "UsblSignalGen.h"
#include "core/base/Bytes.h"

#include <gtest/gtest.h>

namespace {

std::string Receive(TModemRxProcessor &modem, const usblgen::TModemSpec &spec, const std::vector<int> &bits,
                    int requested, int start) {
  std::string text = "junk";
  modem.Demodulate(usblgen::MakeModemRecord(spec, bits), spec.SampleRate, requested, start, false, text);
  return text;
}

TEST(ModemRxProcessor, DefaultLengths) {
  TModemRxProcessor modem;
  EXPECT_EQ(modem.ReplicaLength, 2500);
  EXPECT_EQ(modem.BandPassLength, 52);
  EXPECT_EQ(modem.SearchLength, 150);
  EXPECT_EQ(modem.SearchOffset, -75);
  EXPECT_EQ(modem.CorrDelay, 2526);
  const auto settings = modem.SettingsBlock();
  EXPECT_EQ(GetLE<double>(ByteSpan(settings), 16), 0.025);
  EXPECT_EQ(GetLE<double>(ByteSpan(settings), 24), 100000);
}

TEST(ModemRxProcessor, DecodesBitsLeastSignificantFirst) {
  TModemRxProcessor modem;
  usblgen::TModemSpec spec;
  // 1, 0, 0, 0, 0, 0, 1, 0 is 65: "A"; then three more bytes of a 32-bit
  // message, with noise, from a start position a few samples off.
  std::vector<int> bits = {1, 0, 0, 0, 0, 0, 1, 0};
  const auto rest = usblgen::BitsOfText("z7~");
  bits.insert(bits.end(), rest.begin(), rest.end());
  spec.NoiseRms = 0.1;
  EXPECT_EQ(Receive(modem, spec, bits, 32, spec.Start + 30), "Az7~");
  const auto state = modem.StateBlock();
  EXPECT_EQ(GetLE<int32_t>(ByteSpan(state), 0), 92500);
  EXPECT_EQ(GetLE<int32_t>(ByteSpan(state), 20), 92500);

  // The same at the oscilloscope's rate, without noise, skipping nothing.
  usblgen::TModemSpec slow = spec;
  slow.SampleRate = 78125;
  slow.SampleCount = 72000;
  slow.NoiseRms = 0;
  EXPECT_EQ(Receive(modem, slow, usblgen::BitsOfText("Drsn"), 32, slow.Start - 20), "Drsn");
  EXPECT_EQ(modem.ReplicaLength, 1953);
}

TEST(ModemRxProcessor, OnlyTheBytesReceivedFillTheText) {
  TModemRxProcessor modem;
  usblgen::TModemSpec spec;
  // Sixteen bits asked for: two characters.
  EXPECT_EQ(Receive(modem, spec, usblgen::BitsOfText("OKAY"), 16, spec.Start), "OK");
  // The walk reaches the end of the record after two bytes: no wait, no
  // padding, only what was received.
  spec.SampleCount = 92500;
  spec.Start = 92500 - 2500 * 19 - 3000;
  EXPECT_EQ(Receive(modem, spec, usblgen::BitsOfText("OKAY"), 32, spec.Start), "OK");
}

TEST(ModemRxProcessor, FailuresLeaveTheTextEmpty) {
  TModemRxProcessor modem;
  usblgen::TModemSpec spec;
  const auto bits = usblgen::BitsOfText("ABCD");
  EXPECT_EQ(Receive(modem, spec, bits, 32, 0), "");
  EXPECT_EQ(Receive(modem, spec, bits, 32, -5), "");
  // 32 bits need more than 0.825 s: 82500 samples at 100 kHz.
  spec.SampleCount = 82500;
  EXPECT_EQ(Receive(modem, spec, bits, 32, spec.Start), "");
  spec.SampleCount = 82501;
  EXPECT_NE(Receive(modem, spec, bits, 32, spec.Start), "");
  std::string text = "x";
  modem.Demodulate({}, 100000, 32, 100, false, text);
  EXPECT_EQ(text, "");
  {
    platform::TScopedSignalLibraryMissing missing;
    spec.SampleCount = 92500;
    EXPECT_EQ(Receive(modem, spec, bits, 32, spec.Start), "");
  }
}

} // namespace
