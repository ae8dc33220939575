#pragma once
// The USBL positioning head behind its navigation hub. On the head's line
// (V4 frames) it answers as every head does (alives, version, user
// configuration) and takes the positioning commands: the parameter block
// (type 53), pings (command 2), modem texts (command 4). Each ping of a
// unit at a known position in the vessel frame (x starboard, y forward,
// z up, metres from the transducer) is answered with a raw hydrophone block
// of that unit's chirp, generated from the signal formulas, written as a
// "!" frame on the hub's fast output, a second pseudo-terminal. Switches:
// lost replies, stray bytes before frames, and the block sent instead as
// raw-data parts on the head's own line, with two of its parts swapped,
// replies held back until the next ping, units that never answer and units
// whose replies give no fix.

#include "positioning/head/KorNavMessages.h"
#include "tools/headsim/HeadSim.h"

#include <array>
#include <functional>
#include <map>
#include <set>

namespace headsim {

struct KorNavFaults {
  int loseEvery = 0;        // every n-th ping gets no reply
  int strayEvery = 0;       // stray bytes before every n-th frame
  bool partsOnLine = false; // raw blocks as type-77 parts on the head's line
  int swapPartsEvery = 0;   // ... with parts 1 and 2 swapped in every n-th block
  // A slow head: each ping's reply (the unit where it was at that ping) goes
  // out only when the next ping comes, so it arrives after the next ping has
  // gone out.
  bool answerAtNextPing = false;
  // Units that never answer (a transponder lost or flat).
  std::set<uint16_t> silentUnits;
  // Units whose replies give no fix: the head's sample offset puts the
  // arrival before the listening window (a reference index not positive).
  std::set<uint16_t> earlyUnits;
};

// Defaults of the positioning head's kind: node 90, board 15, head type 12.
const HeadKind &KorNavKind();

class KorNavHeadSim : public HeadSim {
  Q_OBJECT

public:
  explicit KorNavHeadSim(TNodes node = 90, QObject *parent = nullptr);
  KorNavHeadSim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);

  // Opens the head's line and the hub's fast output.
  bool StartHub();
  HeadLine &Hub() { return hub_; }
  const std::string &HubPath() const { return hub_.SlavePath(); }

  // A unit at a position (vessel frame, metres from the transducer).
  void PlaceUnit(uint16_t unit, double x, double y, double z) { units[unit] = {x, y, z}; }
  std::map<uint16_t, std::array<double, 3>> units;
  // The status word a unit's replies carry (byte 1 its alarm code, 132 a
  // low battery); zero for units not here.
  std::map<uint16_t, std::array<uint8_t, 4>> unitStatus;
  // Told of each ping of a unit before it is answered: a world that moves
  // between its steps places the units where they are at that moment.
  std::function<void(uint16_t unit)> OnPing;
  KorNavFaults korFaults;
  double noiseRms = 0.01;
  // The hub's fast output as a serial line that takes its time: each block
  // goes out in pieces of 4 KiB this many milliseconds apart (0: at once).
  int hubPieceMs = 0;
  // The version whose raw layout the head writes (byte 0 of its version).
  uint8_t rawVersion = 6;

  // The raw block of a ping of a unit, as the head records it.
  std::vector<uint8_t> RawBlock(uint16_t unit);
  // Sends a block as the hub does (a frame on the fast output), or as parts
  // on the head's line.
  void SendBlock(const std::vector<uint8_t> &block);

  TKorNavParams params = TKorNavParams::Default();
  std::string modemText;
  int pings = 0;
  int blocksSent = 0;

protected:
  void Handle(const TConMsg &cmd) override;

private:
  HeadLine hub_;
  uint32_t seed_ = 1;
  std::vector<uint8_t> heldReply_;
};

} // namespace headsim
