// What the head node says to its head: commands to the link side (master
// only), aux texts, the queue flushed before each data request, the stored
// user configuration sent back, parameter batching, and editing the user
// configuration in a device dialog.
#include "heads/node/ConHead.h"

#include "core/base/Text.h"
#include "core/binding/Prop.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "heads/dialogs/StatusForm.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kRecordLen = kBBUserRecLen - kMsgHdrLen; // 250
constexpr size_t kCfgLength = 4;
constexpr size_t kCfgBoardType = 6;
constexpr size_t kCfgHeadType = 46;
constexpr size_t kMaxAuxChars = 101;
constexpr int kHubRestartMs = 3000;

// Total user-configuration message length by board type (board type 15 goes
// by head type).
constexpr uint16_t kLengthByBoard[16] = {78, 186, 250, 186, 230, 52, 46, 46, 198, 46, 249, 249, 46, 46, 46, 0};
constexpr uint16_t kLengthByHeadType[56] = {47,  238, 238, 238, 72,  238, 238, 131, 131, 128, 123, 46,  90,  70,
                                            72,  238, 123, 220, 220, 152, 208, 47,  76,  178, 75,  238, 238, 46,
                                            76,  76,  238, 47,  238, 238, 88,  238, 238, 191, 88,  238, 219, 88,
                                            185, 88,  238, 185, 46,  46,  152, 46,  238, 46,  46,  141, 64,  0};

} // namespace

bool IsHubHeadType(uint8_t t) { return t == 13 || t == 19 || t == 27 || t == 48; }

// --- Sending ---

void TConHead::GetVersion() {
  DebugLog("GetVersion to " + std::to_string(Node()));
  SendHeadCommand(mtSendVersion);
}

void TConHead::GetBBUser() {
  DebugLog("GetBBUser to " + std::to_string(Node()));
  SendHeadCommand(mtSendBBUser);
}

void TConHead::GetDateTime() {
  DebugLog("GetDateTime to " + std::to_string(Node()));
  SendHeadCommand(mtGetDateTime);
}

void TConHead::DoCalibrate() {
  DebugLog("DoCalibrate to " + std::to_string(Node()));
  SendHeadCommand(mtFpgaDoCalibrate);
}

void TConHead::DoZeroCalibrate() {
  DebugLog("DoZeroCalibrate to " + std::to_string(Node()));
  SendHeadCommand(mtZeroFpgaCalibration);
}

void TConHead::SetDateTime(TDateTime time) {
  TConMsg msg(kMsgHdrLen + 7);
  InitMsg(msg, uint16_t(msg.Size()));
  InitMsgType(msg, mtSetDateTime);
  TBcdDateTimeRec rec{};
  DateTimeToBcd(rec, time);
  std::copy(rec.begin(), rec.end(), msg.Data() + kMsgHdrLen);
  SendToLink(msg);
}

void TConHead::SendAuxString(const std::string &text) {
  if (!IsMaster() || text.empty()) return;
  const size_t n = std::min(text.size(), kMaxAuxChars);
  TConMsg msg(kAuxOffText + n);
  std::memcpy(msg.Data(), AuxMsg.Data(), kMsgHdrLen);
  msg.SetLen(uint16_t(kAuxOffText + n));
  StoreLE(msg.MutableBytes(), kAuxOffTextLen, uint16_t(n));
  std::memcpy(msg.Data() + kAuxOffText, text.data(), n);
  SendToLink(msg);
}

void TConHead::FlushPending() {
  if (!IsMaster()) return;
  while (!AuxQueue.empty()) {
    const std::string text = std::move(AuxQueue.front());
    AuxQueue.pop_front();
    SendAuxString(text);
  }
  if (ResponderTriggerPending) {
    ResponderTriggerPending = false;
    SendResponderTrigger();
  }
  if (UserCfgSendPending) SendStoredUserConfig();
}

// The length word says how many record bytes go back; a word of 0 leaves it
// to the board and head type. A word above 250 would make the message read
// past the record and is held to the record; a table entry shorter than a
// header (head type 55) gives no message.
uint16_t TConHead::UserCfgMsgLength(ByteSpan record, uint8_t boardType) {
  const uint16_t word = GetLE<uint16_t>(record, kCfgLength);
  size_t length;
  if (word != 0)
    length = std::min<size_t>(word, kRecordLen) + kMsgHdrLen;
  else if (boardType == GenericBoardType) {
    const uint8_t headType = GetLE<uint8_t>(record, kCfgHeadType);
    length = headType < std::size(kLengthByHeadType) ? kLengthByHeadType[headType] : 0;
  } else
    length = kLengthByBoard[boardType & 0x0F];
  return length < kMsgHdrLen ? 0 : uint16_t(std::min<size_t>(length, kBBUserRecLen));
}

