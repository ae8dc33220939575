/*
 * Carries out programming commands on in-memory flash and FPGA images and answers through the
 * Reply callback. The constructor settles which store is used: flash_ for older heads, sectors_
 * for newer ones. Commands that get an acknowledge pass through Refuse, then PowerCut, then the
 * write, then Ack. These helpers share the counters acks_ and messages_, which the fault switches
 * are compared with, so moving a call shifts which message a fault hits. Version, UserCfg and Code
 * read the result back from the same stores.
 */
#include "tools/headsim/FlashModel.h"

#include "heads/programming/PrgMessages.h"

#include <algorithm>

namespace headsim {

namespace {
constexpr size_t kOldFlashSectors = 8;
constexpr size_t kOldSectorLen = kFlashSectorBlocks * kFlashBlockLen; // 16 KiB
constexpr size_t kCodeBase = size_t(kCodeFirstBlock) * kFlashBlockLen;
constexpr size_t kCfgBase = size_t(kCfgFirstBlock) * kFlashBlockLen;

bool Erased(const uint8_t *p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; }); }

// Flash programming clears bits only.
void Program(uint8_t *to, const uint8_t *from, size_t n) {
  // 0xF0 programmed with 0x3C gives 0x30, so a block written without an erase ends up as the AND
  // of old and new.
  for (size_t i = 0; i < n; ++i) to[i] &= from[i];
}
} // namespace

FlashModel::FlashModel(TNodes node, uint8_t boardType, uint8_t headType)
    : node_(node), sectorHead_(boardType == GenericBoardType && (headType == 39 || headType == 40 || headType == 44)),
      baseVersionWord_(uint32_t(boardType & 15) << 8) {
  if (!sectorHead_) flash_.assign(kOldFlashSectors * kOldSectorLen, 0xFF);
}

void FlashModel::LoadOldCode(uint32_t versionWord, uint32_t size, uint16_t sum, uint32_t headerOffset) {
  baseVersionWord_ = versionWord;
  headerOffset_ = headerOffset;
  TVersionInfo header{versionWord, size, sum, node_};
  const auto h = header.ToBytes();
  if (!sectorHead_) {
    size = std::min<uint32_t>(size, kCodeSectorCount * kOldSectorLen);
    for (uint32_t i = 0; i < size; ++i) flash_[kCodeBase + i] = uint8_t(i * 7 + 3);
    if (headerOffset + h.size() <= size) std::copy(h.begin(), h.end(), flash_.begin() + ptrdiff_t(kCodeBase + headerOffset));
    return;
  }
  // Rounds up to whole sectors: 5000 bytes in 2048-byte sectors give 3, and the 1144 bytes left
  // over are filled with zeros, not 0xFF.
  codeSectors_ = uint8_t(std::min<uint32_t>((size + kCodeSectorLen - 1) / kCodeSectorLen, kMaxCodeSectors));
  for (uint32_t i = 0; i < uint32_t(codeSectors_) * kCodeSectorLen; ++i)
    SectorData(uint8_t(1 + i / kCodeSectorLen))[i % kCodeSectorLen] = i < size ? uint8_t(i * 7 + 3) : 0;
  std::copy(h.begin(), h.end(), SectorData(kVersionSector));
}

// Creates a sector as erased on first use, so reading one that was never written gives 0xFF. The
// pointer stays valid when other sectors are added, because map nodes do not move.
uint8_t *FlashModel::SectorData(uint8_t sector) {
  auto it = sectors_.find(sector);
  if (it == sectors_.end()) {
    it = sectors_.emplace(sector, std::array<uint8_t, kCodeSectorLen>{}).first;
    it->second.fill(0xFF);
  }
  return it->second.data();
}

