#pragma once
// The programming node behind the setup and update windows. It listens
// passively at the link address 255 (the link group hands it every message
// it forwards), makes one head node of its own for every address that
// announces itself, and offers the windows each head's records, file checks
// and programming operations by node address. It follows the multibeam
// sonars' FPGA programming, which the multibeam library carries out in
// stages and reports as progress records, and it makes acoustic modems
// restart to find more devices.

#include "core/globals/GlobalRecords.h"
#include "heads/node/ConHead.h"
#include "heads/setup/TalmiraStatus.h"

#include <array>
#include <cstdint>

class QTimer;

// The progress record the multibeam library reports while it programs a
// sonar's FPGA (28 bytes): node, report code, packet, block, block count
// (or packets per block for code 32) and a value.
struct TFpgaProgressRecord {
  static constexpr size_t Size = 28;
  TNodes Node = 0;
  int32_t Code = 0;
  int32_t Spare = 0;
  int32_t Packet = 0;
  int32_t Block = 0;
  int32_t Count = 0;
  int32_t Value = 0;
  // False when the bytes are too few.
  static bool FromBytes(ByteSpan bytes, TFpgaProgressRecord &out);
};

class TConSetup : public TConHead {
  Q_OBJECT

public:
  explicit TConSetup(QObject *owner = nullptr);
  ~TConSetup() override;

  // On: a forced master of priority 0 at 255 on this computer. Off: the
  // multibeam selection as it was, and every head but the card's freed.
  void SetActive(bool value) override;
  // Alives and link searches make heads; nothing is decoded here.
  void Write(const TConMsg &msg) override;
  // The programming node never sends parameters.
  void DoParams() override {}

  // A head node for an address (none for the fixed device nodes).
  void AddNodeHead(TNodes node);
  TConHead *NodeHead(TNodes node) const { return NodeHeads[node]; }

  // Records of a node's head, zero-filled when it has none. (These and
  // the operations below hide the programming node's own head operations
  // of the same names, which it never uses on itself.)
  using TConHead::GetBBUserRec;
  using TConHead::GetVersionRec;
  void GetVersionRec(TNodes node, std::array<uint8_t, 11> &out) const;
  void GetFpgaVersionRec(TNodes node, std::array<uint8_t, 14> &out) const;
  void GetUserConfigRec(TNodes node, std::array<uint8_t, 250> &out) const;
  uint16_t GetChecksum(TNodes node) const;
  uint32_t GetProgramLength(TNodes node) const;
  uint32_t GetVersionWord(TNodes node) const;
  uint8_t GetBoardType(TNodes node) const;
  bool IsConfigured(TNodes node) const;
  bool FpgaVersionValid(TNodes node) const;
  bool FpgaFileMatches(TNodes node) const;
  bool DaughterFpgaValid(TNodes node) const;
  bool DaughterFpgaMatches(TNodes node) const;
  bool FirmwareMatches(TNodes node) const;
  std::string GetBoardName(TNodes node) const;
  bool BinFileExists(TNodes node) const;
  bool HdFileExists(TNodes node) const;
  bool FpgaFileExists(TNodes node) const;
  bool BFFpgaFileExists(TNodes node) const;
  bool DaughterFpgaFileExists(TNodes node) const;

  // The head's operations by node address; false (nothing done) without a
  // head. Programming operations start runs: done reports their end.
  void EditUserConfig(TNodes node);
  void ShowStatus(TNodes node);
  bool ProgramHeadCode(TNodes node, TPrgDone done = {});
  bool ProgramFpga(TNodes node, TPrgDone done = {});
  bool ProgramDaughterFpga(TNodes node, TPrgDone done = {});
  bool ProgramBootCopy(TNodes node, const std::string &file, TPrgDone done = {});
  bool ProgramNodeAddress(TNodes node, TNodes newNode, TPrgDone done = {});
  bool ChangeBoardType(TNodes node, uint8_t boardType, TPrgDone done = {});
  void SetBinFileName(TNodes node, const std::string &name);
  void SetFpgaFileName(TNodes node, const std::string &name);
  // Hands a 250-byte record to the head as if the head had sent it.
  void SetUserConfig(TNodes node, ByteSpan record);
  using TConHead::ProgramUserConfig;
  void ProgramUserConfig(TNodes node);

  // Multibeam FPGA programming: stages 2 and 4, then the sonar reboots.
  bool ProgramTalmiraFpga(TNodes node);
  // 2, 4, 8 or 16: the first stage not done; -1 when all are.
  int FpgaStage() const;
  // A progress record of the multibeam library (on the main thread).
  void TalmiraFpgaProgress(ByteSpan record);

  // Every address invalidated, then the reboot command to the link side.
  void RebootAll();
  // Acoustic modems restart: the navigation hub runs a temporary
  // configuration meanwhile (1000 ms steps on "ModemTimer").
  void RebootModems();

  TTalmiraStatusTable StatusTable{};
  std::array<bool, 4> FpgaStageDone{}; // stages 2, 4, 8, 16
  TTalmiraSelection SavedSelection{};
  bool SelectionSaved = false;
  bool RebootPending = false;
  bool HubRestorePending = false;
  int32_t HubAliveCount = 0;
  bool ProgrammingBusy = false;

private:
  void SelectTalmiraHead();
  void RelayAlive(TNodes n, ByteSpan body);
  void RelayVersion(TNodes n, const TVersionInfo &version);
  void RelayBBUser(TConHead *child, TNodes n, ByteSpan record);
  void RelayTimeout(TConHead *child, TNodes n);
  void RelayTalmiraStatus(TNodes n, ByteSpan status);
  void Prg(TNodes node, const std::string &text, uint16_t low, uint16_t high);
  TPrgDone Busy(TPrgDone done);
  void ModemStep();
  void SendModemReboots();

  std::array<TConHead *, 256> NodeHeads{};
  QTimer *modemTimer_;
  int modemStep_ = -1;
  std::array<uint8_t, 250> hubRecord_{};
  std::array<uint8_t, 250> hubCopy_{};
};
