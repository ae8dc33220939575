#pragma once
// TAuxProcessor: one line of an auxiliary sensor (depth and altitude
// sounders, pressure sensors, compasses, tilt sensors, camera pan-and-tilt
// units, cable-turns counters, CTD sondes) into a TAuxDataRec: whichever of
// depth, altitude, heading, pressure, pitch, roll, turns and camera tilt the
// line carries, each with its present flag and bit.

#include "core/globals/GlobalProcessors.h"
#include "core/globals/GlobalRecords.h"
#include "logging/AuxCTDProcessor.h"

#include <string>
#include <vector>

class TAuxProcessor : public TAuxStringProcessor {
public:
  TAuxProcessor();
  // The CTD lines go to a processor with the coefficients of this file.
  explicit TAuxProcessor(const std::string &coefficientFile);

  // Parses one line into Data. An empty line, or one holding a character
  // outside the accepted set, leaves Data exactly as it was.
  void ProcessString(const std::string &line);
  // An aux-data message body (a 16-bit character count, then the
  // characters) with its time stamp; a count running past the body is not
  // read.
  void ProcessAuxMessage(ByteSpan body, TDateTime time) override;
  // The record holds a text or a value.
  bool HasData() const { return !Data.Text.empty() || Data.Present != 0; }

  TAuxCTDProcessor &CTD() { return ctd_; }

  TAuxDataRec Data;
  TDateTime MsgTime = 0;

private:
  void SingleField(const std::string &upper, const std::string &field);
  void ManyFields(const std::string &line, const std::string &upper, const std::vector<std::string> &fields);
  void LetterForm(const std::string &upper, bool heading, bool tenths);
  void HeadingWithCorrection(const std::vector<std::string> &fields);
  void CheckedAttitude(const std::string &line, const std::vector<std::string> &fields);

  TAuxCTDProcessor ctd_;
};
