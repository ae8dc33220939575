/*
 * Builds the messages that program a head and the replies a head gives, and computes the CRC some
 * of them carry. Command and Reply make a message of its final length with the header set; a
 * builder then writes its fields at the prg offsets, multi-byte numbers low byte first, and
 * returns the message without sending it. Where a message carries a CRC, it is written last,
 * because it covers the fields before it.
 */
#include "heads/programming/PrgMessages.h"

#include "links/V4Codec.h"

#include <algorithm>

const char *PrgDeviceName(uint8_t device) {
  // Indexed by TPrgDevice, so the order must follow that enum.
  static const char *const names[] = {"Null", "Flash", "Fpga", "DaughterFpga"};
  return device < std::size(names) ? names[device] : "";
}

uint16_t CalcCRC16(ByteSpan bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  // A length under 2 or an empty span covers nothing, which gives the initial 0xFFFF; a length of
  // 147 covers 145 bytes.
  const size_t n = std::min(length >= 2 ? length - 2 : 0, bytes.size());
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(bytes[i]) << 8;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

uint16_t FrameImageCrc(const TConMsg &msg) {
  const std::string image = EncodeV4Body(msg);
  // Because CalcCRC16 skips the image's last two bytes, the same call serves to set the CRC and to
  // check it.
  return image.empty() ? 0 : CalcCRC16(AsBytes(image), image.size());
}

void SetFrameImageCrc(TConMsg &msg) {
  // A message without room for two bytes after the header is left as it is, and the caller is not
  // told.
  if (msg.Size() < kMsgHdrLen + 2) return;
  StoreLE<uint16_t>(msg.MutableBytes(), msg.Size() - 2, FrameImageCrc(msg));
}

bool FrameImageCrcOk(const TConMsg &msg) {
  // The size test has to come before the read, which needs both CRC bytes to be there.
  return msg.Len() == msg.Size() && msg.Size() >= kMsgHdrLen + 2 &&
         GetLE<uint16_t>(msg.Bytes(), msg.Size() - 2) == FrameImageCrc(msg);
}

namespace {

TConMsg Command(TNodes nd, uint16_t length, uint8_t type, uint8_t seq = kSeqLast) {
  TConMsg msg(length);
  InitMsg(nd, msg, length);
  InitMsgType(nd, msg, type);
  msg.SetSeq(seq);
  return msg;
}

TConMsg Reply(TNodes src, uint16_t length, uint8_t type, uint8_t seq = kSeqLast) {
  TConMsg msg(length);
  msg.SetSrc(src);
  msg.SetDest(nodes::Link);
  msg.SetType(type);
  msg.SetSeq(seq);
  msg.SetNode(src);
  return msg;
}

// Writes 128 bytes with no bounds check, so the message length must cover at + 128.
void PutBlock(TConMsg &msg, size_t at, const TFlashBlock &data) { std::copy(data.begin(), data.end(), msg.Data() + at); }

} // namespace

TConMsg EraseSectorMsg(TNodes nd, uint16_t sector, uint8_t seq) {
  TConMsg msg = Command(nd, kEraseSectorLen, mtEraseSector, seq);
  StoreLE<uint16_t>(msg.MutableBytes(), prg::kBody, sector);
  return msg;
}

TConMsg ProgBlockMsg(TNodes nd, uint16_t block, const TFlashBlock &data) {
  TConMsg msg = Command(nd, kProgBlockLen, mtProgBlock);
  StoreLE<uint16_t>(msg.MutableBytes(), prg::kBody, block);
  PutBlock(msg, prg::kBody + 2, data);
  return msg;
}

TConMsg CopyBootBlkMsg(TNodes nd) { return Command(nd, kMsgHdrLen, mtCopyBootBlk); }

TConMsg ChangeVersionDataMsg(TNodes nd, const TVersionInfo &version) {
  TConMsg msg = Command(nd, kChangeVersionLen, mtChangeVersionData);
  const auto bytes = version.ToBytes();
  std::copy(bytes.begin(), bytes.end(), msg.Data() + prg::kBody);
  return msg;
}

TConMsg SendHeadCodeMsg(TNodes nd) { return Command(nd, kMsgHdrLen, mtSendHeadCode); }

TConMsg HeadCodeReqSectorMsg(TNodes nd, uint8_t sector) {
  TConMsg msg = Command(nd, kMsgHdrLen + 1, mtHeadCodeReqSector);
  msg[prg::kBody] = sector;
  return msg;
}

TConMsg ProgBlockCRCMsg(TNodes nd, uint8_t sector, uint8_t count, uint8_t seq, const TFlashBlock &data) {
  TConMsg msg = Command(nd, kProgBlockCrcLen, mtProgBlockCRC, seq);
  msg[prg::kCrcSector] = sector;
  msg[prg::kCrcCount] = count;
  PutBlock(msg, prg::kCrcData, data);
  // Has to stay last: a body field changed after this would no longer match the CRC.
  SetFrameImageCrc(msg);
  return msg;
}

TConMsg FpgaEraseMsg(TNodes nd, uint8_t device) {
  TConMsg msg = Command(nd, kFpgaEraseLen, mtFpgaErase);
  msg[prg::kBody] = device;
  return msg;
}

TConMsg FpgaProgramMsg(TNodes nd, uint8_t device, uint16_t block, const TFlashBlock &data) {
  TConMsg msg = Command(nd, kFpgaProgramLen, mtFpgaProgram);
  msg[prg::kFpgaDevice] = device;
  StoreLE<uint16_t>(msg.MutableBytes(), prg::kFpgaBlock, block);
  uint8_t check = 0;
  // Covers the data only, not the device or block number. 128 bytes of 0xFF sum to 32,640, or
  // 0x7F80, so the check byte is 0x80.
  for (uint8_t b : data) check = uint8_t(check + b);
  msg[prg::kFpgaCheck] = check;
  PutBlock(msg, prg::kFpgaData, data);
  return msg;
}

TConMsg FpgaProgramUserCodeMsg(TNodes nd, uint8_t device, uint32_t code) {
  TConMsg msg = Command(nd, kFpgaUserCodeLen, mtFpgaProgramUserCode);
  msg[prg::kBody] = device;
  StoreLE<uint32_t>(msg.MutableBytes(), prg::kBody + 1, code);
  return msg;
}

TConMsg TalmiraProgFpgaMsg(TNodes nd, uint32_t value) {
  TConMsg msg = Command(nd, kTalmiraProgFpgaLen, mtTalmiraProgFpga);
  StoreLE<uint32_t>(msg.MutableBytes(), prg::kBody, value);
  return msg;
}

TConMsg PrgAckMsg(TNodes src, uint8_t code, uint16_t number) {
  TConMsg msg = Reply(src, kMsgHdrLen + 3, mtPrgAck);
  msg[prg::kBody] = code;
  StoreLE<uint16_t>(msg.MutableBytes(), prg::kBody + 1, number);
  return msg;
}

TConMsg HeadCodeInfoMsg(TNodes src, uint8_t sectors, uint32_t kept) {
  TConMsg msg = Reply(src, kHeadCodeInfoLen, mtHeadCodeInfo);
  msg[prg::kBody] = sectors;
  StoreLE<uint32_t>(msg.MutableBytes(), prg::kBody + 1, kept);
  SetFrameImageCrc(msg);
  return msg;
}

TConMsg HeadCodeDataMsg(TNodes src, uint8_t sector, uint8_t seq, const TFlashBlock &data) {
  // The block index goes into the header as seq, so the body holds just sector, data and CRC: 1 +
  // 128 + 2 bytes.
  TConMsg msg = Reply(src, kHeadCodeDataLen, mtHeadCodeData, seq);
  msg[prg::kReadSector] = sector;
  PutBlock(msg, prg::kReadData, data);
  SetFrameImageCrc(msg);
  return msg;
}
