/*
 * Cuts fixed columns out of a pipe-tracker line, picks the column layout by its first characters,
 * and stores four scaled values with a flag bit for each one that was read.
 */
#include "logging/PipetrackerProcessor.h"

#include "core/base/Text.h"

namespace {

// Characters first..last (1-based, inclusive) of the line; what there is
// of them when the line is shorter.
std::string_view Columns(std::string_view line, size_t first, size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

} // namespace

void TPipetrackerProcessor::ProcessString(std::string_view line) {
  if (line.size() <= 2) return;
  // Only the flags are cleared; a line of no known form leaves the old numbers, so check the flags
  // first.
  Data.PipeFlags = 0;
  struct Field {
    double *value;
    size_t first, last;
  };
  auto take = [&](const Field(&fields)[4], double scale) {
    for (size_t i = 0; i < 4; ++i) {
      double v;
      if (TryStrToFloat(Columns(line, fields[i].first, fields[i].last), v)) {
        *fields[i].value = v / scale;
        // Bits 0 to 3 follow the field order. "0150" in the vertical columns at scale 100 stores
        // 1.5 and sets bit 1.
        Data.PipeFlags |= uint8_t(1u << i);
      } else {
        *fields[i].value = 0;
      }
    }
  };
  const std::string_view tag = line.substr(1, 2);
  if (line[0] == ':' && (tag == "I+" || tag == "I-" || tag == "T ")) {
    take({{&Data.Lateral, 4, 7}, {&Data.Vertical, 8, 11}, {&Data.PipeAltitude, 12, 15}, {&Data.Burial, 16, 19}}, 100);
  } else if (line[0] == ':' && tag == "S ") {
    take({{&Data.Lateral, 4, 8}, {&Data.Vertical, 9, 13}, {&Data.PipeAltitude, 14, 18}, {&Data.Burial, 19, 23}}, 100);
  } else if (line.substr(0, 2) == "  ") {
    take({{&Data.Lateral, 37, 41}, {&Data.Vertical, 46, 49}, {&Data.PipeAltitude, 65, 69}, {&Data.Burial, 54, 58}}, 1);
  }
}