TConMsg TConHead::UserCfgMsg(ByteSpan record, uint8_t boardType, TNodes nd) const {
  const uint16_t length = UserCfgMsgLength(record, boardType);
  if (length == 0) return TConMsg();
  TConMsg msg(length);
  std::memcpy(msg.Data(), BBUserRec.data(), kMsgHdrLen);
  std::memcpy(msg.Data() + kMsgHdrLen, record.data(), std::min<size_t>(record.size(), length - kMsgHdrLen));
  InitMsg(msg, length);
  InitMsgType(msg, mtBBUserData);
  msg.SetDest(nd);
  msg.SetNode(nd);
  return msg;
}

void TConHead::SendStoredUserConfig() {
  if (!ConfigValid && !UserCfgSendPending) return;
  UserCfgSendPending = false;
  const TConMsg msg = UserCfgMsg(UserCfg(), GetBoardType(), Node());
  if (msg.Size() > kMsgHdrLen)
    SendToLink(msg);
  else
    DebugLog("SendStoredUserConfig: no message for this record");
}

void TConHead::SendUserConfig(TNodes nd, ByteSpan record) {
  const TConMsg msg = UserCfgMsg(record, GetLE<uint8_t>(record, kCfgBoardType), nd);
  if (msg.Size() > kMsgHdrLen) SendToLink(msg);
}

// --- Parameter batching ---

void TConHead::SetAutoSend(bool on) {
  AutoSend = on;
  if (on && Active()) DoParams();
}

void TConHead::BeginParamUpdate() {
  AutoSendStack.push_back(AutoSend);
  SetAutoSend(false);
}

void TConHead::EndParamUpdate() {
  if (AutoSendStack.empty()) {
    DebugLog("Warning: AutoSendStack Underflow");
    SetAutoSend(true);
    return;
  }
  const bool saved = AutoSendStack.back();
  AutoSendStack.pop_back();
  SetAutoSend(saved);
}

// --- Editing the user configuration ---

void TConHead::EditUserConfig() {
  if (!ConfigValid) return;
  if (!CurrentGlobals->ServiceMode()) {
    const platform::MsgButton answer = platform::ShowMessage(
        QString::asprintf("This may change the behaviour of Node %d. Do you wish to continue?", Node()), QString(),
        platform::MsgKind::Warning, platform::mbOK | platform::mbCancel);
    if (answer != platform::mbOK) return;
  }
  const uint8_t board = GetBoardType();
  const TUserCfgDialogClass cls = UserCfgDialogClassFor(board, UserCfg()[kCfgHeadType]);
  ShowUserConfigDialog(cls, [this](bool accepted) { FinishEdit(accepted); });
}

void TConHead::FinishEdit(bool accepted) {
  const uint8_t board = GetBoardType();
  const uint8_t headType = UserCfg()[kCfgHeadType];
  if (!accepted || headType == 34 || headType == 37 || headType == 38 || headType == 41 || headType == 43) return;
  if (board == GenericBoardType && headType == 42) {
    if (OnBBUser) OnBBUser(this, Node(), UserCfg());
    if (OnPrgInfo) OnPrgInfo(this, Node(), "Prog Cfg Done", 0, 100);
    // Nothing is written to the unit: the step is done, its progress full.
    if (OnPrgProgress) OnPrgProgress(this, Node(), 100);
    return;
  }
  if (board == GenericBoardType && (headType == 39 || headType == 40 || headType == 44))
    ProgramUserConfigBlocks();
  else
    ProgramUserConfig();
}

void TConHead::ShowUserConfigDialog(TUserCfgDialogClass cls, std::function<void(bool accepted)> done) {
  std::unique_ptr<TUserCfgDialog> dialog =
      cls != TUserCfgDialogClass::None && CfgDialogFactory ? CfgDialogFactory(cls, *this) : nullptr;
  // One dialog at a time, and none while an accepted edit is still waiting.
  if (!dialog || CfgDialog || cfgRestartTimer_->isActive()) {
    if (done) done(false);
    return;
  }
  dialog->Node = Node();
  std::copy_n(UserCfg().begin(), kRecordLen, dialog->UserCfg.begin());
  dialog->Version = VersionInfo();
  std::copy_n(FpgaVersionRec.begin() + kMsgHdrLen, dialog->FpgaVersion.size(), dialog->FpgaVersion.begin());
  dialog->FpgaVersionValid = FpgaVersionValid;
  dialog->FpgaFileMatches = FpgaFileMatches;
  dialog->FpgaCalibration = FpgaCal;
  dialog->DaughterFpgaVersion = DaughterFpgaVersion;
  dialog->DaughterFpgaValid = DaughterFpgaValid;
  dialog->DaughterFpgaMatches = DaughterFpgaMatches;

  CfgDialog = dialog.get();
  const TModalResult result = dialog->ShowModal();
  CfgDialog = nullptr;
  if (result != mrOk) {
    if (done) done(false);
    return;
  }
  editedCfg_ = dialog->UserCfg;
  editDone_ = std::move(done);
  dialog.reset();

  const uint8_t editedType = editedCfg_[kCfgHeadType];
  if (IsHubHeadType(editedType)) {
    const ByteSpan stored = UserCfg();
    bool changed = false;
    for (size_t i : {12, 14, 47, 48, 49, 50}) changed = changed || editedCfg_[i] != stored[i];
    const bool keepLinks = editedCfg_[48] != stored[48] && (editedCfg_[48] & 0x0F) == 2;
    if (changed && !keepLinks) {
      // The hub's links change: every link closes and opens again (the data
      // module keeps the link group's state equal to the global flag), and
      // the hub gets time to come back before the record is adopted.
      CurrentGlobals->SetHeadCfgDialogOpen(false);
      CurrentGlobals->SetHeadCfgDialogOpen(true);
      cfgRestartTimer_->start(kHubRestartMs);
      return;
    }
  }
  AdoptEdited(true);
}

