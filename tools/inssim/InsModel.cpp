/*
 * Turns one received line into the frames that answer it. Answer checks the frame, records what
 * was asked, then either builds the requested data message or hands the command on to change the
 * state. Messages are built from that same state, so an accepted change shows in the next report.
 * Replies leave through SendBytes, where the sequence number advances and the frame faults are
 * applied. The public fields let a test set up the unit beforehand and read what it received
 * afterwards.
 */
#include "tools/inssim/InsModel.h"

#include "core/base/Bytes.h"
#include "ins/SolvaneFrame.h"

#include <cmath>
#include <cstring>

using namespace solvane;

namespace inssim {

namespace {

constexpr uint16_t kCfgNotBegun = 768, kMessageNotKnown = 774, kInvalidChecksum = 777;
constexpr uint8_t kFullStatusOk = 0x01 | 0x08 | 0x80 | 0x40; // system, initialisation, attitude, bottom lock

// Names the commands that need an open session. Begin and save are not among them, so a session
// can be opened when none is.
bool IsCfgCommand(uint16_t code) {
  switch (code) {
  case cmdDeclination:
  case cmdDeclMode:
  case cmdOrientation:
  case cmdSensors:
  case cmdSens1Cfg:
  case cmdSens2Cfg:
  case cmdCoordMode:
  case cmdSensPwr:
    return true;
  default:
    return false;
  }
}

} // namespace

// In each port row, index 0 is set by cmdSensors, 1 to 5 by the port's own configuration command
// and 6 by cmdSensPwr; index 7 keeps the value given here.
InsModel::InsModel() {
  genCfg = {2.5, 1, 0, 0, 0, 0, 0, 0, 0};
  ports[0] = {1, 9600, 8, 0, 1, 3, 1, 1};
  ports[1] = {0, 9600, 8, 0, 1, 3, 0, 1};
}

// The count rises before the faults are tested, so badCheckEvery = 3 spoils frames 3, 6 and 9.
// Both faults can fall on the same frame.
std::string InsModel::SendBytes(uint16_t id, std::vector<uint8_t> payload) {
  ++sent_;
  std::string f = BuildFrameBytes(id, kHostAddress, kInsAddress, seq_++, ByteSpan(payload));
  if (f.empty()) return f;
  if (faults.badCheckEvery > 0 && sent_ % faults.badCheckEvery == 0) {
    // The check word one off; an escaped byte stays escaped, so the frame
    // still ends where it should.
    const char escape = f[kOffEscape];
    char &low = f[kOffCheck + 1];
    // Flipping bit 0 could produce a line feed or the escape byte; the second change avoids that.
    // For example 0x0B becomes 0x0A, a line feed, and then 0x09.
    low = char(uint8_t(low) ^ 0x01);
    if (low == '\n' || low == escape) low = char(uint8_t(low) ^ 0x03);
  }
  if (faults.wrongFrameEvery > 0 && sent_ % faults.wrongFrameEvery == 0) f[kOffLength] = char(0xEF);
  return f;
}

// Each value takes eight big-endian bytes, so five values make a payload of 40.
std::string InsModel::Send(uint16_t id, const std::vector<double> &values) {
  std::vector<uint8_t> payload(values.size() * 8);
  for (size_t i = 0; i < values.size(); ++i) StoreBE<double>(MutableByteSpan(payload), 8 * i, values[i]);
  return SendBytes(id, std::move(payload));
}

std::string InsModel::Message(uint16_t id) {
  switch (id) {
  case msgPcomms:
    return Send(id, {1.0});
  case msgSystem:
    return Send(id, {1.0, 0.0, 1.0, 1.0, 1.0});
  case msgFullData: {
    // The status bits in the low byte of the spare double.
    double spare = 0;
    // The bits are copied, not converted: 0xC9 must stand in the double's low byte, whereas
    // converting 201 to a double would put other bits there.
    uint64_t bits = kFullStatusOk;
    std::memcpy(&spare, &bits, sizeof spare);
    return Send(id, {north, east, depth, altitude, heading, pitch, roll, spare, 0.0});
  }
  case msgPosnData:
    return Send(id, {north, east, depth, altitude, 0.5, -0.25, 0.05, 0.0});
  case msgAttData:
    return Send(id, {heading, pitch, roll, 0.5, -0.5, 0.25, 0.0});
  case msgDvlData:
    return Send(id, {1.0, 0.0, 0.5, -0.25, 0.05, 12.0, 12.5, 12.25, 12.75, 0.0});
  case msgUsblData: {
    // Before the first fix the message reports zeros.
    const std::array<double, 3> f = fixes.empty() ? std::array<double, 3>{} : fixes.back();
    return Send(id, {1.0, 0.0, f[0], f[1], f[2]});
  }
  case msgVelData: {
    // A status byte, then the doubles.
    std::vector<uint8_t> p(57, 0);
    p[0] = 1;
    const double v[] = {0.5, -0.25, 0.05, 0.5, -0.5, 0.25, 0.0};
    for (size_t i = 0; i < 7; ++i) StoreBE<double>(MutableByteSpan(p), 1 + 8 * i, v[i]);
    return SendBytes(id, std::move(p));
  }
  case msgGenCfg:
    return Send(id, std::vector<double>(genCfg.begin(), genCfg.end()));
  case msgSens1Cfg:
  case msgSens2Cfg: {
    const auto &p = ports[id == msgSens1Cfg ? 0 : 1];
    return Send(id, std::vector<double>(p.begin(), p.end()));
  }
  case msgImuData:
    return Send(id, {0.0, 0.125, -0.25, 9.75, 0.0, 0.0, 0.0, 0.0});
  case msgAddress:
    return Send(id, {address});
  case msgRevStatus:
    return Send(id, {revision});
  case msgCalStatus:
    return Send(id, {double(calSamples), calScore});
  case msgNavSoln: {
    // 22 solution values, then validity values for fields 22..28 (as many
    // as the frame can carry).
    std::vector<double> v(22, 0.0);
    v[0] = roll;
    v[1] = pitch;
    v[2] = heading;
    v[3] = 0.5;
    v[4] = -0.5;
    v[5] = 0.25;
    v[6] = east;
    v[7] = north;
    v[8] = depth;
    v[11] = 0.5;
    v[12] = -0.25;
    v[13] = 0.05;
    v[19] = altitude;
    // Brings the message to 29 doubles, or 232 bytes. The value at index 25 (k = 3) is the one 0
    // among the seven.
    for (int k = 0; k < 7; ++k) v.push_back(k == 3 ? 0.0 : 1.0);
    return Send(id, v);
  }
  default:
    return {};
  }
}

// A bad check word is counted and refused with 777; a frame that fails in another way gets no
// answer. Good frames are recorded before the silent switch is looked at, so a test can still see
// what a silent unit was sent.
std::vector<std::string> InsModel::Answer(std::string_view line) {
  const TFrame f = ReadFrame(AsBytes(line), kLinkFrameMax, TDirection::ToIns);
  if (f.Check == TFrameCheck::BadCheck) {
    ++badChecks;
    if (faults.silent) return {};
    return {Send(kInvalidChecksum, {0.0})};
  }
  if (!f.Good()) return {};
  const ByteSpan payload = f.Payload();
  std::vector<double> v(PayloadFields(payload));
  for (size_t i = 0; i < v.size(); ++i) v[i] = PayloadDouble(payload, i);
  // A silent INS hears what it is sent, and does nothing about it.
  codes.push_back(f.Id);
  if (f.Id == cmdDataRequest) {
    // The range is tested before the cast, as converting a double outside it is undefined. A
    // missing, negative, too large or NaN value becomes 0, and 0 is what the request is counted
    // under.
    const uint16_t message = v.empty() || !(v[0] >= 0 && v[0] < 65536) ? 0 : uint16_t(v[0]);
    ++requests[message];
    if (faults.silent) return {};
    std::string reply = Message(message);
    if (reply.empty()) return {Send(kMessageNotKnown, {double(message)})};
    return {reply};
  }
  ++commands[f.Id];
  if (faults.silent) return {};
  return Command(f.Id, v);
}

// Yields one frame: the refusal, which leaves the state as it was, or the acknowledgement. A code
// the switch does not know is acknowledged too.
std::vector<std::string> InsModel::Command(uint16_t code, const std::vector<double> &v) {
  // Fields missing from a short payload read as 0.
  auto at = [&v](size_t i) { return i < v.size() ? v[i] : 0.0; };
  if (IsCfgCommand(code) && !cfgOpen) return {Send(kCfgNotBegun, {double(code)})};
  switch (code) {
  case cmdBeginCfg:
    cfgOpen = true;
    break;
  case cmdDeclination:
    genCfg[0] = at(0);
    break;
  case cmdDeclMode:
    genCfg[1] = at(0);
    break;
  case cmdOrientation:
    genCfg[2] = at(0);
    break;
  case cmdCoordMode:
    genCfg[3] = at(0);
    relative = at(0) == 1.0;
    break;
  case cmdSensors:
    ports[0][0] = at(1);
    ports[1][0] = at(2);
    break;
  case cmdSens1Cfg:
  case cmdSens2Cfg:
    // Payload fields 0 to 4 land in indexes 1 to 5, which leaves the port's enable and power
    // values alone.
    for (size_t i = 0; i < 5; ++i) ports[code == cmdSens1Cfg ? 0 : 1][1 + i] = at(i);
    break;
  case cmdSensPwr:
    ports[0][6] = at(2);
    ports[1][6] = at(3);
    break;
  case cmdBeginCal:
    calibrating = true;
    calSamples = 0;
    calScore = 0;
    break;
  case cmdEndCal:
    calibrating = false;
    break;
  case cmdTakeCalSample:
    // Counting stops at 16, where the score appears; a seventeenth sample is acknowledged without
    // changing anything.
    if (calibrating && calSamples < 16) ++calSamples;
    if (calSamples == 16) calScore = 1.25;
    break;
  case cmdStartFree:
    freeMessage = uint16_t(at(1));
    break;
  case cmdStopFree:
  case cmdStop:
    freeMessage = 0;
    break;
  case cmdSaveCfg:
  case cmdSave:
    // Closes the session, so the next configuration command is refused until another cmdBeginCfg.
    cfgOpen = false;
    break;
  case cmdSendUsbl:
  case cmdResetPosition:
    // Absolute fixes come as longitude, latitude (depth); relative ones as
    // X, Y (Z).
    if (code == cmdSendUsbl) fixes.push_back({at(0), at(1), at(2)});
    // The fix is already recorded above, so it still shows in fixes and in the USBL message
    // although the position stays put.
    if (code == cmdSendUsbl && faults.ignoresFixes) break;
    if (relative) {
      north = at(0);
      east = at(1);
    } else {
      east = at(0);
      north = at(1);
    }
    // A fix of two fields keeps the old depth, and a position reset does not touch it.
    if (code == cmdSendUsbl && v.size() > 2) depth = at(2);
    if (code == cmdResetPosition) ++resets;
    break;
  case cmdReboot:
    // A restart ends the session, the stream and the calibration, but keeps the configuration and
    // the position.
    cfgOpen = false;
    freeMessage = 0;
    calibrating = false;
    break;
  default:
    break;
  }
  return {Ack(code)};
}

} // namespace inssim
