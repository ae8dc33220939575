#pragma once
// Heading and attitude sensors: one line or frame at a time into a
// TCompassRec. Reads NMEA heading sentences and vendor sentences, letter-
// coded strings, the fixed-column motion-sensor line, the attitude sensor's
// hexadecimal packets (through its own TZephAttSenProcessor) and the binary
// MTData2 frames of the sensor's inertial module.

#include "core/base/Bytes.h"
#include "core/globals/GlobalProcessors.h"
#include "core/globals/GlobalRecords.h"
#include "logging/ZephAttSenProcessor.h"

#include <memory>
#include <string>

// The last hexadecimal packet handed to the attitude sensor.
struct TZephAttRawHexDatRec {
  TDateTime Time = 0;
  std::string Text;
};

class TCompassProcessor : public TCompassStringProcessor {
public:
  // Inertial-module frames.
  static constexpr uint8_t XbusPreamble = 0xFA;
  static constexpr uint8_t XbusMTData2 = 0x36;
  static constexpr uint16_t XdiEulerAngles = 0x2030;
  static constexpr uint16_t XdiQuaternion = 0x2010;

  // Parses one line or frame. With clear, the present bits start empty;
  // the time stamp goes with hexadecimal packets to the attitude sensor.
  void ProcessString(const std::string &text, bool clear, TDateTime time) override;
  bool IsValid() const { return Rec.Flags != 0; }

  TZephAttSenProcessor &EnsureZephAttSenProcessor();
  // Creates the attitude sensor when missing (then Smoothing 0.1) and
  // loads its calibration file; false when the file could not be read.
  bool LoadZephAttSenCalibration(const std::string &fileName);
  bool ZephAttSenScaled() const;
  double GetZephAttSenScaledValue() const;
  double GetZephAttSenOffset() const;
  void SetZephAttSenOffset(double value);
  // on: the current scaled value becomes the offset; off: 0.
  void SetZephAttSenOffsetFromCurrent(bool on);

  // Reverses the first count bytes of the buffer in place.
  static void ReverseBytes(MutableByteSpan buffer, size_t count);

  TCompassRec Rec;
  std::unique_ptr<TZephAttSenProcessor> AttSen;
  TZephAttRawHexDatRec HexPacket;
  double Smoothing = 0;
  // The inertial module reports an alignment other than the identity.
  bool AlignmentRotated = false;
  // The inertial module runs with active heading stabilisation (bit 4 of
  // its option flags).
  bool OptionFlag = false;

private:
  void LetterLine(const std::string &text);
  void CommaSentence(const std::string &text, bool clear);
  void FixedColumnLine(const std::string &text);
  void HexPacketLine(const std::string &text, TDateTime time);
  void InertialFrame(const std::string &text);
};