void TConHead::AdoptEdited(bool accepted) {
  ProcessBBUser(ByteSpan(editedCfg_));
  auto done = std::move(editDone_);
  editDone_ = nullptr;
  if (done) done(accepted);
}

void TConHead::AbortModalDialog() {
  if (CfgDialog && CfgDialog->ModalResult() == mrNone) CfgDialog->SetModalResult(mrAbort);
}

void TConHead::ShowStatus() {
  if (StatusForm) {
    StatusForm->raise();
    return;
  }
  // Modal for the operator, without a loop of its own: the window frees
  // itself when closed and the node forgets it.
  auto *form = new TStatusForm(this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setWindowModality(Qt::ApplicationModal);
  StatusForm = form;
  form->show();
}

std::string TConHead::GetBinFilePath() {
  std::string path;
  if (RegCtrl()) {
    path = RegCtrl()->ReadString("System", "BinFilePath", "");
    if (path.empty()) path = platform::DataFile("BinFiles");
  }
  if (OnUseBinPath) OnUseBinPath(this, Node(), path);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

// --- Remote properties ---

namespace {
// The property object published under a name; null for a name that is not an
// object-valued published property.
QObject *PropertyObject(QObject *node, const std::string &name) {
  const QMetaObject *mo = node->metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (!SameText(p.name(), name)) continue;
    if (!(p.metaType().flags() & QMetaType::PointerToQObject) || !p.isReadable()) return nullptr;
    const QVariant v = p.read(node);
    return v.isValid() ? *static_cast<QObject *const *>(v.constData()) : nullptr;
  }
  return nullptr;
}

bool IsObjectProperty(QObject *node, const std::string &name) {
  const QMetaObject *mo = node->metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (SameText(p.name(), name)) return (p.metaType().flags() & QMetaType::PointerToQObject) != 0;
  }
  return false;
}

// The bit word of a bit-property object: 8 bits for the two-bit head-control
// kind, 16 for the others.
uint32_t BitWordMask(const QObject *prop) { return prop->inherits("THdControl2BitsProp") ? 0xFF : 0xFFFF; }
} // namespace

std::string TConHead::GetRemoteProperty(const std::string &name) {
  if (!IsObjectProperty(this, name)) return TConHeadBase::GetRemoteProperty(name);
  QObject *obj = PropertyObject(this, name);
  if (auto *ip = qobject_cast<TIntProp *>(obj)) return std::to_string(ip->GetValue());
  if (auto *bp = qobject_cast<TBooProp *>(obj)) return bp->GetValue() ? "1" : "0";
  if (auto *bits = qobject_cast<TBitProp *>(obj)) {
    const QVariant v = bits->property("Value");
    uint32_t word = 0;
    std::memcpy(&word, v.constData(),
                std::min<size_t>(sizeof word, size_t(std::max<qsizetype>(v.metaType().sizeOf(), 0))));
    return std::to_string(word & BitWordMask(bits));
  }
  return "0";
}

bool TConHead::SetRemoteProperty(const std::string &name, const std::string &value) {
  if (!IsObjectProperty(this, name)) return TConHeadBase::SetRemoteProperty(name, value);
  int64_t n = 0;
  if (!TryStrToInt(Trim(value), n)) n = 0;
  QObject *obj = PropertyObject(this, name);
  if (auto *ip = qobject_cast<TIntProp *>(obj)) {
    ip->SetValue(int32_t(n));
    return true;
  }
  if (auto *bp = qobject_cast<TBooProp *>(obj)) {
    bp->SetValue(n != 0);
    return true;
  }
  if (auto *bits = qobject_cast<TBitProp *>(obj)) {
    const QMetaProperty p = bits->metaObject()->property(bits->metaObject()->indexOfProperty("Value"));
    QVariant v(p.metaType());
    const uint32_t word = uint32_t(n) & BitWordMask(bits);
    if (p.metaType().sizeOf() >= 4) std::memcpy(v.data(), &word, 4);
    return p.write(bits, v);
  }
  return false;
}
