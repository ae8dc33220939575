/*
 * Keeps one child head per network address and puts their events and operations behind a single
 * node. An alive or link search from a new address makes a head, whose callbacks run through the
 * Relay methods and reach the listeners with this node as sender. Calls by address go the other
 * way, through NodeHeads, and do nothing or answer empty when the entry is null. Two longer
 * sequences keep state between events: the multibeam FPGA stages, moved on by progress records,
 * and the modem restart, moved on by a timer and by the hub's alives.
 */
#include "heads/programming/ConSetup.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {

constexpr TNodes kHub = 90;
constexpr TNodes kComResponder = 85;
constexpr TNodes kSensor = 76;
constexpr int kModemStepMs = 1000;
// Offsets in the hub's configuration record of the two bytes that RebootModems tests for kModemBit
// and masks.
constexpr uint8_t kHubRecordBytes[] = {48, 50};
constexpr uint8_t kModemBit = 0x10;

// The fixed device nodes that never get a head.
bool NoHeadNode(TNodes n) {
  switch (n) {
  case 229: // ComBarometer
  case 241: // ComVehicle
  case 244: // Globals
  case 245: // ComGPS
  case 246: // ComCompass
  case 247: // ComPipetracker
  case 248: // ComAuxDevice
  case 251: // Adc
  case 253: // Yerk
    return true;
  default:
    return false;
  }
}

} // namespace

// Byte 0 is the node, bytes 1 to 3 are skipped, and six little-endian 32-bit values follow from
// offset 4. Too short an input leaves out untouched; surplus bytes are ignored.
bool TFpgaProgressRecord::FromBytes(ByteSpan bytes, TFpgaProgressRecord &out) {
  if (bytes.size() < Size) return false;
  out.Node = bytes[0];
  out.Code = GetLE<int32_t>(bytes, 4);
  out.Spare = GetLE<int32_t>(bytes, 8);
  out.Packet = GetLE<int32_t>(bytes, 12);
  out.Block = GetLE<int32_t>(bytes, 16);
  out.Count = GetLE<int32_t>(bytes, 20);
  out.Value = GetLE<int32_t>(bytes, 24);
  return true;
}

// The timer is single-shot, so ModemStep has to start it again for each further step.
TConSetup::TConSetup(QObject *owner) : TConHead(owner), modemTimer_(new QTimer(this)) {
  SetRemoteConnectType(rctQel);
  modemTimer_->setObjectName("ModemTimer");
  modemTimer_->setSingleShot(true);
  connect(modemTimer_, &QTimer::timeout, this, [this] { ModemStep(); });
}

TConSetup::~TConSetup() { SetActive(false); }

void TConSetup::SetActive(bool value) {
  if (value) {
    // Without a connection activation does nothing, and a second activation changes nothing.
    if (!Connection() || Active()) return;
    SetNode(nodes::Link);
    SetEnabled(true);
    SetPriority(0);
    SetIP_Addr("");
    SetForcedMaster(true);
    TConHead::SetActive(true);
    return;
  }
  if (!Active()) return;
  // Undoes the move made by SelectTalmiraHead. Clearing the flag lets the next activation save and
  // move again.
  if (SelectionSaved && CurrentGlobals) {
    CurrentGlobals->SetTalmiraSelection(SavedSelection);
    SelectionSaved = false;
  }
  // Stopping the timer and resetting the step end a modem restart halfway, so no later step sends,
  // and RebootModems can start anew.
  modemTimer_->stop();
  modemStep_ = -1;
  // The loop stops below the link address, so the card's head stays and AddNodeHead finds it again
  // after the next activation. Entries are nulled because the lookups by address take a non-null
  // pointer for a live head.
  for (int n = 0; n < nodes::Link; ++n) {
    delete NodeHeads[n];
    NodeHeads[n] = nullptr;
  }
  TConHead::SetActive(false);
}

