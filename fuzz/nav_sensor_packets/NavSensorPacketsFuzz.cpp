// Fuzz target: the attitude sensor's data messages as the navigation window
// takes them (any length, any contents), through the gyro hold and the
// window's attitude processor, with captures started and ended, calibration
// records taken and the filter reset in between.
//
// The first input byte sets the switches: bit 0 temperature compensation,
// bit 1 the magnetometer calibration, bit 2 an inverted mounting. Then
// chunks follow, each a kind byte, a length byte and that many bytes: kind 0
// a data message; 1 an axis capture started (type 4, 5 or 6 by its first
// byte); 2 the compass capture started; 3 the calibration applied; 4 a
// transponder ping (the hold armed); 5 a calibration record (cut or
// zero-padded); 6 the filter reset.
//
// The hold never goes below zero and a processed packet's attitude carries
// heading, roll and pitch.

#include "fuzz/FuzzSupport.h"
#include "navigation/window/KorNavAttitude.h"

#include <algorithm>
#include <vector>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool temp = data[0] & 1, mag = data[0] & 2, inverted = data[0] & 4;
  TZephAttSenProcessor processor;
  std::array<int16_t, 12> lastRaw{};
  int hold = 0;
  attcorr::TSensorPacketState state{processor, lastRaw, hold};
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t kind = data[at] % 7;
    const size_t len = std::min<size_t>(data[at + 1], size - at - 2);
    const ByteSpan chunk(data + at + 2, len);
    at += 2 + len;
    switch (kind) {
    case 0: {
      const attcorr::TSensorPacketResult r = attcorr::SensorPacket(state, chunk, temp, mag, inverted);
      if (r.Attitude) Require(r.Attitude->Flags == 7);
      break;
    }
    case 1: {
      const uint8_t type = uint8_t(4 + (len ? chunk[0] % 3 : 0));
      const int first = type == 4 ? 3 : type == 5 ? 0 : 6;
      processor.StartAxisCapture(type, first, first + 2);
      break;
    }
    case 2:
      processor.StartMagCapture();
      break;
    case 3:
      processor.ApplyCalibration();
      break;
    case 4:
      hold = 3;
      break;
    case 5: {
      TZephAttCalRecord cal{};
      std::copy_n(chunk.begin(), std::min(chunk.size(), cal.size()), cal.begin());
      processor.SetCalibration(cal);
      break;
    }
    default:
      processor.ResetFilter();
      break;
    }
    Require(hold >= 0 && hold <= 3);
  }
  return 0;
}
