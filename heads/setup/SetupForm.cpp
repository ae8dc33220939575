/*
 * Runs the setup window: nodes that announce themselves get a grid row, and the row's Action list
 * starts programming or configuration through SetupClient. Alive reports add rows, and the other
 * reports refresh them through UpdateRow. DoAction starts the chosen work, whose progress comes
 * back to the base window's bar and status text. Beside the programming node run a TConYerk client
 * and an optional attitude-sensor node, which trades navigation-unit records with it. The menu
 * dialogs change settings between a switch-off and a switch-on, of the links and the programming
 * node or of the programming node alone.
 */
#include "heads/setup/SetupForm.h"

#include "heads/setup/AttSensHead.h"

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/LED.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/AttSensHead.h"
#include "heads/setup/QelSetup.h"
#include "heads/setup/SetupRules.h"
#include "heads/setup/SystemBinFiles.h"
#include "heads/setup/TalmiraSetup.h"
#include "links/ChannelSetupForm.h"
#include "links/ConQelGroup.h"
#include "links/QelConExchange.h"
#include "logging/ConYerk.h"
#include "platform/Prompt.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// The order is tied to the action numbers: list index 0 is action 1 (acSetup) and index 7 is
// acStatus. The handlers convert with index + 1 and a - 1, so a new action must take the same
// place in both.
const char *const kActionTexts[] = {"Setup",     "Program",      "Change Node", "Program Fpga", "Program Daughter Fpga",
                                    "Change BT", "Program Boot", "Status"};

// The Action cell: its list is decided each time it drops down.
class ActionCombo : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// Nodes 85 to 89 show the port of their link in the "Node" cell, are never offered "Change Node",
// and are the rows "Find More Devices..." removes.
bool IsResponder(TNodes n) { return n >= 85 && n <= 89; }

// The navigation unit's record: head type 42 at byte 46.
constexpr size_t kNavAhrsHeadTypeAt = 46;
constexpr uint8_t kNavAhrsHeadType = 42;