void FlashModel::Ack(uint8_t code, uint16_t number) {
  const int k = ++acks_;
  const uint16_t previous = lastAckNumber_;
  lastAckNumber_ = number;
  if (faults.lostAckAt == k) return;
  // If the previous number is the same, one less is sent so that the reply still mismatches: after
  // 384, 385 goes out as 384, but a second 0 in a row goes out as 65535.
  if (faults.staleAckAt == k) number = previous != number ? previous : uint16_t(number - 1);
  if (Reply) Reply(PrgAckMsg(node_, code, number));
}

// The next acknowledge is to be a refusal: sent now, the work not done.
bool FlashModel::Refuse(uint16_t number) {
  // Looks one ahead without counting, because Ack does the counting when the command goes through.
  if (faults.refuseAt != acks_ + 1) return false;
  ++acks_;
  if (Reply) Reply(PrgAckMsg(node_, PrgError, number));
  return true;
}

// Advances the message count on every call, so a command must call it exactly once, after Refuse
// and before Unwritten, which compares with the same count. The first message is number 1, so a
// powerCutAt of 0 never matches.
bool FlashModel::PowerCut() {
  if (faults.powerCutAt != ++messages_) return false;
  if (OnPowerCut) OnPowerCut();
  return true;
}

void FlashModel::ProgramBlock(uint16_t block, const uint8_t *data, size_t n) {
  const size_t at = size_t(block) * kFlashBlockLen;
  if (at + kFlashBlockLen > flash_.size()) return;
  Program(flash_.data() + at, data, n);
  if (block == kCfgFirstBlock || block == kCfgFirstBlock + 1) cfgWritten_ = true;
}

