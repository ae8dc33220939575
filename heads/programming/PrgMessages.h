#pragma once
// The messages of head programming, as the head node sends them and a head
// answers them: flash erase and blocks, the CRC-protected blocks of heads
// programmed by sectors, the code read-out, and the FPGA erase, blocks and
// user code. Every builder makes a complete message from the link side
// (source 255) to the head at nd; the CRC of the sector blocks and of the
// read-out replies covers the message as the serial link frames it.

#include "core/base/Bytes.h"
#include "core/base/ProgramImage.h"
#include "core/exchange/ConMsg.h"

#include <array>
#include <cstdint>

// Flash of the heads that take 128-byte blocks by number: 128 blocks a
// sector, the code in sectors 3 to 5 from block 384, the configuration and
// the staged bootstrap from block 768 (sector 6).
constexpr size_t kFlashBlockLen = 128;
constexpr uint16_t kFlashSectorBlocks = 128;
constexpr uint16_t kCodeFirstSector = 3;
constexpr uint16_t kCodeSectorCount = 3;
constexpr uint16_t kCodeFirstBlock = 384;
constexpr uint16_t kCfgSector = 6;
constexpr uint16_t kCfgFirstBlock = 768;

// Heads programmed by sectors: 2048-byte sectors of 16 blocks, code from
// sector 1; sector 254 holds the version record and 255 the user
// configuration, so the code may take at most 253 sectors.
constexpr size_t kCodeSectorLen = 2048;
constexpr uint8_t kCodeSectorBlocks = 16;
constexpr uint8_t kVersionSector = 254;
constexpr uint8_t kUserCfgSector = 255;
constexpr uint8_t kMaxCodeSectors = 253;

// Message lengths.
constexpr uint16_t kEraseSectorLen = 17;
constexpr uint16_t kProgBlockLen = 145;
constexpr uint16_t kProgBlockCrcLen = 147;
constexpr uint16_t kHeadCodeInfoLen = 22;
constexpr uint16_t kHeadCodeDataLen = 146;
constexpr uint16_t kFpgaEraseLen = 16;
constexpr uint16_t kFpgaProgramLen = 147;
constexpr uint16_t kFpgaUserCodeLen = 20;
constexpr uint16_t kTalmiraProgFpgaLen = 19;
constexpr uint16_t kChangeVersionLen = 26;
constexpr uint16_t kFpgaEndBlock = 0xFFFF;

// The devices an FPGA message addresses.
enum TPrgDevice : uint8_t { devNull, devFlash, devFpga, devDaughterFpga };
const char *PrgDeviceName(uint8_t device); // "Null", "Flash", "Fpga", "DaughterFpga"; "" beyond

using TFlashBlock = std::array<uint8_t, kFlashBlockLen>;

// CRC-16/CCITT-FALSE (0x1021, initial 0xFFFF, no final XOR) of the first
// length - 2 bytes (the last two hold the CRC).
uint16_t CalcCRC16(ByteSpan bytes, size_t length);
// The CRC a message carries in its last two bytes (little-endian), over the
// image the serial link frames: 16-bit length - 7, source, destination, the
// count byte, then the message from its type byte on. 0 when the message
// cannot be framed.
uint16_t FrameImageCrc(const TConMsg &msg);
void SetFrameImageCrc(TConMsg &msg);
bool FrameImageCrcOk(const TConMsg &msg);

// Commands.
TConMsg EraseSectorMsg(TNodes nd, uint16_t sector, uint8_t seq = kSeqLast);
TConMsg ProgBlockMsg(TNodes nd, uint16_t block, const TFlashBlock &data);
TConMsg CopyBootBlkMsg(TNodes nd);
TConMsg ChangeVersionDataMsg(TNodes nd, const TVersionInfo &version);
TConMsg SendHeadCodeMsg(TNodes nd);
TConMsg HeadCodeReqSectorMsg(TNodes nd, uint8_t sector);
// seq: the block's index in its sector, 0x80 on the block that ends the
// transfer. The CRC is set.
TConMsg ProgBlockCRCMsg(TNodes nd, uint8_t sector, uint8_t count, uint8_t seq, const TFlashBlock &data);
TConMsg FpgaEraseMsg(TNodes nd, uint8_t device);
// The check byte is the low 8 bits of the sum of the data.
TConMsg FpgaProgramMsg(TNodes nd, uint8_t device, uint16_t block, const TFlashBlock &data);
TConMsg FpgaProgramUserCodeMsg(TNodes nd, uint8_t device, uint32_t code);
TConMsg TalmiraProgFpgaMsg(TNodes nd, uint32_t value);

// Replies of a head at src to the link side.
TConMsg PrgAckMsg(TNodes src, uint8_t code, uint16_t number);
TConMsg HeadCodeInfoMsg(TNodes src, uint8_t sectors, uint32_t kept = 0);
// seq: the block index in its low 7 bits.
TConMsg HeadCodeDataMsg(TNodes src, uint8_t sector, uint8_t seq, const TFlashBlock &data);

// Fields of the messages above.
namespace prg {
constexpr size_t kBody = kMsgHdrLen;
// Type 103: sector, count, data, CRC.
constexpr size_t kCrcSector = kBody;
constexpr size_t kCrcCount = kBody + 1;
constexpr size_t kCrcData = kBody + 2;
// Type 101: sector, data, CRC.
constexpr size_t kReadSector = kBody;
constexpr size_t kReadData = kBody + 1;
// Type 42: device, block, check byte, data.
constexpr size_t kFpgaDevice = kBody;
constexpr size_t kFpgaBlock = kBody + 1;
constexpr size_t kFpgaCheck = kBody + 3;
constexpr size_t kFpgaData = kBody + 4;
} // namespace prg
