#pragma once
// TGPSProcessor: one NMEA sentence of the surface GPS (GLL, RMC, GGA, ZDA,
// VTG, "$GPHDT", "$HEHDT", "$PASHR") into a TGPSFixRec. Source numbers and
// present bits are cleared for every sentence; values stay from earlier
// sentences until a sentence sets them again. A field that is empty or not
// a number sets nothing; a sentence whose checksum does not match is dropped
// and counted.

#include "core/globals/GlobalProcessors.h"
#include "core/globals/GlobalRecords.h"

#include <string>
#include <string_view>
#include <vector>

class TGPSProcessor : public TGPSSentenceProcessor {
public:
  void ProcessSentence(const std::string &line);
  // The global-state node's entry: the fix copied out when the sentence
  // set anything.
  bool ProcessSentence(const std::string &line, TGPSFixRec &fix) override;
  bool IsValid() const { return Fix.Present != 0; }

  TGPSFixRec Fix;
  // Sentences dropped because their checksum did not match.
  uint32_t BadChecksums = 0;

private:
  void Position(const std::vector<std::string> &f, size_t first, uint8_t source);
  // The decoded UTC time (the current UTC time when the texts do not hold a
  // valid one).
  static TDateTime DecodeTime(std::string time, std::string_view date, bool withDate);
  void SetTime(const std::string &time, std::string_view date, bool withDate, uint8_t source);
};