// The head is made before the base handles the message. Messages of other types make no head, yet
// each message restarts the time-out.
void TConSetup::Write(const TConMsg &msg) {
  if (msg.Type() == mtAlive || msg.Type() == mtLinkSearch) AddNodeHead(msg.Src());
  TConHeadBase::Write(msg);
  ResetTimeout();
}

void TConSetup::AddNodeHead(TNodes node) {
  // Alives repeat, so this check is what keeps one head per address.
  if (NoHeadNode(node) || NodeHeads[node]) return;
  auto *h = new TConHead(this);
  h->SetNode(node);
  h->SetPriority(1);
  h->SetEnabled(true);
  h->SetAutoGetData(false);
  h->SetForcedMaster(true);
  // Holds until the head's configuration record arrives in RelayBBUser; RelayTimeout sets it
  // again.
  h->NoReboot = true;
  h->SetStopLoadSettings(true);
  // Connection, timer list and dialog factory are handed over once, when the head is made. Nothing
  // here passes later changes on to existing heads.
  h->SetConnection(Connection());
  h->SetTimeNow(TimeNow());
  h->SetTimerList(TimerList());
  h->SetRegCtrl(RegCtrl());
  h->CfgDialogFactory = CfgDialogFactory;
  h->FpgaFileChecks = true;
  h->OnAlive = [this](TConHead *, TNodes n, ByteSpan body) { RelayAlive(n, body); };
  h->OnVersion = [this](TConHead *, TNodes n, const TVersionInfo &v) { RelayVersion(n, v); };
  h->OnBBUser = [this](TConHead *child, TNodes n, ByteSpan rec) { RelayBBUser(child, n, rec); };
  h->OnFpgaVersion = [this](TConHead *, TNodes n, ByteSpan body) {
    if (OnFpgaVersion) OnFpgaVersion(this, n, body);
  };
  h->OnPrgInfo = [this](TConHead *child, TNodes, const std::string &s, uint16_t lo, uint16_t hi) {
    Prg(child->Node(), s, lo, hi);
  };
  h->OnPrgProgress = [this](TConHead *child, TNodes, uint16_t curr) {
    if (OnPrgProgress) OnPrgProgress(this, child->Node(), curr);
  };
  // Stored before activation, so that a relay raised while the head activates already finds it
  // under its address.
  NodeHeads[node] = h;
  // The time-out and status relays come after the activation: becoming
  // master reports a time-out of its own.
  h->SetActive(true);
  h->OnTimeout = [this](TConHead *child, TNodes n) { RelayTimeout(child, n); };
  h->OnTalmiraStatus = [this](TConHead *, TNodes n, ByteSpan status) { RelayTalmiraStatus(n, status); };
}

// --- Relays ---

void TConSetup::Prg(TNodes node, const std::string &text, uint16_t low, uint16_t high) {
  if (OnPrgInfo) OnPrgInfo(this, node, text, low, high);
}

void TConSetup::RelayAlive(TNodes n, ByteSpan body) {
  // The first alive of a multibeam sonar only triggers the selection and is not passed to the
  // listeners. A later one, after the last FPGA stage, shows that the sonar is back and clears the
  // progress text.
  if (NodeTypeName(n) == "Talmira") {
    if (!SelectionSaved) {
      SelectTalmiraHead();
      return;
    }
    if (RebootPending) {
      RebootPending = false;
      Prg(0, "", 0, 100);
    }
  }
  if (n == kHub && HubRestorePending) {
    ++HubAliveCount;
    // The hub gets its record back on its fourth alive, or on a later one if programming is still
    // running then. The count goes on meanwhile, so the first alive after the run sends it.
    if (HubAliveCount > 3 && !ProgrammingBusy) {
      std::array<uint8_t, 250> rec;
      GetUserConfigRec(kHub, rec);
      SendUserConfig(kHub, ByteSpan(rec));
      HubRestorePending = false;
      HubAliveCount = 0;
    }
  }
  // An alive from this node starts the count again, so the hub's alives must follow each other
  // without one from here in between.
  if (n == kComResponder) HubAliveCount = 0;
  if (OnAlive) OnAlive(this, n, body);
  // The card's head is brought up in steps: an alive asks for the version, RelayVersion then asks
  // for the configuration record. The requests repeat with each alive until the configuration is
  // valid.
  TConHead *card = NodeHeads[nodes::Link];
  if (n == nodes::Link && card && !card->ConfigValid) card->GetVersion();
}

