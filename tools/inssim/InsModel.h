#pragma once
// The inertial navigation unit as the INS link and node see it: frames in,
// frames out. It answers data requests (256) with its messages, keeps the
// configuration it is given between Begin Cfg (0) and a save, acknowledges
// every command (512), refuses a configuration command outside a session
// (768) and a frame whose check word fails (777), takes calibration
// samples, and follows position aiding: a USBL fix (265) or a position
// reset (266) moves the position it reports. Fault switches make it fall
// silent, spoil check words or send frames whose stated length runs past
// their line.
//
// InsEmulator (InsEmulator.h) puts it on TCP and a pseudo-terminal; tests
// may drive it directly with Answer.

#include "ins/SolvaneDefs.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace inssim {

struct InsFaults {
  bool silent = false;
  int badCheckEvery = 0;   // every N-th frame sent has a wrong check word
  int wrongFrameEvery = 0; // every N-th frame sent states a longer payload than it carries
  bool ignoresFixes = false; // takes USBL fixes without moving: its position stays where it was put
};

class InsModel {
public:
  InsModel();

  // The frames (each ended by its line feed) answering one received line.
  std::vector<std::string> Answer(std::string_view line);
  // A data message as the INS sends it (512..539); empty for one it has no
  // data for.
  std::string Message(uint16_t id);

  InsFaults faults;

  // What the INS holds.
  std::array<double, 9> genCfg{};               // 530: declination, auto, orientation, coordinate mode, ...
  std::array<std::array<double, 8>, 2> ports{}; // 531, 532
  double address = 16;
  double revision = 20301;
  // The position it reports: latitude / X (north), longitude / Y (east), depth.
  double north = 0, east = 0, depth = 25.5, altitude = 12.25;
  double heading = 123.5, pitch = 1.25, roll = -2.5;
  bool relative = false;
  // Calibration: samples taken and the score reported.
  int calSamples = 0;
  double calScore = 0;
  bool calibrating = false;
  // The message streamed while running free (Start Free), 0 when stopped.
  uint16_t freeMessage = 0;

  // What it received.
  std::map<uint16_t, int> requests;         // data requests by message
  std::map<uint16_t, int> commands;         // commands by code
  std::vector<uint16_t> codes;              // every code received, in order (requests as 256)
  std::vector<std::array<double, 3>> fixes; // USBL fixes (265)
  int resets = 0, badChecks = 0;            // position resets (266), frames refused
  bool cfgOpen = false;

private:
  std::string Send(uint16_t id, const std::vector<double> &values);
  std::string SendBytes(uint16_t id, std::vector<uint8_t> payload);
  std::string Ack(uint16_t code) { return Send(solvane::msgAck, {double(code)}); }
  std::vector<std::string> Command(uint16_t code, const std::vector<double> &v);

  uint8_t seq_ = 0;
  int sent_ = 0;
};

} // namespace inssim