QString Dotted(uint32_t a) {
  return QString("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

} // namespace

TbaSetupForm::TbaSetupForm(const TAppFormArgs &args, TBasicConExchange *exchange, TTimerList *timers, TTimeNow *timeNow,
                           TSetupFormParts parts)
    : TNodeListForm(args, exchange, timers, timeNow,
                    {"Node", "CPU ID", "Checksum", "Length", "Type", "Status", "Action"}),
      YerkClient1(new TConYerk(this)), exchange_(exchange) {
  const bool service = CurrentGlobals->ServiceMode();
  btnChoosePC = new QPushButton("Choose PC", this);
  btnLocal = new QPushButton("Local", this);
  btnLocalName = new QPushButton("LOCAL", this);
  btnFindMore = new QPushButton("Find More Devices...", this);
  btnChoosePC->setVisible(service);
  btnLocal->setVisible(service);
  btnLocalName->setVisible(false);
  btnFindMore->setVisible(false);
  for (QPushButton *b : {btnChoosePC, btnLocal, btnLocalName, btnFindMore}) ToolBar()->addWidget(b);
  ToolBar()->addStretch(1);

  mnuSetup = new QMenu("&Setup", this);
  mnuSetupQel = mnuSetup->addAction("&Qel Card");
  mnuSetupTalmira = mnuSetup->addAction("&Talmira LAN");
  mnuSetupBinFiles = mnuSetup->addAction("&Bin Files");
  SetOwnMenus({mnuSetup});
  TimerClient = new QTimer(this);
  TimerClient->setObjectName("TimerClient");
  TimerClient->setInterval(1000);

  connect(btnRebuild, &QPushButton::clicked, this, &TbaSetupForm::btnRebuildClick);
  connect(btnChoosePC, &QPushButton::clicked, this, &TbaSetupForm::btnChoosePCClick);
  connect(btnFindMore, &QPushButton::clicked, this, &TbaSetupForm::BtnRebootModemClick);
  connect(mnuSetupQel, &QAction::triggered, this, &TbaSetupForm::mnuSetupQelClick);
  connect(mnuSetupTalmira, &QAction::triggered, this, &TbaSetupForm::mnuSetupTalmiraClick);
  connect(mnuSetupBinFiles, &QAction::triggered, this, &TbaSetupForm::mnuSetupBinFilesClick);
  connect(TimerClient, &QTimer::timeout, this, &TbaSetupForm::TimerClientTimer);

  TRegistryCtrl *store = WindowSettings();
  // Without a store or a key these reads are skipped. The two flags alone decide whether "Change
  // BT" and "Program Boot" are offered.
  if (store && !args.regPath.empty()) {
    CanChangeBoardType = store->ReadBool(args.regPath, "CanChangeBoardType", false);
    CanProgramBoot = store->ReadBool(args.regPath, "CanProgramBoot", false);
  }
  // Every serial channel's port location brought up to date.
  if (store) {
    // The channel dialog is never shown here; it only lends its load, find and save routines.
    TChannelSetupForm channels(nullptr, store);
    TChanInfoArray &table = channels.LoadChannels();
    for (int i = 0; i < int(table.size()); ++i) table[size_t(i)].Location = channels.FindLocation(i);
    channels.SaveChannels(table);
  }
  YerkClient1->SetConnection(exchange);
  if (parts.CfgDialogs) SetupClient->CfgDialogFactory = parts.CfgDialogs;
  // The factory may be empty and may return null, so the later uses of AHRSSens in this class test
  // the pointer first.
  if (parts.AttSens) AHRSSens = parts.AttSens(this);
  if (AHRSSens) {
    AHRSSens->setObjectName("AHRSSens");
    AHRSSens->SetKey(kAttSensKey);
    AHRSSens->SetAutoGetData(false);
    AHRSSens->SetRegCtrl(SetupClient->RegCtrl());
    AHRSSens->SetConnection(exchange);
    AHRSSens->SetTimerList(timers);
    AHRSSens->SetTimeNow(timeNow);
    if (parts.CfgDialogs) AHRSSens->CfgDialogFactory = parts.CfgDialogs;
    AHRSSens->OnBBUser = [this](TConHead *, TNodes n, ByteSpan r) { AHRSSensBBUser(n, r); };
    // The sensor node's programming reports go to the same bar and status text as those of the
    // programming node.
    AHRSSens->OnPrgInfo = [this](TConHead *, TNodes n, const std::string &t, uint16_t lo, uint16_t hi) {
      SetupClientPrgInfo(n, t, lo, hi);
    };
    AHRSSens->OnPrgProgress = [this](TConHead *, TNodes n, uint16_t p) { SetupClientPrgProgress(n, p); };
  }
  // Activation comes last, when handlers, menus and the sensor node are in place. From here on
  // reports can arrive, and the overrides of this class receive them.
  ActivateSetupClient(true);
  YerkClient1->SetActive(true);
  if (AHRSSens) AHRSSens->SetActive(true);
  TimerClient->start();
}

// These nodes and the timer stop while this class's members still exist; the base destructor then
// switches the programming node off.
TbaSetupForm::~TbaSetupForm() {
  TimerClient->stop();
  if (AHRSSens) AHRSSens->SetActive(false);
  YerkClient1->SetActive(false);
}

TTalmiraStatusTable &TbaSetupForm::StatusTable() { return SetupClient->StatusTable; }

// --- Rows ---

QString TbaSetupForm::NodeCellText(TNodes n) {
  // Gives the text that RowNode later parses, so a non-empty result starts with the node number. A
  // "Talmira" node outside the selection gives an empty text, which AddNodeRow takes as no row.
  if (!IsResponder(n)) {
    if (NodeTypeName(n) != "Talmira") return QString::number(n);
    const TTalmiraSelection &selection = CurrentGlobals->TalmiraSelection();
    // The status table runs parallel to the selection, so index k serves both. The ID is the
    // little-endian word at bytes 10 and 11 of the status: 2C 01 reads as 300.
    for (size_t k = 0; k < selection.size(); ++k)
      if (selection[k].Node == n)
        return QString("%1(ID=%2)").arg(n).arg(GetLE<uint16_t>(ByteSpan(StatusTable()[k].Status), 10));
    return {};
  }
  // A responder: the port of the link that serves it.
  int32_t port = 0;
  uint8_t type = 0;
  TConQelGroup *group = nullptr;
  // The loop stops at the first TConQelGroup in the link slot. Without an exchange, a group or a
  // link for n, the port stays 0 and the plain number is shown.
  if (TConNodeList *list = exchange_ ? exchange_->NodeListAt(nodes::Link) : nullptr)
    for (int i = 0; i < list->Count() && !group; ++i) group = qobject_cast<TConQelGroup *>(list->GetNode(i));
  if (group && WindowSettings())
    if (TConNode *link = group->GetNodeLink(n)) {
      type = WindowSettings()->ReadByte(link->Key(), "Type", 0);
      port = WindowSettings()->ReadInteger(link->Key(), "Port", 0);
    }
  static const char *const portNames[] = {"Port A", "Port B", "Port C", "Port D"};
  if (port == 0) return QString::number(n);
  // Types 3 to 6 pick "Port A" to "Port D": node 86 with type 4 and port 2 reads "86(Port B)",
  // while type 0 with port 2 reads "86(COM2)".
  if (type >= 3 && type <= 6) return QString("%1(%2)").arg(n).arg(portNames[type - 3]);
  return QString("%1(COM%2)").arg(n).arg(port);
}

// Repeated alives are harmless: a node that already has a row gets that row back. The result is -1
// when the node cannot be shown yet, and UpdateRow accepts that.
int TbaSetupForm::AddNodeRow(TNodes n) {
  const int existing = FindNodeRow(n);
  if (existing >= 0) return existing;
  // A multibeam sonar not in the selection has no row yet.
  const QString text = NodeCellText(n);
  if (text.isEmpty()) return -1;
  const int row = AppendRow(text);
  auto *combo = new ActionCombo(grNodes);
  for (const char *t : kActionTexts) combo->addItem(t);
  combo->setCurrentIndex(-1);
  // The row is looked up by its combo at the time of use. A captured row number would go stale
  // when BtnRebootModemClick removes rows above it.
  combo->OnDropDown = [this, combo] {
    for (int r = 0; r < grNodes->rowCount(); ++r)
      if (grNodes->cellWidget(r, colAction) == combo) grNodesComboDropDown(r);
  };
  connect(combo, &QComboBox::activated, this, [this, combo](int index) {
    // Back to no selection before the action runs, so the cell stays blank. This does not emit
    // activated, so the handler is not entered again.
    combo->setCurrentIndex(-1);
    for (int r = 0; r < grNodes->rowCount(); ++r)
      if (grNodes->cellWidget(r, colAction) == combo) grNodesComboGetValue(r, index + 1);
  });
  grNodes->setCellWidget(row, colAction, combo);
  return row;
}

// Takes the -1 of a failed row lookup and does nothing. An address of 0 means the caller's report
// carried none.
void TbaSetupForm::UpdateRow(int row, uint32_t address, bool timedOut) {
  if (row < 0 || row >= grNodes->rowCount()) return;
  const TNodes n = RowNode(row);
  if (n == 0) return;
  TNodeRowState state = NodeRowState(*SetupClient, n, timedOut);
  // The first state goes in as an argument and the returned one replaces it; both the cells and
  // the combo follow the second.
  state = NetworkRowState(*SetupClient, n, state, address, StatusTable(), MultibeamFirmwareKey(WindowSettings()));
  ShowRowState(row, state, true);
  if (QWidget *combo = grNodes->cellWidget(row, colAction)) combo->setEnabled(!NodeRowReadOnly(state));
}

void TbaSetupForm::SetupClientAlive(TNodes n, ByteSpan alive) {
  TNodeListForm::SetupClientAlive(n, alive);
  const int row = AddNodeRow(n);
  // Either node reveals "Find More Devices...", and nothing in this class hides it again.
  if (n == 90 || n == 252) btnFindMore->setVisible(true);
  // Bit 0x40 of the first byte marks an alive that carries an address in its next four bytes, low
  // byte first, hence the minimum of five. 40 0A 00 A8 C0 gives 0xC0A8000A.
  const uint32_t address = alive.size() >= 5 && (alive[0] & 0x40) ? GetLE<uint32_t>(alive, 1) : 0;
  UpdateRow(row, address, false);
}

void TbaSetupForm::SetupClientVersion(TNodes n) { UpdateRow(FindNodeRow(n), 0, false); }
void TbaSetupForm::SetupClientFpgaVersion(TNodes n) { UpdateRow(FindNodeRow(n), 0, false); }
void TbaSetupForm::SetupClientBBUser(TNodes n, ByteSpan record) {
  UpdateRow(FindNodeRow(n), 0, false);
  if (!AHRSSens) return;
  // The unit polls its module only behind the navigation hub.
  if (n == 90) AHRSSens->SetPollTimerEnabled(true);
  if (n == 75) AHRSSens->SetPollTimerEnabled(false);
  // The size test must come first, since a record of 46 bytes or fewer has no byte 46. Records of
  // other head types are not passed on.
  if (record.size() > kNavAhrsHeadTypeAt && record[kNavAhrsHeadTypeAt] == kNavAhrsHeadType)
    AHRSSens->ApplyDeviceConfig(record);
}

// The opposite direction to SetupClientBBUser: a navigation-unit record seen by the sensor node
// goes to the programming node's own head for n, if it has one.
void TbaSetupForm::AHRSSensBBUser(TNodes n, ByteSpan record) {
  if (record.size() <= kNavAhrsHeadTypeAt || record[kNavAhrsHeadTypeAt] != kNavAhrsHeadType) return;
  if (TConHead *h = SetupClient->NodeHead(n)) h->ProcessBBUser(record);
}
void TbaSetupForm::SetupClientTimeout(TNodes n) { UpdateRow(FindNodeRow(n), 0, true); }

void TbaSetupForm::SetupClientTalmiraStatus(TNodes, ByteSpan status) {
  // The ID occupies bytes 10 and 11, so a shorter status cannot be assigned to an entry.
  if (status.size() < 12) return;
  const uint16_t id = GetLE<uint16_t>(status, 10);
  const TTalmiraSelection &selection = CurrentGlobals->TalmiraSelection();
  int k = -1;
  // An entry with the same ID wins; failing that, the first entry with ID 0 is used. With IDs 300,
  // 0, 0 a status of 301 goes to index 1. With neither, the status is dropped.
  for (size_t i = 0; i < selection.size() && k < 0; ++i)
    if (selection[i].Id == id) k = int(i);
  for (size_t i = 0; i < selection.size() && k < 0; ++i)
    if (selection[i].Id == 0) k = int(i);
  if (k < 0) return;
  TTalmiraStatusEntry &e = StatusTable()[size_t(k)];
  e.Stamp = Now();
  // Cleared before the copy so that a short status leaves zeros, not the tail of the previous one.
  // A longer status is cut to the entry's size.
  e.Status.fill(0);
  std::copy_n(status.begin(), std::min(status.size(), e.Status.size()), e.Status.begin());
}

// --- Actions ---

bool TbaSetupForm::FirmwareFileExists(TNodes n) {
  // The record starts zeroed, so if the call fills nothing in, the head type is 0 and the BIN file
  // is looked for. Types 39, 40 and 44 use the HD file.
  std::array<uint8_t, 250> cfg{};
  SetupClient->GetUserConfigRec(n, cfg);
  const uint8_t headType = cfg[46];
  return headType == 39 || headType == 40 || headType == 44 ? SetupClient->HdFileExists(n)
                                                            : SetupClient->BinFileExists(n);
}

std::vector<int> TbaSetupForm::VisibleActions(TNodes n) {
  // Decides both what the list shows and what may run, since grNodesComboDropDown and
  // grNodesComboGetValue both ask here. "Setup" is always included.
  const uint32_t length = SetupClient->GetProgramLength(n);
  const bool file = FirmwareFileExists(n);
  const bool responder = IsResponder(n);
  std::vector<int> out{acSetup};
  if (length != 0 && file) out.push_back(acProgram);
  // A program length of 0 rules out "Program" but not "Change Node", except for node 255, which
  // needs a length as well.
  if (file && (length != 0 || n != 255) && !responder) out.push_back(acChangeNode);
  // A "Talmira" node needs only its FPGA file; other nodes must also have a valid FPGA version.
  const bool fpga = NodeTypeName(n) == "Talmira" ? SetupClient->BFFpgaFileExists(n)
                                                 : SetupClient->FpgaVersionValid(n) && SetupClient->FpgaFileExists(n);
  if (fpga) out.push_back(acProgramFpga);
  if (SetupClient->DaughterFpgaValid(n) && SetupClient->DaughterFpgaFileExists(n)) out.push_back(acProgramDaughterFpga);
  if (CanChangeBoardType) out.push_back(acChangeBT);
  if (CanProgramBoot) out.push_back(acProgramBoot);
  TConHead *head = SetupClient->NodeHead(n);
  if (responder && head && head->StatusAlivesSeen) out.push_back(acStatus);
  return out;
}

void TbaSetupForm::grNodesComboDropDown(int row) {
  auto *combo = qobject_cast<QComboBox *>(grNodes->cellWidget(row, colAction));
  auto *view = combo ? qobject_cast<QListView *>(combo->view()) : nullptr;
  if (!view) return;
  const std::vector<int> visible = VisibleActions(RowNode(row));
  // Each row is set to hidden or shown every time, so an action hidden at the last drop-down
  // returns once its condition holds.
  for (int a = acSetup; a <= acStatus; ++a)
    view->setRowHidden(a - 1, std::find(visible.begin(), visible.end(), a) == visible.end());
}

void TbaSetupForm::grNodesComboGetValue(int row, int action) {
  const TNodes n = RowNode(row);
  if (n == 0) return;
  // Checked again because the conditions may have changed since the list opened, and QComboBox can
  // also pick an item by keyboard with the list closed, when no rows have been hidden.
  const std::vector<int> visible = VisibleActions(n);
  if (std::find(visible.begin(), visible.end(), action) == visible.end()) return;
  DoAction(n, action);
}

bool TbaSetupForm::DoAction(TNodes n, int action) {
  if (!SetupClient->IsConfigured(n)) return false;
  // A successful run ends with the node restarted by the programming node.
  auto reset = [this, n](bool ok) {
    if (ok) SetupClient->ResetHead(n);
  };
  switch (action) {
  case acSetup:
    SetupClient->EditUserConfig(n);
    return true;
  case acProgram:
    // A successful code programming ends with the head restarted already.
    return SetupClient->ProgramHeadCode(n);
  case acChangeNode: {
    QString value = QString::number(n);
    if (!platform::InputQuery(QString("Program Node %1 As").arg(n), "Enter New Node", value)) return false;
    // An address counts as taken if it has a row or if the programming node holds a head for it,
    // as a node can have a head without being shown.
    const auto inUse = [this](TNodes v) { return FindNodeRow(v) >= 0 || SetupClient->NodeHead(v) != nullptr; };
    const auto to = NewNodeAddress(value, n, inUse);
    if (!to) {
      platform::ShowMessage(QString("Node %1 can not be used: it is a system address or in use.").arg(value.trimmed()),
                            windowTitle(), platform::MsgKind::Warning);
      return false;
    }
    return SetupClient->ProgramNodeAddress(n, *to, reset);
  }
  case acProgramFpga:
    if (NodeTypeName(n) == "Talmira") return SetupClient->ProgramTalmiraFpga(n);
    return SetupClient->ProgramFpga(n, reset);
  case acProgramDaughterFpga:
    return SetupClient->ProgramDaughterFpga(n, reset);
  case acChangeBT: {
    QString value;
    if (!platform::InputQuery(QString("Change Board Type of Node %1").arg(n), "Enter Ordinal of New BoardType", value))
      return false;
    const auto type = NewBoardType(value);
    if (!type) {
      platform::ShowMessage(QString("'%1' is not a board type (0 to 15).").arg(value.trimmed()), windowTitle(),
                            platform::MsgKind::Warning);
      return false;
    }
    return SetupClient->ChangeBoardType(n, *type, reset);
  }
  case acProgramBoot: {
    platform::FileRequest r;
    r.filter = "Bianry files (*.bin)|*.BIN";
    r.fileName = "*.bin";
    r.defaultExtension = "bin";
    QString file;
    if (!platform::ChooseFile(r, file) || file.isEmpty()) return false;
    return SetupClient->ProgramBootCopy(n, file.toStdString(), reset);
  }
  case acStatus:
    SetupClient->ShowStatus(n);
    return true;
  default:
    return false;
  }
}

// --- Buttons and menus ---

void TbaSetupForm::btnRebuildClick() {
  // The group remembered by SetLinksActive comes first, otherwise the first node in the link slot.
  // That may be missing or be SetupClient itself; then the rebuild runs at once.
  TConNode *group = linkGroup_ ? linkGroup_.data() : (exchange_ ? exchange_->FirstNodeAt(nodes::Link) : nullptr);
  if (group && group != SetupClient) {
    group->SetActive(false);
    // The group stays off for 500 ms and is on again before Rebuild reboots the nodes through it.
    // The QPointer turns null if the group is deleted during the wait.
    QTimer::singleShot(500, this, [this, group = QPointer<TConNode>(group)] {
      if (group) group->SetActive(true);
      Rebuild();
    });
    return;
  }
  Rebuild();
}

// Emptying the grid also drops the Action combos. Rows come back one by one as the nodes announce
// themselves again.
void TbaSetupForm::Rebuild() {
  sbSetup->clear();
  grNodes->setRowCount(0);
  SetupClient->RebootAll();
}

void TbaSetupForm::btnChoosePCClick() {
  QString name;
  if (!platform::InputQuery("Select a Computer", "Computer", name) || name.trimmed().isEmpty()) return;
  btnLocalName->setText(name.trimmed());
  // The location changes while the programming node is off, so the heads re-created at switch-on
  // come after it. A cancelled or blank name never gets this far.
  ActivateSetupClient(false);
  SetupClient->SetLocation(name.trimmed().toStdString());
  ActivateSetupClient(true);
}

void TbaSetupForm::BtnRebootModemClick() {
  // Runs from the bottom up, because removing a row shifts those below it and a forward loop would
  // skip the next one.
  for (int r = grNodes->rowCount() - 1; r >= 0; --r)
    if (IsResponder(RowNode(r))) grNodes->removeRow(r);
  btnRebuild->setFocus();
  SetupClient->RebootModems();
}

// Used in pairs, off and then on, around a change of settings. The first off remembers the link
// group, preferring a TConQelGroup, so that the matching on reaches the same node. Switching on
// ends with btnRebuildClick, which takes the group through one more off and on before the grid is
// rebuilt.
void TbaSetupForm::SetLinksActive(bool on) {
  if (!on && !linkGroup_ && exchange_) {
    TConNode *first = nullptr;
    if (TConNodeList *list = exchange_->NodeListAt(nodes::Link))
      for (int i = 0; i < list->Count() && !first; ++i)
        if (qobject_cast<TConQelGroup *>(list->GetNode(i))) first = list->GetNode(i);
    linkGroup_ = first ? first : exchange_->FirstNodeAt(nodes::Link);
  }
  if (linkGroup_ && linkGroup_ != SetupClient) linkGroup_->SetActive(on);
  ActivateSetupClient(on);
  if (on) btnRebuildClick();
}

void TbaSetupForm::mnuSetupQelClick() {
  TfrmQelSetup dialog(this, WindowSettings());
  if (dialog.exec() != QDialog::Accepted) return;
  SetLinksActive(false);
  // Ok has already stored these values once; this writes them again with the links off, just
  // before they start up.
  dialog.StoreSettings();
  SetLinksActive(true);
}

void TbaSetupForm::mnuSetupBinFilesClick() {
  TfrmSystemBinFiles dialog(this, WindowSettings());
  if (dialog.exec() != QDialog::Accepted) return;
  // Only the programming node is switched here; the links keep running.
  ActivateSetupClient(false);
  dialog.StoreSettings();
  ActivateSetupClient(true);
}

void TbaSetupForm::mnuSetupTalmiraClick() {
  TfrmTalmiraSetup dialog(this, WindowSettings());
  dialog.StatusCopy = StatusTable();
  // exec runs its own event loop, in which TimerClientTimer refreshes the dialog through this
  // pointer. The dialog lives on the stack, so the pointer is cleared as soon as exec returns.
  talmira_ = &dialog;
  const int result = dialog.exec();
  talmira_ = nullptr;
  if (result != QDialog::Accepted) return;
  const uint32_t address = dialog.NewAddress(), mask = dialog.NewMask();
  // Checked before the links are touched, so a refused address leaves them running and
  // ApplySettings is not called.
  if (!TalmiraAddressValid(address, dialog.CurrentAddress())) {
    platform::ShowMessage("The IP Address is Invalid! Changes will not be saved.", "Invalid Talmira Settings?",
                          platform::MsgKind::Warning, platform::mbOK);
    return;
  }
  QString text = "This will update the Talmira settings. Are You Sure?\n";
  // The warning about losing contact is added only if the address or the mask differs from the
  // current one.
  if (address != dialog.CurrentAddress() || mask != dialog.CurrentMask())
    text += "The IP Address and Subnet Mask will become " + Dotted(address) + " &  " + Dotted(mask) +
            " respectively.\nThis will take several seconds after which the Talmira may be lost when new network "
            "settings take effect.";
  if (platform::ShowMessage(text, "Update Talmira Settings?", platform::MsgKind::Confirmation,
                            platform::mbOK | platform::mbCancel) != platform::mbOK)
    return;
  SetLinksActive(false);
  dialog.ApplySettings();
  SetLinksActive(true);
}

// Runs every second but acts only while the Talmira dialog is visible. The dialog works on a copy
// of the status table, so it sees new statuses only after this assignment.
void TbaSetupForm::TimerClientTimer() {
  if (!talmira_ || !talmira_->isVisible()) return;
  talmira_->StatusCopy = StatusTable();
  talmira_->RefreshSonars();
}
