// The head node's FPGA programming: the head's FPGA (or a hub's daughter
// FPGA, or the flash by the same block transfer) erased, its user code set
// to the programming date, the image sent block by block with a check byte
// and closed by the end marker. Images come from Intel-hex files in the
// firmware folder and are programmed from memory. The file compare tells
// whether a head's FPGA holds its registered image.
#include "core/exchange/ConExchange.h"
#include "heads/node/ConHead.h"

#include "core/settings/RegistryCtrl.h"
#include "heads/programming/IntelHex.h"
#include "heads/programming/PrgRun.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr int kFpgaEraseWaitMs = 7000;
constexpr int kFpgaBlockWaitMs = 2000;

const std::string kGenericSection = "System\\Generic\\";

bool AskedYes(const std::string &text) {
  return platform::ShowMessage(QString::fromStdString(text), QString(), platform::MsgKind::Confirmation,
                               platform::mbYes | platform::mbNo) == platform::mbYes;
}

// Any code other than the two FPGA devices gets the flash wording, as in ProgramTitle.
std::string EraseTitle(uint8_t device) {
  return device == devFpga ? "Erase Fpga" : device == devDaughterFpga ? "Erase Daughter Fpga" : "Erase Flash";
}
std::string ProgramTitle(uint8_t device) {
  return device == devFpga ? "Program Fpga" : device == devDaughterFpga ? "Program Daughter Fpga" : "Program Flash";
}

// Erase, user code and blocks of one device; each part alone or all three.
class TFpgaRun : public TPrgRun {
public:
  // Erase and UserCode run one step alone; Program chains erase, user code and blocks in that
  // order.
  enum class Kind { Erase, UserCode, Program };

  // The run holds its own copy of the image, because blocks are still cut from it as replies come
  // in, after the caller has returned.
  TFpgaRun(TConHead &head, Kind kind, uint8_t device, std::vector<uint8_t> image, uint32_t userCode, TDone done)
      : TPrgRun(head, std::move(done)), kind_(kind), device_(device), image_(std::move(image)), userCode_(userCode) {}

  // Each step takes a function to call once its reply is in, so the sequence is driven by replies
  // and not by a loop. Each path ends in a single Finish.
  void Start() override {
    switch (kind_) {
    case Kind::Erase:
      return Erase([this](bool ok) { Finish(ok); });
    case Kind::UserCode:
      return UserCode([this](bool ok) { Finish(ok); });
    case Kind::Program:
      // A failed erase ends the run before any user code or block is sent.
      return Erase([this](bool ok) {
        if (!ok) return Finish(false);
        // The programming date goes into the head whether or not it takes
        // it; the image is what matters.
        UserCode([this](bool) {
          // Rounds up, so one byte more than two full blocks gives 3 blocks. ProgramFlashOrFpga
          // has already refused an empty image, so there is at least one.
          blocks_ = uint32_t((image_.size() + kFlashBlockLen - 1) / kFlashBlockLen);
          Info(ProgramTitle(device_), 0, uint16_t(blocks_));
          Block(0);
        });
      });
    }
  }

private:
  void Erase(std::function<void(bool)> then) {
    const std::string title = EraseTitle(device_);
    // The sector count is only reported through Info; the erase message carries just the node and
    // the device. Both FPGA kinds report 15, flash reports 19 on board type 11 and 11 on other
    // boards.
    const uint16_t sectors = device_ == devFpga || device_ == devDaughterFpga ? 15
                             : head_.GetBoardType() == 11                     ? 19
                                                                              : 11;
    Info(title, 0, sectors);
    // The title and the continuation are captured by value, since the reply may come after Erase
    // has returned. The -1 stands where Block passes the number of its block.
    SendAndExpect(FpgaEraseMsg(head_.Node(), device_), {PrgErase, -1, kFpgaEraseWaitMs, true, true},
                  [this, title, then = std::move(then)](TAckResult r, const TPrgReplyRec &ack) {
                    // Silence and a wrong reply are reported apart, the latter with the number the
                    // head sent back. Both end in then(false).
                    if (r == TAckResult::NoReply) {
                      Info("Erase Failed TMO", 0, 0);
                      return then(false);
                    }
                    if (r != TAckResult::Ok) {
                      Info("Bad Reply To Erase", ack.Number, 0);
                      return then(false);
                    }
                    Info(title + " Sector", ack.Number, 0);
                    Done(title + " Done");
                    then(true);
                  });
  }