void TConSetup::RelayVersion(TNodes n, const TVersionInfo &version) {
  if (OnVersion) OnVersion(this, n, version);
  TConHead *card = NodeHeads[nodes::Link];
  if (n == nodes::Link && card && !IsConfigured(nodes::Link)) card->GetBBUser();
}

void TConSetup::RelayBBUser(TConHead *child, TNodes n, ByteSpan record) {
  if (OnBBUser) OnBBUser(this, n, record);
  // Cleared after the listeners have run, so they still see NoReboot as it was.
  child->NoReboot = false;
}

void TConSetup::RelayTimeout(TConHead *child, TNodes n) {
  child->NoReboot = true;
  // The head is invalidated before the listeners hear of the time-out, so what they read back is
  // already the invalidated state.
  child->Invalidate(n);
  if (OnTimeout) OnTimeout(this, n);
}

void TConSetup::RelayTalmiraStatus(TNodes n, ByteSpan status) {
  // A status can come before the first relayed alive, so the selection is made here too.
  if (!SelectionSaved) SelectTalmiraHead();
  if (OnTalmiraStatus) OnTalmiraStatus(this, n, status);
}

// The topmost selected sonar moves down into the next free entry below it,
// so that the multibeam link serves it (at most one move).
void TConSetup::SelectTalmiraHead() {
  // Set even without globals: RelayAlive drops a multibeam sonar's alives while this is false, so
  // they would otherwise never get past it.
  SelectionSaved = true;
  if (!CurrentGlobals) return;
  SavedSelection = CurrentGlobals->TalmiraSelection();
  TTalmiraSelection copy = SavedSelection;
  // Searches from the top for the first used entry, then downwards for the nearest free one. Ids
  // {5, 0, 6, 9} become {5, 9, 6, 0}; {5, 6} has no free entry and stays. Only the Id moves; other
  // fields remain in their entries.
  for (int k = int(copy.size()) - 1; k >= 0; --k) {
    if (copy[size_t(k)].Id == 0) continue;
    for (int j = k - 1; j >= 0; --j)
      if (copy[size_t(j)].Id == 0) {
        copy[size_t(j)].Id = copy[size_t(k)].Id;
        copy[size_t(k)].Id = 0;
        break;
      }
    break;
  }
  CurrentGlobals->SetTalmiraSelection(copy);
}

// --- Records and checks by node ---

void TConSetup::GetVersionRec(TNodes node, std::array<uint8_t, 11> &out) const {
  // The stored record starts with the message header, which is skipped. The getters below read the
  // rest as version word at 0, program length at 4 and checksum at 8, little-endian.
  out.fill(0);
  if (const TConHead *h = NodeHeads[node]) std::copy_n(h->VersionRec.begin() + kMsgHdrLen, out.size(), out.begin());
}

void TConSetup::GetFpgaVersionRec(TNodes node, std::array<uint8_t, 14> &out) const {
  out.fill(0);
  if (const TConHead *h = NodeHeads[node]) std::copy_n(h->FpgaVersionRec.begin() + kMsgHdrLen, out.size(), out.begin());
}

void TConSetup::GetUserConfigRec(TNodes node, std::array<uint8_t, 250> &out) const {
  out.fill(0);
  if (const TConHead *h = NodeHeads[node]) std::copy_n(h->BBUserRec.begin() + kMsgHdrLen, out.size(), out.begin());
}

