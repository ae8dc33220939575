// drosna-usblgen: writes generated positioning fixtures.
//   ping  RATE SAMPLES X Y Z ARRIVAL NOISE OUT  -> four channels of 16-bit
//         samples, channel-major (the head's raw layout), little-endian
//   modem RATE SAMPLES START TEXT NOISE OUT     -> channel 0, 16-bit
#include "UsblSignalGen.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Exit code 2 marks a wrong command line, 1 a file that could not be written.
int Usage() {
  std::fprintf(stderr, "usage: drosna-usblgen ping RATE SAMPLES X Y Z ARRIVAL NOISE OUT\n"
                       "       drosna-usblgen modem RATE SAMPLES START TEXT NOISE OUT\n");
  return 2;
}

// Splitting by shifts puts the low byte first on any host: -2 is 0xFFFE and is written as FE FF.
bool WriteLE16(const char *path, const std::vector<int16_t> &values) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = true;
  for (int16_t v : values) {
    const unsigned char b[2] = {uint8_t(uint16_t(v) & 0xFF), uint8_t(uint16_t(v) >> 8)};
    ok = ok && std::fwrite(b, 1, 2, f) == 2;
  }
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors from data still buffered.
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  // Ten counts the program name, the mode and eight values. Numbers go through atof and atoi, so
  // text that is no number reads as 0.
  if (mode == "ping" && argc == 10) {
    usblgen::TPingSpec spec;
    spec.SampleRate = std::atof(argv[2]);
    spec.SampleCount = std::atoi(argv[3]);
    spec.Cosines = usblgen::CosinesOfDirection(std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    spec.Arrival = std::atof(argv[7]);
    spec.NoiseRms = std::atof(argv[8]);
    const auto raw = usblgen::MakePing(spec);
    std::vector<int16_t> out;
    // Turns sample-by-sample data into whole channels: all of channel 0, then 1, 2 and 3.
    for (size_t c = 0; c < 4; ++c)
      for (const auto &s : raw) out.push_back(s[c]);
    return WriteLE16(argv[9], out) ? 0 : 1;
  }
  if (mode == "modem" && argc == 8) {
    usblgen::TModemSpec spec;
    spec.SampleRate = std::atof(argv[2]);
    spec.SampleCount = std::atoi(argv[3]);
    spec.Start = std::atoi(argv[4]);
    spec.NoiseRms = std::atof(argv[6]);
    const auto record = usblgen::MakeModemRecord(spec, usblgen::BitsOfText(argv[5]));
    std::vector<int16_t> out;
    // The record holds multiples of 1/32768 up to 32767/32768, so this recovers the quantised
    // samples exactly.
    for (double v : record) out.push_back(int16_t(std::lround(v * 32768)));
    return WriteLE16(argv[7], out) ? 0 : 1;
  }
  return Usage();
}
