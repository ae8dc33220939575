// Fuzz target: modifier files (blocks of a hexadecimal address line, a
// length line and one line per data byte) and calibration files (numbers,
// and pairs of numbers joined by a comma) as the library reads them. Every
// block read must hold the bytes its length line promised.
#include "multibeam/TalmiraModifiers.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CTalmiraModifiers m;
  const int result = m.ReadModifiers(text);
  if (result != CTalmiraModifiers::kFileDone && result != CTalmiraModifiers::kFileFormat) std::abort();
  if ((result == CTalmiraModifiers::kFileDone) != m.Loaded()) std::abort();
  size_t bytes = 0;
  for (const auto &b : m.Blocks()) bytes += b.Data.size();
  // Each data byte takes at least two bytes of the file.
  if (2 * bytes > size) std::abort();

  // The same bytes as calibration files: the text split at its first NUL
  // into the transmitter and the receiver file.
  const size_t split = text.find('\0');
  CTalmiraModifiers::Calibration c;
  const auto r = CTalmiraModifiers::ParseCalibration(
      text.substr(0, split), split == std::string::npos ? std::string() : text.substr(split + 1), c);
  if (r == CTalmiraModifiers::kBuilt && (c.Beam.size() != 256 || c.Channel.size() != 96)) std::abort();
  return 0;
}