uint16_t TConSetup::GetChecksum(TNodes node) const {
  std::array<uint8_t, 11> v;
  GetVersionRec(node, v);
  return GetLE<uint16_t>(ByteSpan(v), 8);
}

uint32_t TConSetup::GetProgramLength(TNodes node) const {
  std::array<uint8_t, 11> v;
  GetVersionRec(node, v);
  return GetLE<uint32_t>(ByteSpan(v), 4);
}

uint32_t TConSetup::GetVersionWord(TNodes node) const {
  std::array<uint8_t, 11> v;
  GetVersionRec(node, v);
  return GetLE<uint32_t>(ByteSpan(v), 0);
}

// Bits 8 to 11 of the version word: 0x1F02 gives 15. A node without a head gives 0, which is also
// a board type with a dialog of its own, so check NodeHead first where the difference matters.
uint8_t TConSetup::GetBoardType(TNodes node) const { return uint8_t((GetVersionWord(node) >> 8) & 0x0F); }

bool TConSetup::IsConfigured(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  if (!h) return false;
  const ByteSpan cfg = h->UserCfg();
  // For this node, value 42 in byte 46 makes byte 183 alone decide; ConfigValid is not consulted.
  if (node == kSensor && cfg[46] == 42) return cfg[183] != 0;
  return h->ConfigValid;
}

// The four FPGA answers count only together with a valid configuration; FirmwareMatches does not
// ask for one.
bool TConSetup::FpgaVersionValid(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h && h->ConfigValid && h->FpgaVersionValid;
}
bool TConSetup::FpgaFileMatches(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h && h->ConfigValid && h->FpgaFileMatches;
}
bool TConSetup::DaughterFpgaValid(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h && h->ConfigValid && h->DaughterFpgaValid;
}
bool TConSetup::DaughterFpgaMatches(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h && h->ConfigValid && h->DaughterFpgaMatches;
}
bool TConSetup::FirmwareMatches(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h && h->FirmwareMatches;
}

std::string TConSetup::GetBoardName(TNodes node) const {
  const TConHead *h = NodeHeads[node];
  return h ? h->GetBoardName() : std::string();
}

bool TConSetup::BinFileExists(TNodes node) const { return NodeHeads[node] && NodeHeads[node]->BinFileExists(); }
bool TConSetup::HdFileExists(TNodes node) const { return NodeHeads[node] && NodeHeads[node]->HdFileExists(); }
bool TConSetup::FpgaFileExists(TNodes node) const { return NodeHeads[node] && NodeHeads[node]->FpgaFileExists(); }
bool TConSetup::BFFpgaFileExists(TNodes node) const { return NodeHeads[node] && NodeHeads[node]->BFFpgaFileExists(); }
bool TConSetup::DaughterFpgaFileExists(TNodes node) const {
  return NodeHeads[node] && NodeHeads[node]->DaughterFpgaFileExists();
}

// --- Operations by node ---

void TConSetup::EditUserConfig(TNodes node) {
  if (TConHead *h = NodeHeads[node]) h->EditUserConfig();
}

void TConSetup::ShowStatus(TNodes node) {
  if (TConHead *h = NodeHeads[node]) h->ShowStatus();
}

// The flag goes up at once, while the argument for the head's call is being built, not when the
// returned function runs. It holds back the hub restore in RelayAlive. It is cleared before done
// is called, so done may start another run that sets it again.
TConHead::TPrgDone TConSetup::Busy(TPrgDone done) {
  ProgrammingBusy = true;
  return [this, done = std::move(done)](bool ok) {
    ProgrammingBusy = false;
    if (done) done(ok);
  };
}

bool TConSetup::ProgramHeadCode(TNodes node, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  if (!h) return false;
  const bool started = h->ProgramHeadCode(true, Busy(std::move(done)));
  // A refused start need not call the completion, so the flag is taken back here.
  if (!started) ProgrammingBusy = false;
  return started;
}

