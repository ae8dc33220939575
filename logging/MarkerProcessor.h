#pragma once
// TMarkerProcessor: target markers sent by an outside navigation or survey
// system as "TLL" sentences (target number, latitude and longitude, name,
// UTC time).

#include "core/globals/GlobalRecords.h"

#include <string>

class TMarkerProcessor {
public:
  // Decodes one line; afterwards Valid and Marker tell the result.
  void ProcessSentence(const std::string &line);

  TMarkerRec Marker;
  bool Valid = false;
};