bool FlashModel::Handle(const TConMsg &cmd) {
  const ByteSpan body = cmd.Body();
  switch (cmd.Type()) {
  case mtEraseSector: {
    const uint16_t sector = GetLE<uint16_t>(body, 0);
    // A refused command ends before PowerCut and so does not count as a message; on a power cut
    // the sector keeps its contents.
    if (Refuse(sector) || PowerCut()) return true;
    if (sectorHead_) {
      if (sector == 0 || sector > 255) return Ack(PrgError, sector), true;
      std::fill_n(SectorData(uint8_t(sector)), kCodeSectorLen, uint8_t(0xFF));
      // The code sector erased with the last flag becomes the code length that Code and
      // mtSendHeadCode use.
      if (sector <= kMaxCodeSectors && (cmd.Seq() & kSeqLast)) codeSectors_ = uint8_t(sector);
      if (sector == kUserCfgSector) cfgWritten_ = false;
    } else {
      if (sector >= kOldFlashSectors) return Ack(PrgError, sector), true;
      std::fill_n(flash_.begin() + ptrdiff_t(sector * kOldSectorLen), kOldSectorLen, uint8_t(0xFF));
      if (sector == kCfgSector) cfgWritten_ = false;
    }
    Ack(PrgErase, sector);
    return true;
  }
  case mtProgBlock: {
    if (sectorHead_ || cmd.Size() < kProgBlockLen) return true;
    const uint16_t block = GetLE<uint16_t>(body, 0);
    if (Refuse(block)) return true;
    const uint8_t *data = body.data() + 2;
    if (PowerCut()) {
      ProgramBlock(block, data, kFlashBlockLen / 2);
      return true;
    }
    if (!Unwritten()) ProgramBlock(block, data, kFlashBlockLen);
    Ack(PrgBlk, block);
    return true;
  }
  case mtCopyBootBlk:
    if (Refuse(0) || PowerCut()) return true;
    if (!sectorHead_) boot_ = BlockArea(kCfgFirstBlock, kFlashSectorBlocks);
    Ack(PrgCopyBoot, 0);
    return true;
  case mtChangeVersionData:
    // Overrides the version held in flash from now on, even after an erase; only another such
    // command replaces it.
    if (body.size() >= TVersionInfo::Size) changedVersion_ = TVersionInfo::FromBytes(body);
    return true;
  case mtProgBlockCRC: {
    // A frame with the wrong length or CRC gets no reply and does not advance the fault counters.
    if (!sectorHead_ || cmd.Size() != kProgBlockCrcLen || !FrameImageCrcOk(cmd)) return true;
    const uint8_t sector = body[0];
    const uint8_t index = cmd.Seq() & 0x7F;
    const bool last = cmd.Seq() & kSeqLast;
    if (sector == 0 || index >= kCodeSectorBlocks) return true;
    // Only the last block of a sector is acknowledged, so only that one can be refused; blocks
    // that came before it are already programmed by then.
    if (last && Refuse(sector)) return true;
    uint8_t *to = SectorData(sector) + size_t(index) * kFlashBlockLen;
    if (PowerCut()) {
      Program(to, body.data() + 2, kFlashBlockLen / 2);
      return true;
    }
    if (!Unwritten()) Program(to, body.data() + 2, kFlashBlockLen);
    if (sector == kUserCfgSector) cfgWritten_ = true;
    if (last) Ack(PrgBlk, sector);
    return true;
  }
  case mtSendHeadCode:
    if (Reply) Reply(HeadCodeInfoMsg(node_, codeSectors_));
    return true;
  case mtHeadCodeReqSector: {
    const uint8_t sector = GetLE<uint8_t>(body, 0);
    TFlashBlock data;
    for (uint8_t i = 0; i < kCodeSectorBlocks; ++i) {
      std::copy_n(SectorData(sector) + size_t(i) * kFlashBlockLen, kFlashBlockLen, data.begin());
      TConMsg m = HeadCodeDataMsg(node_, sector, uint8_t(i | (i == kCodeSectorBlocks - 1 ? kSeqLast : 0)), data);
      // The count runs on across sectors, and the flip comes after the message is built, so
      // nothing recalculates the CRC.
      if (++readoutBlocks_ == faults.badReadoutCrcAt) m[m.Size() - 1] ^= 0x5A;
      if (Reply) Reply(m);
    }
    return true;
  }
  case mtFpgaErase: {
    const uint8_t device = GetLE<uint8_t>(body, 0) & 3;
    const uint16_t sectors = device == devFpga || device == devDaughterFpga ? 15 : 11;
    if (Refuse(0) || PowerCut()) return true;
    fpga_[device] = Fpga{};
    fpga_[device].erased = true;
    // Sent past Ack, so progress reports do not shift the numbering the fault switches use.
    for (int i = 1; i <= fpgaEraseSteps; ++i)
      if (Reply) Reply(PrgAckMsg(node_, PrgEraseProgress, uint16_t(i)));
    Ack(PrgErase, sectors);
    return true;
  }
  case mtFpgaProgram: {
    if (cmd.Size() < kFpgaProgramLen) return true;
    Fpga &f = fpga_[cmd[prg::kFpgaDevice] & 3];
    const uint16_t block = GetLE<uint16_t>(cmd.Bytes(), prg::kFpgaBlock);
    if (block == kFpgaEndBlock) {
      f.complete = true;
      return true;
    }
    if (Refuse(block)) return true;
    const uint8_t *data = cmd.Data() + prg::kFpgaData;
    uint8_t sum = 0;
    for (size_t i = 0; i < kFlashBlockLen; ++i) sum = uint8_t(sum + data[i]);
    const size_t at = size_t(block) * kFlashBlockLen;
    // Blocks may come in any order, and a gap reads as erased. Block 2 on an empty image grows it
    // to 384 bytes.
    if (f.image.size() < at + kFlashBlockLen) f.image.resize(at + kFlashBlockLen, 0xFF);
    if (PowerCut()) {
      Program(f.image.data() + at, data, kFlashBlockLen / 2);
      return true;
    }
    // The check byte is the data sum modulo 256: 128 bytes of 3 add up to 384, which gives 128.
    if (sum != cmd[prg::kFpgaCheck]) return Ack(PrgError, block), true;
    if (!Unwritten()) Program(f.image.data() + at, data, kFlashBlockLen);
    Ack(PrgBlk, block);
    return true;
  }
  case mtFpgaProgramUserCode:
    if (Refuse(0) || PowerCut()) return true;
    fpga_[GetLE<uint8_t>(body, 0) & 3].userCode = GetLE<uint32_t>(body, 1);
    Ack(PrgBlk, 0);
    return true;
  case mtTalmiraProgFpga:
    talmiraFpgaValue = GetLE<uint32_t>(body, 0);
    return true;
  default:
    return false;
  }
}

