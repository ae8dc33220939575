#pragma once
// The three data processors that the global-state node hands its own input
// to. They are built with the device-data parsers, which the core may not
// depend on; whoever creates the node (the data module) gives it objects
// that implement these interfaces. Without them the node simply skips the
// step.

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/globals/GlobalRecords.h"

#include <string>

// Auxiliary strings of a head (aux-data message bodies).
class TAuxStringProcessor {
public:
  virtual ~TAuxStringProcessor() = default;
  // body: the message body from the text length word on; time: the
  // message's stamp.
  virtual void ProcessAuxMessage(ByteSpan body, TDateTime time) = 0;
};

// Heading and attitude strings.
class TCompassStringProcessor {
public:
  virtual ~TCompassStringProcessor() = default;
  virtual void ProcessString(const std::string &line, bool clear, TDateTime time) = 0;
};

// GPS sentences.
class TGPSSentenceProcessor {
public:
  virtual ~TGPSSentenceProcessor() = default;
  // Parses one sentence; true with the fix filled when the processor calls
  // the sentence valid, false (fix untouched) otherwise.
  virtual bool ProcessSentence(const std::string &line, TGPSFixRec &fix) = 0;
};