  // Passes the outcome on and leaves its weight to the caller: fatal when the user code is sent
  // alone, ignored within a Program run. A missing reply and a wrong one share one message.
  void UserCode(std::function<void(bool)> then) {
    // The code prints as eight hex digits, so one made from 5 March 2024 reads UC=05032024.
    const std::string text =
        QString::asprintf("Prog Dev %s UC=%.8x", PrgDeviceName(device_), unsigned(userCode_)).toStdString();
    Info(text, 0, 1);
    SendAndExpect(FpgaProgramUserCodeMsg(head_.Node(), device_, userCode_), {PrgBlk, -1, kFpgaBlockWaitMs, false, true},
                  [this, text, then = std::move(then)](TAckResult r, const TPrgReplyRec &ack) {
                    if (r == TAckResult::Ok) {
                      Info(text, ack.Number, 0);
                      return then(true);
                    }
                    Info("Bad Reply To program Block", 1, 0);
                    then(false);
                  });
  }

  // Sends block b and returns; the reply handler sends the next one. Only one block is ever
  // outstanding, and the first failure ends the run with the later blocks unsent.
  void Block(uint32_t b) {
    const std::string title = ProgramTitle(device_);
    Progress(uint16_t(b));
    // A short last block is padded as erased flash reads.
    data_.fill(0xFF);
    const size_t at = size_t(b) * kFlashBlockLen;
    // With an image of two and a half blocks, block 2 copies half a block and the rest stays 0xFF.
    // Without the fill just before, that rest would still hold bytes of block 1, because data_ is
    // reused.
    std::copy_n(image_.begin() + ptrdiff_t(at), std::min(kFlashBlockLen, image_.size() - at), data_.begin());
    // The reply is expected to carry number b, which ties the acknowledgement to this block.
    SendAndExpect(FpgaProgramMsg(head_.Node(), device_, uint16_t(b), data_),
                  {PrgBlk, int32_t(b), kFpgaBlockWaitMs, false, true},
                  [this, b, title](TAckResult r, const TPrgReplyRec &ack) {
                    if (r == TAckResult::NoReply) {
                      Info("Failed to program Block TMO", uint16_t(b), 0);
                      return Finish(false);
                    }
                    if (r != TAckResult::Ok) {
                      Info("Bad Reply To program Block", uint16_t(b), 0);
                      return Finish(false);
                    }
                    Info(title + " Block", ack.Number, 0);
                    if (b + 1 < blocks_) return Block(b + 1);
                    // The end marker carries the last block again and is
                    // not acknowledged.
                    Send(FpgaProgramMsg(head_.Node(), device_, kFpgaEndBlock, data_));
                    Done(title + " Done");
                    Finish(true);
                  });
  }

  Kind kind_;
  uint8_t device_;
  std::vector<uint8_t> image_;
  uint32_t userCode_;
  // Stays 0 until a Program run has passed its erase and user code steps; Block compares against
  // it to find the last block.
  uint32_t blocks_ = 0;
  // A member and not a local, because the end marker sends the last block's bytes again after its
  // reply has come.
  TFlashBlock data_{};
};

} // namespace

uint32_t TConHead::DateUserCode(TDateTime date) {
  // The date's digits ddmmyyyy read as hexadecimal.
  const TDateParts p = DecodeDateTime(date);
  // The year is cut to four digits so that it cannot spill into the month; 25 December 2023 gives
  // 25122023.
  const uint32_t decimal = uint32_t(p.day) * 1000000u + uint32_t(p.month) * 10000u + uint32_t(p.year % 10000);
  uint32_t code = 0;
  // Peels off decimal digits from the top and appends each as a hex digit: 25122023 gives 0x2,
  // 0x25, 0x251 and finally 0x25122023. The remainder must be taken before d shrinks, or the digit
  // just used would be counted again.
  for (uint32_t d = 10000000u, v = decimal; d > 0; v %= d, d /= 10) code = code * 16 + v / d;
  return code;
}

// --- File names ---