bool FlashModel::ReportsVersion() const {
  if (changedVersion_) return true;
  // The count test must come first, since at() throws for a sector that was never touched.
  if (sectorHead_) return sectors_.count(kVersionSector) && !Erased(sectors_.at(kVersionSector).data(), 10);
  return !Erased(flash_.data() + kCodeBase + headerOffset_, 10);
}

// A version is given even when none is stored: the word from the constructor or LoadOldCode then
// stands with zero size and sum.
TVersionInfo FlashModel::Version() const {
  TVersionInfo v;
  if (changedVersion_)
    v = *changedVersion_;
  else if (!ReportsVersion())
    v = TVersionInfo{baseVersionWord_, 0, 0, 0};
  else if (sectorHead_)
    v = TVersionInfo::FromBytes(ByteSpan(sectors_.at(kVersionSector)));
  else
    v = TVersionInfo::FromBytes(ByteSpan(flash_), kCodeBase + headerOffset_);
  v.Flag = node_;
  return v;
}

bool FlashModel::HasUserCfg() const { return cfgWritten_; }

std::vector<uint8_t> FlashModel::UserCfg() const {
  if (sectorHead_) {
    const auto it = sectors_.find(kUserCfgSector);
    if (it == sectors_.end()) return std::vector<uint8_t>(250, 0xFF);
    return std::vector<uint8_t>(it->second.begin(), it->second.begin() + 250);
  }
  return std::vector<uint8_t>(flash_.begin() + kCfgBase, flash_.begin() + kCfgBase + 250);
}

std::vector<uint8_t> FlashModel::CodeArea() const {
  return BlockArea(kCodeFirstBlock, uint16_t(kCodeSectorCount * kFlashSectorBlocks));
}

std::vector<uint8_t> FlashModel::BlockArea(uint16_t firstBlock, uint16_t blocks) const {
  const size_t at = size_t(firstBlock) * kFlashBlockLen, n = size_t(blocks) * kFlashBlockLen;
  if (at + n > flash_.size()) return {};
  return std::vector<uint8_t>(flash_.begin() + ptrdiff_t(at), flash_.begin() + ptrdiff_t(at + n));
}

std::vector<uint8_t> FlashModel::Code() const {
  std::vector<uint8_t> code;
  for (uint8_t s = 1; s <= codeSectors_; ++s) {
    const auto it = sectors_.find(s);
    if (it == sectors_.end())
      code.insert(code.end(), kCodeSectorLen, 0xFF);
    else
      code.insert(code.end(), it->second.begin(), it->second.end());
  }
  return code;
}

std::array<uint8_t, 14> FlashModel::FpgaVersion() const {
  const Fpga &f = fpga_[devFpga];
  std::array<uint8_t, 14> v{};
  v[0] = 0x51;
  StoreLE<uint16_t>(MutableByteSpan(v), 5, uint16_t(f.image.size() / kFlashBlockLen));
  uint32_t sum = 0;
  for (uint8_t b : f.image) sum += b;
  // Keeps the low 16 bits: three erased blocks sum to 97920, which is stored as 32384.
  StoreLE<uint16_t>(MutableByteSpan(v), 7, uint16_t(sum));
  v[9] = 0x07;
  StoreLE<uint32_t>(MutableByteSpan(v), 10, f.userCode);
  return v;
}

} // namespace headsim