bool TConSetup::ProgramFpga(TNodes node, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  if (!h) return false;
  const bool started = h->ProgramFpga(true, Busy(std::move(done)));
  if (!started) ProgrammingBusy = false;
  return started;
}

// Here and in the next three operations done goes to the head unwrapped, so ProgrammingBusy covers
// just the head code and FPGA runs.
bool TConSetup::ProgramDaughterFpga(TNodes node, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  return h && h->ProgramDaughterFpga(std::move(done));
}

bool TConSetup::ProgramBootCopy(TNodes node, const std::string &file, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  return h && h->ProgramBootCopy(file, std::move(done));
}

bool TConSetup::ProgramNodeAddress(TNodes node, TNodes newNode, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  return h && h->ProgramNodeAddress(newNode, std::move(done));
}

bool TConSetup::ChangeBoardType(TNodes node, uint8_t boardType, TPrgDone done) {
  TConHead *h = NodeHeads[node];
  return h && h->ChangeBoardType(boardType, std::move(done));
}

void TConSetup::SetBinFileName(TNodes node, const std::string &name) {
  if (TConHead *h = NodeHeads[node]) h->SetBinFileName(name);
}

void TConSetup::SetFpgaFileName(TNodes node, const std::string &name) {
  if (TConHead *h = NodeHeads[node]) h->SetFpgaFileName(name);
}

void TConSetup::SetUserConfig(TNodes node, ByteSpan record) {
  if (TConHead *h = NodeHeads[node]) h->ProcessBBUser(record);
}

void TConSetup::ProgramUserConfig(TNodes node) {
  if (TConHead *h = NodeHeads[node]) h->ProgramUserConfig();
}

// --- Multibeam FPGA ---

bool TConSetup::ProgramTalmiraFpga(TNodes node) {
  TConHead *h = NodeHeads[node];
  if (!h) return false;
  // The last two stages are marked done in advance, which leaves stages 2 and 4 to run.
  FpgaStageDone = {false, false, true, true};
  return h->StartTalmiraFpga(2, true);
}

int TConSetup::FpgaStage() const {
  // Entry i stands for stage 2 << i: {true, false, true, true} gives 4.
  for (size_t i = 0; i < FpgaStageDone.size(); ++i)
    if (!FpgaStageDone[i]) return 2 << i;
  return -1;
}

void TConSetup::TalmiraFpgaProgress(ByteSpan record) {
  TFpgaProgressRecord r;
  if (!TFpgaProgressRecord::FromBytes(record, r)) return;
  // Built before code 23 marks a stage as done, so the completion text still names the stage that
  // has just ended.
  const std::string p = "Program Fpga(" + std::to_string(FpgaStage()) + "): ";
  const std::string b = std::to_string(r.Block);
  const auto hex = [](int32_t v) { return IntToHex(uint32_t(v), 1); };
  switch (r.Code) {
  case 20:
    return Prg(r.Node, p + "Starting...", 0, 0);
  // Block counts from zero: block 2 of 8 reads "Block 2(3 of 8), Packet", with the packet number
  // passed separately as the low value.
  case 21:
    Prg(r.Node, p + "Block " + b + "(" + std::to_string(r.Block + 1) + " of " + std::to_string(r.Count) + "), Packet",
        uint16_t(r.Packet), 0);
    if (OnPrgProgress) OnPrgProgress(this, r.Node, uint16_t(r.Packet));
    return;
  // Ends the first open stage and starts the next. From {false, false, true, true} the first
  // report leads to stage 4; the second leaves none open, so the head is called with -1 as an
  // unsigned value and RebootPending waits for the sonar's next alive.
  case 23: {
    const auto next = std::find(FpgaStageDone.begin(), FpgaStageDone.end(), false);
    if (next != FpgaStageDone.end()) *next = true;
    const int stage = FpgaStage();
    if (TConHead *h = NodeHeads[r.Node]) h->StartTalmiraFpga(uint32_t(stage), false);
    if (stage == -1) RebootPending = true;
    return Prg(r.Node, p + (stage == -1 ? "Completed. Rebooting..." : "Block " + b + " Completed..."), 0, 100);
  }
  case 24:
    return Prg(r.Node, p + "Data Not Aligned, 0x" + hex(r.Value), 0, 100);
  case 25:
    return Prg(r.Node, p + "Compare Failed, diff = " + std::to_string(r.Value), 0, 100);
  case 26:
    return Prg(r.Node, p + "TMO Block " + b + ", Packet " + std::to_string(r.Packet), uint16_t(r.Packet), 0);
  case 27:
    return Prg(r.Node, p + "Aborted by User.", 0, 100);
  case 28:
    return Prg(r.Node, p + "Address Low Error, 0x" + hex(r.Value), 0, 100);
  case 29:
    return Prg(r.Node, p + "Failed, File Not Found!", 0, 100);
  case 30:
    return Prg(r.Node, p + "Failed, Addressing problem!", 0, 100);
  case 31:
    return Prg(r.Node, p + "Failed to program!", 0, 100);
  // Here Count holds the packets per block and goes out as the high value, with no text.
  case 32:
    return Prg(r.Node, "", 0, uint16_t(r.Count));
  default:
    return; // 22, 33 and unknown codes raise nothing
  }
}