std::string TConHead::GenericFpgaName(const char *value) {
  // An empty name means no registered file, whether the registry, the board type, the key or the
  // entry is lacking. Callers test only for empty.
  if (!RegCtrl() || GetBoardType() != GenericBoardType) return {};
  const std::string key = GenericHeadKeyName(Node(), VersionInfo(), UserCfg(), RegCtrl());
  return key.empty() ? std::string() : RegCtrl()->ReadString(kGenericSection + key, value, "");
}

// A generic board has an entry for its own key, while board types 10 and 11 each read one fixed
// entry in the System section. Other boards have no file.
std::string TConHead::GetFpgaFileName() {
  if (!RegCtrl()) return {};
  switch (GetBoardType()) {
  case GenericBoardType:
    return GenericFpgaName("FpgaFile");
  case 10:
    return RegCtrl()->ReadString("System", "BinFpgaXPonder", "");
  case 11:
    return RegCtrl()->ReadString("System", "BinFpgaXPonderRevC", "");
  default:
    return {};
  }
}

// This name and the two below exist for generic boards only; board types 10 and 11 get an empty
// string here.
std::string TConHead::GetBFFpgaFileName() { return GenericFpgaName("BFFpgaFile"); }
std::string TConHead::GetDAFpgaFileName() { return GenericFpgaName("DAFpgaFile"); }
std::string TConHead::GetDaughterFpgaFileName() { return GenericFpgaName("DaughterFpgaFile"); }

void TConHead::SetFpgaFileName(const std::string &name) {
  if (!RegCtrl()) return;
  // Builds the key from the same inputs as GenericFpgaName, so a generic board reads back what is
  // written here. Without a key nothing is stored.
  const std::string key = GenericHeadKeyName(Node(), VersionInfo(), UserCfg(), RegCtrl());
  if (!key.empty()) RegCtrl()->WriteString(kGenericSection + key, "FpgaFile", name);
}

bool TConHead::FpgaFileExists() { return FirmwareFileExists(GetFpgaFileName()); }
bool TConHead::BFFpgaFileExists() { return FirmwareFileExists(GetBFFpgaFileName()); }
bool TConHead::DaughterFpgaFileExists() { return FirmwareFileExists(GetDaughterFpgaFileName()); }

// --- Images ---

bool TConHead::LoadIntelHex(const std::string &path) {
  // The outcome is left in HexImage, HexError and HexChecksumFailed, which the next load
  // overwrites. HexImage is replaced even when the load fails, so callers must go by the return
  // value and empty it themselves.
  TIntelHexImage image = LoadIntelHexFile(path);
  HexImage = std::move(image.Bytes);
  HexError = image.ErrorText;
  HexChecksumFailed = image.Error == THexError::Checksum;
  DebugLog(QString::asprintf("MaxAddr = %zx", HexImage.size()).toStdString());
  return image.Ok();
}

// Compares block count and byte sum with the two 16-bit values at offsets 5 and 7 of the version
// data. The bytes themselves are not read back from the head.
bool TConHead::CompareFpgaFile(ByteSpan version, const std::string &name) {
  if (name.empty()) return false;
  const std::string folder = GetBinFilePath();
  std::error_code ec;
  // A registered file that is not on this machine gives nothing to compare with and counts as a
  // match; only an empty name counts as a mismatch.
  if (folder.empty() || !std::filesystem::exists(folder + name, ec)) return true;
  // A file that cannot be read cannot be what the head holds.
  const bool loaded = LoadIntelHex(folder + name);
  const uint32_t blocks = uint32_t(HexImage.size() / kFlashBlockLen + (HexImage.size() % kFlashBlockLen ? 1 : 0));
  uint32_t sum = 0;
  // The sum covers the file's bytes without the 0xFF padding, and only its low 16 bits are
  // compared: 300 bytes of 0xFF add up to 0x12AD4, which is compared as 0x2AD4.
  for (uint8_t b : HexImage) sum += b;
  HexImage.clear();
  return loaded && blocks == GetLE<uint16_t>(version, 5) && uint16_t(sum) == GetLE<uint16_t>(version, 7);
}

bool TConHead::CheckFpgaFile() {
  // The stored record starts with a message header, which is skipped so that offsets 5 and 7 fall
  // on the version data. DaughterFpgaVersion is held without a header.
  return CompareFpgaFile(ByteSpan(FpgaVersionRec).subspan(kMsgHdrLen), GetFpgaFileName());
}

