#pragma once
// The memories of a simulated head that the program reprograms, and the
// head's side of the programming protocol: the block-programmed flash of
// older heads (sectors of 128 blocks, code from block 384, configuration and
// staged bootstrap from block 768), the sector store of newer heads (2048-byte
// sectors from 1, the version record in sector 254 and the configuration in
// 255) with its code read-out, and the FPGA devices. Flash behaves as flash:
// erasing sets every bit, programming can only clear bits.
//
// Fault switches make the head refuse, answer with a stale number, lose an
// acknowledge or lose power in the middle of a message, so that tests can
// show what the program does with each.
//
// The model has no transport: it takes a command and hands its replies to
// Reply. headsim::ProgrammableHead puts it on a line.

#include "core/exchange/ConMsg.h"
#include "core/base/ProgramImage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace headsim {

struct PrgFaults {
  // Acknowledges the head sends while programming, counted from 1.
  int refuseAt = 0;   // this one says "refused" (code 7) and the head does not do what was asked
  int staleAckAt = 0; // this one carries the number of the acknowledge before it
  int lostAckAt = 0;  // the head does what was asked and sends nothing
  // Programming messages the head takes, counted from 1: the power fails
  // half-way through this one (half a block written).
  int powerCutAt = 0;
  // Programming messages, counted the same way: the head acknowledges this
  // one as usual but writes nothing (a flash that did not take the data).
  int unwrittenAt = 0;
  // Read-out blocks the head sends, counted from 1: this one goes out with
  // a wrong CRC.
  int badReadoutCrcAt = 0;
};

class FlashModel {
public:
  // node: the head's address; boardType and headType say which flash it
  // has (head types 39, 40 and 44 of board 15 take sectors).
  FlashModel(TNodes node, uint8_t boardType, uint8_t headType);

  // Fills the code with a known old program: older heads get `size` bytes
  // from block 384 whose header (at headerOffset) holds the version word,
  // the size and the sum; newer heads `size` bytes in sectors from 1.
  void LoadOldCode(uint32_t versionWord, uint32_t size, uint16_t sum, uint32_t headerOffset);

  // Handles a programming command; false for a command of another kind.
  bool Handle(const TConMsg &cmd);
  std::function<void(const TConMsg &)> Reply;
  // The power fails (see PrgFaults::powerCutAt).
  std::function<void()> OnPowerCut;

  // The version the head reports: from the code header of older heads
  // (none while the code is erased or was never loaded), from sector 254 of
  // newer ones once programmed. Byte 10 is the node address.
  bool ReportsVersion() const;
  TVersionInfo Version() const;
  // The configuration the head starts with, once one was programmed.
  bool HasUserCfg() const;
  std::vector<uint8_t> UserCfg() const;

  bool SectorHead() const { return sectorHead_; }
  // Older heads: the code area (sectors 3 to 5), the configuration and
  // bootstrap sector 6, and the bootstrap the head runs.
  std::vector<uint8_t> CodeArea() const;
  std::vector<uint8_t> BlockArea(uint16_t firstBlock, uint16_t blocks) const;
  const std::vector<uint8_t> &Bootstrap() const { return boot_; }
  // Newer heads: the code in its sectors (as many as the last erase marked).
  std::vector<uint8_t> Code() const;
  uint8_t CodeSectors() const { return codeSectors_; }

  struct Fpga {
    std::vector<uint8_t> image; // as programmed, whole blocks
    uint32_t userCode = 0;
    bool erased = false;
    bool complete = false; // the end marker came
  };
  const Fpga &FpgaDevice(uint8_t device) const { return fpga_[device & 3]; }
  // The FPGA version reply body: id, block count at 5, sum at 7, user code
  // at 10.
  std::array<uint8_t, 14> FpgaVersion() const;
  // The last multibeam FPGA stage value asked for (type 104).
  int64_t talmiraFpgaValue = -1;

  PrgFaults faults;
  int AcksSent() const { return acks_; }
  int MessagesTaken() const { return messages_; }
  // Erase progress reports before the FPGA erase is done.
  int fpgaEraseSteps = 3;

private:
  void Ack(uint8_t code, uint16_t number);
  bool Refuse(uint16_t number);
  bool PowerCut();
  bool Unwritten() const { return faults.unwrittenAt != 0 && faults.unwrittenAt == messages_; }
  void ProgramBlock(uint16_t block, const uint8_t *data, size_t n);
  uint8_t *SectorData(uint8_t sector);

  TNodes node_;
  bool sectorHead_;
  uint32_t baseVersionWord_;
  std::optional<TVersionInfo> changedVersion_;
  bool cfgWritten_ = false;
  std::vector<uint8_t> flash_; // older heads: 8 sectors of 16 KiB
  uint32_t headerOffset_ = 0;
  std::vector<uint8_t> boot_;
  std::map<uint8_t, std::array<uint8_t, 2048>> sectors_; // newer heads
  uint8_t codeSectors_ = 0;
  std::array<Fpga, 4> fpga_;
  int acks_ = 0;
  int messages_ = 0;
  int readoutBlocks_ = 0;
  uint16_t lastAckNumber_ = 0;
};

} // namespace headsim