// --- Rebooting ---

void TConSetup::RebootAll() {
  TBasicConExchange *x = Connection();
  if (!x || !IsMaster()) return;
  x->InvalidateAllExcept(nullptr);
  SendCommand(mtReBoot, nodes::Link);
}

void TConSetup::SendModemReboots() {
  // Sends to the five addresses 85 to 89, whether or not a head exists for them.
  for (TNodes n = kComResponder; n <= 89; ++n) SendCommand(mtRebootModem, n);
}

void TConSetup::RebootModems() {
  // A step of 0 or more means a restart is under way; a second one would overwrite hubRecord_,
  // which step 1 still has to send back.
  if (!Connection() || !IsMaster() || modemStep_ >= 0) return;
  GetUserConfigRec(kHub, hubRecord_);
  // With the bit clear in both bytes there is nothing to switch off, so the reboots go out at
  // once, without timer steps.
  if (!(hubRecord_[kHubRecordBytes[0]] & kModemBit) && !(hubRecord_[kHubRecordBytes[1]] & kModemBit)) {
    SendModemReboots();
    return;
  }
  // The hub's modem ports are switched off while the modems restart, then
  // its own configuration goes back.
  hubCopy_ = hubRecord_;
  // Clears the upper four bits, kModemBit among them: 0x35 becomes 0x05. hubRecord_ keeps the
  // original bytes for step 1.
  for (uint8_t i : kHubRecordBytes) hubCopy_[i] &= 0x0F;
  SendUserConfig(kHub, ByteSpan(hubCopy_));
  // A second way back for the hub's record: RelayAlive also sends it once enough alives have come.
  // ModemStep leaves this flag alone.
  HubRestorePending = true;
  modemStep_ = 0;
  modemTimer_->start(kModemStepMs);
}

// Counted from RebootModems: the temporary record goes out at 0 ms, the reboots at 1000 ms and the
// original record at 2000 ms. At 3000 ms the default branch sends nothing and just allows a new
// restart.
void TConSetup::ModemStep() {
  switch (modemStep_) {
  case 0:
    SendModemReboots();
    modemStep_ = 1;
    modemTimer_->start(kModemStepMs);
    return;
  case 1:
    SendUserConfig(kHub, ByteSpan(hubRecord_));
    modemStep_ = 2;
    modemTimer_->start(kModemStepMs);
    return;
  default:
    modemStep_ = -1;
    return;
  }
}