bool TConHead::CheckDaughterFpgaFile() {
  return CompareFpgaFile(ByteSpan(DaughterFpgaVersion), GetDaughterFpgaFileName());
}

// --- Programming ---

bool TConHead::EraseFlashOrFpga(uint8_t device, TPrgDone done) {
  // A refusal here or in the methods below is told by the false result alone; done is not called.
  if (!CanProgram()) return false;
  return StartPrgRun(new TFpgaRun(*this, TFpgaRun::Kind::Erase, device, {}, 0, std::move(done)));
}

bool TConHead::ProgramUserCode(uint32_t code, uint8_t device, TPrgDone done) {
  if (!CanProgram()) return false;
  return StartPrgRun(new TFpgaRun(*this, TFpgaRun::Kind::UserCode, device, {}, code, std::move(done)));
}

bool TConHead::ProgramFlashOrFpga(std::vector<uint8_t> image, uint8_t device, TPrgDone done) {
  if (!CanProgram()) return false;
  // Empty and oversized images are refused before the run starts, because its first step erases
  // the device.
  if (image.empty()) return PrgRefused("Nothing to program");
  if (image.size() > kMaxHexImageSize)
    return PrgRefused("An image of " + std::to_string(image.size()) + " bytes is more than " +
                      std::to_string(kMaxHexImageSize) + " bytes");
  return StartPrgRun(new TFpgaRun(*this, TFpgaRun::Kind::Program, device, std::move(image), DateUserCode(CurrentTime()),
                                  std::move(done)));
}

bool TConHead::ProgramFlashOrFpga(const std::string &file, uint8_t device, TPrgDone done) {
  std::vector<uint8_t> image;
  std::string error;
  // The file is read before the other overload asks CanProgram, so a file error is reported first.
  if (!ReadFirmwareFile(file, kMaxHexImageSize, image, error)) return PrgRefused(error);
  return ProgramFlashOrFpga(std::move(image), device, std::move(done));
}

bool TConHead::ProgramFpgaFromHex(const std::string &name, uint8_t device, bool confirm, TPrgDone done) {
  if (name.empty()) return PrgRefused("No FPGA file is registered for Node " + std::to_string(Node()));
  const std::string path = GetBinFilePath() + name;
  // Declining returns false without a message, unlike the refusals around it.
  if (confirm && !AskedYes("Are you sure you want to Program Fpga with " + path + "?")) return false;
  const bool loaded = LoadIntelHex(path);
  // The image is programmed from memory and emptied whatever happens.
  std::vector<uint8_t> image = std::move(HexImage);
  HexImage.clear();
  if (!loaded) {
    // The failure text and the message box both depend on a handler being set; without one the
    // caller sees only false.
    if (OnPrgInfo) {
      const bool checksum = HexChecksumFailed;
      OnPrgInfo(this, Node(), checksum ? "Failed: File Read Checksum error" : "Failed: " + HexError, 0, 0);
      platform::ShowMessage(checksum ? QString("Aborted: Checksum mis-match in the Fpga program file!")
                                     : QString::fromStdString("Aborted: " + HexError + " in " + path),
                            QString(), platform::MsgKind::Error);
    }
    return false;
  }
  // A hex file can load without error and still contain no data bytes.
  if (image.empty()) return PrgRefused("Failed: no data in " + path);
  return ProgramFlashOrFpga(std::move(image), device, std::move(done));
}

bool TConHead::ProgramFpga(bool confirm, TPrgDone done) {
  return ProgramFpgaFromHex(GetFpgaFileName(), devFpga, confirm, std::move(done));
}

bool TConHead::ProgramDaughterFpga(TPrgDone done) {
  return ProgramFpgaFromHex(GetDaughterFpgaFileName(), devDaughterFpga, true, std::move(done));
}

bool TConHead::StartTalmiraFpga(uint32_t value, bool confirm) {
  if (!Connection() || !IsMaster()) return false;
  if (confirm && !AskedYes("Are you sure you want to Program the Fpga?")) return false;
  // Only the command goes out, with no TFpgaRun behind it, so true means sent and not programmed.
  SendToLink(TalmiraProgFpgaMsg(Node(), value));
  return true;
}
