/*
 * Lets the operator list, add, delete and set up the channels kept under "Comms" in the settings
 * store. LoadChannels turns the stored keys into table_, whose indices are also the grid's row
 * numbers; ShowRow fills in a row's settings and RefreshStatus its status and location. Edits in
 * the grid change table_ and are stored when the dialog closes through done, while adding,
 * deleting and choosing a device path write to the store at once. CheckHubs looks for hub ports
 * and offers to enable channels on them. Code that writes grid cells holds filling_, since the
 * same signal reports the operator's edits.
 */
#include "links/ChannelSetupForm.h"

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/IntEdit.h"
#include "links/ComPortMap.h"
#include "links/ConCom.h"
#include "links/DcComPort.h"
#include "links/QelSetupForm.h"
#include "links/SerialDeviceChooser.h"
#include "platform/Prompt.h"
#include "platform/SerialDevices.h"
#include "platform/Trace.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The index is the kind byte stored as "ComDevice", so entries must keep their places. AddChannel
// also builds new key names from these texts, and LastChannelOfKind looks for "Qel" in a key, so
// rewording an entry changes more than the display.
const char *const kKindNames[TChannelSetupForm::kKinds] = {"Null",
                                                           "Qel",
                                                           "GPS",
                                                           "Ship Compass",
                                                           "PipeTracker",
                                                           "Aux Device",
                                                           "Vehicle",
                                                           "KorNavScopeHS4",
                                                           "KorNavDulmarHS",
                                                           "Barometer",
                                                           "Attitude Sensor",
                                                           "Sub Compass",
                                                           "Depth Gauge",
                                                           "Nav Beacon",
                                                           "Altimeter",
                                                           "SBGSHip",
                                                           "SBGSub",
                                                           "vZKW Data",
                                                           "Generic Vehicle",
                                                           "Generic VehCtrl",
                                                           "Marker Input",
                                                           "Pellix INS",
                                                           "CDS TMS Data",
                                                           "Direct Responder"};

const char *const kStatusTexts[] = {"Unknown", "OK", "Available", "Not Available", "Conflict"};

// The index is the location code that FindLocation returns and SaveChannel stores as "Type". The
// order must match the code tables in FindLocation: "02a" after "brakka" gives 7, which is
// BrakkaMain here.
const char *const kLocationNames[] = {"N/A",     "Generic",    "USB",       "BrakkaA", "BrakkaB",  "BrakkaC",
                                      "BrakkaD", "BrakkaMain", "BrakkaAux", "BrakkaE", "BrakkaHS", "PxdA",
                                      "PxdB",    "PxdC",       "PxdD",      "PxdMain", "PxdAux"};

// The New menu: entry text and kind tag, in menu order.
struct NewEntry {
  const char *text;
  int tag;
};
// The tag is the kind, and it also indexes mnuNewDevice and counters_. The text is for the menu
// alone: "Pipe Tracker" creates a key named after the kind, "PipeTracker_1".
constexpr NewEntry kNewEntries[] = {{"Qel", 1},
                                    {"GPS", 2},
                                    {"Ship Compass", 3},
                                    {"Sub Compass", 11},
                                    {"Pipe Tracker", 4},
                                    {"Auxilliary Device", 5},
                                    {"Barometer", 9},
                                    {"KorNavDulmarHS", 8},
                                    {"Attitude Sensor", 10},
                                    {"Depth Gauge", 12},
                                    {"Nav Beacon", 13},
                                    {"Altimeter", 14},
                                    {"SBGAHRS Ship", 15},
                                    {"SBGAHRS Sub", 16},
                                    {"vZKW Data", 17},
                                    {"GenVehicle", 18},
                                    {"GenVehCtrl", 19},
                                    {"Marker Input", 20},
                                    {"Pellix INS", 21},
                                    {"TMS Data", 22},
                                    {"Direct Responder", 23}};

// The order must match the header labels set in the constructor; colCount, being last, gives the
// grid its number of columns.
enum Column { colDevice, colPort, colEnabled, colBaud, colSettings, colStatus, colType, colSerial, colCount };

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool ContainsNoCase(const std::string &text, const std::string &word) {
  return Lower(text).find(Lower(word)) != std::string::npos;
}

// Takes the two characters after the word and the one just before the next '#'. With the word
// "brakka", a path containing "brakka02xa#" leaves "02xa#", where the '#' is at 4, and gives
// "02a". The path is lowered but the word is not, so callers must pass it in lower case.
std::string PortCodeAfter(const std::string &path, const char *word) {
  const std::string lower = Lower(path);
  const size_t at = lower.find(word);
  if (at == std::string::npos) return {};
  const std::string rest = lower.substr(at + std::strlen(word));
  const size_t hash = rest.find('#');
  // The code's last character is the one before the '#', which comes at the
  // fourth character of the rest or later.
  if (hash == std::string::npos || hash < 3) return {};
  return std::string{rest[0], rest[1], rest[hash - 1]};
}

// The port cell takes a port of one or two digits (0 to 99); any other
// number typed there, a negative one too, is not taken when the cell is
// left: the view commits only a text its validator accepts.
class PortDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override {
    auto *e = new TIntEdit(0, 99, parent);
    e->setObjectName("ComPortMask");
    return e;
  }
};

} // namespace

// An unknown kind gives an empty text instead of reading past the table; StatusText and
// LocationName keep the same rule.
const char *TChannelSetupForm::KindName(uint8_t kind) { return kind < kKinds ? kKindNames[kind] : ""; }

// The oscilloscope link (7) has no port of its own.
bool TChannelSetupForm::IsSerialKind(uint8_t kind) { return kind >= 1 && kind < kKinds && kind != 7; }

const char *TChannelSetupForm::StatusText(uint8_t status) { return status <= csConflict ? kStatusTexts[status] : ""; }

const char *TChannelSetupForm::LocationName(uint8_t location) {
  return location < std::size(kLocationNames) ? kLocationNames[location] : "";
}

std::string TChannelSetupForm::BrakkaPortCode(const std::string &path) { return PortCodeAfter(path, "brakka"); }

std::string TChannelSetupForm::PxdPortCode(const std::string &path) { return PortCodeAfter(path, "pxd"); }

// Takes the text between the brackets: "USB Serial Port (COM7)" gives "COM7". A name without
// "(COM" or without a closing bracket gives an empty string, which ComNumber turns into 0.
std::string TChannelSetupForm::ComNameFromFriendlyName(const std::string &friendly) {
  const size_t open = friendly.find("(COM");
  if (open == std::string::npos) return {};
  const size_t close = friendly.find(')', open);
  if (close == std::string::npos) return {};
  return friendly.substr(open + 1, close - open - 1);
}

int TChannelSetupForm::ComNumber(const std::string &comName) {
  if (comName.size() <= 3 || comName.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < comName.size(); ++i) {
    // The limit is tested before the next digit is added, so n can't pass 1000009 and the int
    // can't overflow. Zero means no port to the callers, and a stray character anywhere after
    // "COM" gives it too.
    if (!std::isdigit(static_cast<unsigned char>(comName[i])) || n > 100000) return 0;
    n = n * 10 + (comName[i] - '0');
  }
  return n;
}

TChannelSetupForm::TChannelSetupForm(QWidget *owner, TRegistryCtrl *store) : QDialog(owner), store_(store) {
  setWindowTitle("Channel Setup");
  setWindowFlag(Qt::Tool);

  menuBar = new QMenuBar(this);
  QMenu *file = menuBar->addMenu("File");
  mnuRefresh = file->addAction("Refresh");
  mnuExit = file->addAction("Exit");
  mnuNew = menuBar->addMenu("New");
  mnuNew->setToolTip("Add A New Device");
  for (const NewEntry &e : kNewEntries) {
    QAction *a = mnuNew->addAction(e.text);
    a->setData(e.tag);
    mnuNewDevice[size_t(e.tag)] = a;
    connect(a, &QAction::triggered, this, [this, tag = e.tag] { mnuNewDeviceClick(tag); });
  }
  mnuDelete = menuBar->addAction("Delete");
  mnuDelete->setEnabled(false);
  connect(mnuRefresh, &QAction::triggered, this, &TChannelSetupForm::Refresh1Click);
  connect(mnuExit, &QAction::triggered, this, &TChannelSetupForm::Exit2Click);
  connect(mnuNew, &QMenu::aboutToShow, this, &TChannelSetupForm::mnuNewClick);
  connect(mnuDelete, &QAction::triggered, this, &TChannelSetupForm::mnuDeleteClick);

  tsgChans = new QTableWidget(0, colCount, this);
  tsgChans->setObjectName("tsgChans");
  tsgChans->setHorizontalHeaderLabels(
      {"Device", "COM Port", "Enabled", "Baud Rate", "Settings", "Status", "Type", "Serial Device"});
  tsgChans->horizontalHeaderItem(colSerial)->setToolTip(
      "The device the COM number opens: click to choose one of this computer's serial devices or to "
      "type a path");
  tsgChans->setSelectionBehavior(QAbstractItemView::SelectRows);
  tsgChans->setSelectionMode(QAbstractItemView::SingleSelection);
  tsgChans->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tsgChans->horizontalHeader()->setSectionsMovable(false);
  tsgChans->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tsgChans->setItemDelegateForColumn(colPort, new PortDelegate(tsgChans));
  connect(tsgChans, &QTableWidget::cellChanged, this, &TChannelSetupForm::tsgChansCellEdit);
  connect(tsgChans, &QTableWidget::itemSelectionChanged, this, &TChannelSetupForm::tsgChansSelectChanged);

  panProfileStatus = new QLabel("Hint : To Delete you must select the row of Last Device of the Same Type", this);
  panProfileStatus->setObjectName("panProfileStatus");

  auto *layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(tsgChans, 1);
  layout->addWidget(panProfileStatus);
  resize(900, 360);
  // Comes last because loading fills the grid and its cells, which must exist by then together
  // with the Delete entry that the selection handler switches.
  FormCreate();
}

TChannelSetupForm::~TChannelSetupForm() = default;

void TChannelSetupForm::OfferEntries(bool sbg, bool vehicle) {
  offerSbg_ = sbg;
  offerVehicle_ = vehicle;
}

void TChannelSetupForm::OfferFromSettings() {
  if (!store_) return;
  // The two defaults work in opposite ways: with no setting stored, the SBG entries are offered
  // and the vehicle entries are hidden. Both comparisons are exact, including case.
  OfferEntries(store_->ReadString("", "SBGAHRSChanMenu", "SBG") == "SBG",
               store_->ReadString("", "VehicleChanMenu", "") == "ZKW");
}

void TChannelSetupForm::FormCreate() {
  FillPresentPorts();
  LoadChannels();
}

void TChannelSetupForm::FillPresentPorts() { ListSerialPorts(&presentPorts_, true); }

bool TChannelSetupForm::HasKeyResponder(const std::string &key) const { return ContainsNoCase(key, "Responder"); }

// Rebuilds the table, the counters and the rows from the store, so unsaved edits in the table are
// lost. Without a store the key list stays empty and the loop doesn't run. The returned reference
// is to the form's own table, not a copy.
TChanInfoArray &TChannelSetupForm::LoadChannels() {
  counters_.fill(0);
  table_.clear();
  keyNames_.clear();
  if (store_) store_->GetKeyNames("Comms", keyNames_);
  for (const std::string &name : keyNames_) {
    TChanInfo row;
    row.Key = "Comms\\" + name;
    row.Kind = store_->ReadByte(row.Key, "ComDevice", 0);
    // Kinds this dialog cannot name are left as they are, like empty ones.
    if (row.Kind == 0 || row.Kind >= kKinds) continue;
    const bool responder = HasKeyResponder(row.Key);
    // A responder is recognised by its key, as its stored kind can be that of a Qel. It is counted
    // apart, so that it doesn't use up or inflate the Qel count.
    ++counters_[responder ? kDirectResponder : row.Kind];
    row.Status = csUnknown;
    row.Enabled = store_->ReadBool(row.Key, "Enabled", false);
    if (IsSerialKind(row.Kind)) {
      row.Port = store_->ReadInteger(row.Key, "Port", 1);
      // The default applies to a channel with no stored rate: 9600 for a responder, 115200 for the
      // others.
      row.Baud = store_->ReadByte(row.Key, "Baud", row.Kind == kDirectResponder || responder ? br9600 : br115200);
      row.BaudRate = store_->ReadInteger(row.Key, "BaudRate", 115200);
    }
    table_.push_back(row);
  }
  filling_ = true;
  tsgChans->setRowCount(int(table_.size()));
  // Cleared before the loop because ShowRow sets and clears the flag itself. It is a plain bool,
  // not a counter, so a caller can't keep it set across a call to ShowRow.
  filling_ = false;
  for (int i = 0; i < int(table_.size()); ++i) ShowRow(i);
  return table_;
}

// Fills a row from its table entry, creating cells and buttons the first time and reusing them
// later, so it can be called after each change. It leaves the status and location texts alone, as
// these need a comparison with the other rows.
void TChannelSetupForm::ShowRow(int i) {
  if (i < 0 || i >= int(table_.size())) return;
  const TChanInfo &row = table_[size_t(i)];
  filling_ = true;
  auto cell = [&](int col) {
    QTableWidgetItem *item = tsgChans->item(i, col);
    if (!item) {
      item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      tsgChans->setItem(i, col, item);
    }
    return item;
  };
  std::string device;
  if (row.Kind == kNavBeacon) {
    const char last = row.Key.empty() ? '\0' : row.Key.back();
    // The beacon's number comes from the last character of its key: a key ending in 2 gives
    // "B302", one ending in 3 "B303", and any other "B301".
    device = "Nav Beacon B" + std::to_string(300 + (last == '2' || last == '3' ? last - '0' : 1));
  } else if (HasKeyResponder(row.Key)) {
    device = "Direct Responder";
  } else {
    device = KindName(row.Kind);
  }
  cell(colDevice)->setText(QString::fromStdString(" " + device));
  QTableWidgetItem *port = cell(colPort);
  port->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
  port->setText(QString::number(row.Port));
  QTableWidgetItem *enabled = cell(colEnabled);
  enabled->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  enabled->setCheckState(row.Enabled ? Qt::Checked : Qt::Unchecked);
  QTableWidgetItem *baud = cell(colBaud);
  baud->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *settings = qobject_cast<QPushButton *>(tsgChans->cellWidget(i, colSettings));
  if (!settings) {
    settings = new QPushButton("Settings", tsgChans);
    // The button searches for its present row when clicked. A row number captured here would be
    // wrong after a row above it was deleted. The serial device button does the same.
    connect(settings, &QPushButton::clicked, this, [this, settings] {
      for (int r = 0; r < tsgChans->rowCount(); ++r)
        if (tsgChans->cellWidget(r, colSettings) == settings) tsgChansButtonClick(r);
    });
    tsgChans->setCellWidget(i, colSettings, settings);
  }
  if (IsSerialKind(row.Kind)) {
    // Baud is an index into the standard rates; brUser means that the rate itself is in BaudRate.
    // An index beyond brUser, which a stored byte can hold, is shown as "?".
    const QString rate = row.Baud == brUser ? QString::number(row.BaudRate)
                                            : QString(row.Baud <= brUser ? BaudRateText(TBaudRate(row.Baud)) : "?");
    baud->setText(rate + "  ");
    settings->setEnabled(true);
  } else {
    baud->setText("N/A");
    settings->setEnabled(false);
  }
  // These two calls only create the empty cells. RefreshStatus skips a row that lacks them, so the
  // row would never show a status.
  cell(colStatus);
  cell(colType);
  auto *serial = qobject_cast<QPushButton *>(tsgChans->cellWidget(i, colSerial));
  if (!serial) {
    serial = new QPushButton(tsgChans);
    serial->setFlat(true);
    serial->setStyleSheet("text-align: left; padding: 0 4px");
    connect(serial, &QPushButton::clicked, this, [this, serial] {
      for (int r = 0; r < tsgChans->rowCount(); ++r)
        if (tsgChans->cellWidget(r, colSerial) == serial) ChooseSerialDevice(r);
    });
    tsgChans->setCellWidget(i, colSerial, serial);
  }
  serial->setEnabled(IsSerialKind(row.Kind));
  serial->setText(IsSerialKind(row.Kind) ? SerialDeviceText(row.Port) : QString("N/A"));
  filling_ = false;
}

void TChannelSetupForm::FitToTable() {
  // Every column in view: the window as wide as the grid's columns need,
  // within the screen.
  tsgChans->resizeColumnsToContents();
  const int need = tsgChans->horizontalHeader()->length() + tsgChans->verticalHeader()->width() +
                   tsgChans->verticalScrollBar()->sizeHint().width() + 2 * tsgChans->frameWidth() +
                   layout()->contentsMargins().left() + layout()->contentsMargins().right();
  const QScreen *screen = this->screen();
  const int most = screen ? screen->availableGeometry().width() : need;
  // The window only grows here: one the operator has made wider keeps its width, and one too
  // narrow is widened to the need or the screen's width, whichever is less.
  if (width() < need) resize(std::min(need, most), height());
}

QString TChannelSetupForm::SerialDeviceText(int32_t port) const {
  if (port <= 0) return "(none)";
  // A path stored for this number wins over the machine's own list, which is asked only when no
  // path is stored. The note about the list's device number tells the operator which of the two is
  // shown.
  const std::string configured =
      store_ ? store_->ReadString(TComPortMap::SettingsSection, TComPortMap::SettingsName(uint32_t(port)), "") : "";
  if (!configured.empty()) return QString::fromStdString(configured);
  const std::string listed = TComPortMap::Instance().DevicePath(uint32_t(port));
  return listed.empty() ? QString("(none: choose...)")
                        : QString::fromStdString(listed) + QString(" (device %1 of the list)").arg(port);
}

// Picks the COM number that will stand for a device path, trying three choices in turn, and
// returns 0 when none is left. The row must be a valid index, which SetSerialDevice checks first.
int TChannelSetupForm::NumberForDevice(int row, const std::string &path) const {
  auto entry = [this](int n) {
    return store_ ? store_->ReadString(TComPortMap::SettingsSection, TComPortMap::SettingsName(uint32_t(n)), "")
                  : std::string();
  };
  auto usedByAnotherRow = [&](int n) {
    for (int i = 0; i < int(table_.size()); ++i)
      if (i != row && IsSerialKind(table_[size_t(i)].Kind) && table_[size_t(i)].Port == n) return true;
    return false;
  };
  // A number that has the device already.
  for (int n = 1; n <= kMaxPortNumber; ++n)
    if (entry(n) == path) return n;
  // The row's own number, when no other channel uses it.
  const int own = table_[size_t(row)].Port;
  // The number is reused even if a path is stored for it already, and SetSerialDevice then
  // replaces that path. A disabled row counts as a user too, so its device isn't changed
  // unnoticed.
  if (own >= 1 && own <= kMaxPortNumber && !usedByAnotherRow(own)) return own;
  // Else a number nothing uses, past those of the machine's own list.
  const int listed = int(platform::ActiveSerialDevices().List().size());
  // With three devices in the machine's list the search starts at 4, so a stored path doesn't hide
  // one of the listed devices.
  for (int n = std::max(1, listed + 1); n <= kMaxPortNumber; ++n)
    if (!usedByAnotherRow(n) && entry(n).empty()) return n;
  return 0;
}

void TChannelSetupForm::SetSerialDevice(int row, const std::string &path) {
  if (row < 0 || row >= int(table_.size()) || path.empty() || !store_) return;
  const int n = NumberForDevice(row, path);
  if (n == 0) {
    platform::ShowMessage("Every COM number up to " + QString::number(kMaxPortNumber) +
                              " is in use: free one before choosing another device.",
                          QString(), platform::MsgKind::Warning);
    return;
  }
  // The path is stored now, but the row's new port number stays in the table until the dialog
  // closes.
  store_->WriteString(TComPortMap::SettingsSection, TComPortMap::SettingsName(uint32_t(n)), path);
  platform::Trace("ChannelSetup COM" + std::to_string(n) + " = " + path);
  table_[size_t(row)].Port = n;
  FillPresentPorts();
  ShowRow(row);
  RefreshStatus();
  if (isVisible()) FitToTable();
}

void TChannelSetupForm::ChooseSerialDevice(int row) {
  if (row < 0 || row >= int(table_.size()) || !IsSerialKind(table_[size_t(row)].Kind)) return;
  const int32_t port = table_[size_t(row)].Port;
  const std::string current =
      store_ ? store_->ReadString(TComPortMap::SettingsSection, TComPortMap::SettingsName(uint32_t(port)), "") : "";
  TfrmSerialDeviceChooser chooser(this, port, current);
  if (chooser.exec() != QDialog::Accepted) return;
  SetSerialDevice(row, chooser.Path());
}

// Returns the first enabled row on the port, else the last disabled one, else -1. UpdateStatuses
// relies on the preference for enabled rows, while AddChannel only asks whether the result is
// negative.
int TChannelSetupForm::GetFirstChanUsing(int32_t port) const {
  int last = -1;
  for (int i = 0; i < int(table_.size()); ++i) {
    if (table_[size_t(i)].Port != port) continue;
    if (table_[size_t(i)].Enabled) return i;
    last = i;
  }
  return last;
}

void TChannelSetupForm::UpdateStatuses() {
  for (int i = 0; i < int(table_.size()); ++i) {
    TChanInfo &row = table_[size_t(i)];
    if (IsSerialKind(row.Kind)) {
      const int first = GetFirstChanUsing(row.Port);
      // A disabled row ends up available or not available, never in conflict. For an enabled row a
      // conflict outranks a missing port.
      row.Status = csAvailable;
      // The list holds bare numbers as text, so port 7 is looked up as "7", not "COM7".
      if (std::find(presentPorts_.begin(), presentPorts_.end(), std::to_string(row.Port)) == presentPorts_.end())
        row.Status = csNotAvailable;
      if (row.Enabled) {
        // The first enabled row on a port keeps it and the later ones are in conflict. With rows 0
        // and 2 both enabled on COM 3, first is 0 for both: row 0 can be OK, row 2 becomes a
        // conflict.
        if (first != i && first >= 0 && table_[size_t(first)].Enabled)
          row.Status = csConflict;
        else if (row.Status != csNotAvailable)
          row.Status = csOK;
      }
    } else {
      row.Status = csOK;
    }
    // Must follow the status, which FindLocation reads when no device matches the port.
    row.Location = FindLocation(i);
  }
}

// Works out all rows again, not just the changed one, because one row's port or enabled state can
// change the status of others.
void TChannelSetupForm::RefreshStatus() {
  UpdateStatuses();
  filling_ = true;
  for (int i = 0; i < int(table_.size()) && i < tsgChans->rowCount(); ++i) {
    const TChanInfo &row = table_[size_t(i)];
    QTableWidgetItem *status = tsgChans->item(i, colStatus);
    QTableWidgetItem *type = tsgChans->item(i, colType);
    if (!status || !type) continue;
    status->setText(StatusText(row.Status));
    switch (row.Status) {
    case csOK:
      status->setBackground(QColor(0, 255, 0));
      break;
    case csNotAvailable:
      status->setBackground(QColor(255, 255, 0));
      break;
    case csConflict:
      status->setBackground(QColor(255, 0, 0));
      break;
    default:
      // An empty brush removes the colour left by an earlier status, for example when a row in
      // conflict is disabled.
      status->setBackground(QBrush());
    }
    type->setText(LocationName(row.Location));
  }
  filling_ = false;
}

// Finds the device whose friendly name carries the row's COM number and derives a location code
// from its description and path. The devices are enumerated anew on each call, so the answer
// follows what is plugged in now.
uint8_t TChannelSetupForm::FindLocation(int i) {
  if (i < 0 || i >= int(table_.size())) return 0;
  const TChanInfo &row = table_[size_t(i)];
  deviceIO_.Enumerate(TComDeviceIO::PortsClassGuid);
  const InterfaceDevices *match = nullptr;
  for (const InterfaceDevices &d : deviceIO_.Devices()) {
    const int n = ComNumber(ComNameFromFriendlyName(d.FriendlyName));
    if (n > 0 && n == row.Port) {
      match = &d;
      break;
    }
  }
  // No device carries this number: the location is N/A if the port is also missing from the
  // present ports, else Generic.
  if (!match) return row.Status == csNotAvailable ? 0 : 1;
  const std::string description = Lower(match->Description);
  if (description == "communications port") return 1;
  if (description == "usb serial port") {
    static const std::pair<const char *, uint8_t> brakka[] = {{"00a", 3}, {"00b", 4}, {"01a", 5}, {"01b", 6},
                                                              {"02a", 7}, {"02b", 8}, {"03a", 9}, {"03b", 10}};
    static const std::pair<const char *, uint8_t> pxd[] = {{"00a", 11}, {"00b", 12}, {"01a", 13},
                                                           {"01b", 14}, {"02a", 15}, {"02b", 16}};
    const std::string b = BrakkaPortCode(match->DevicePath);
    if (!b.empty()) {
      for (const auto &[code, location] : brakka)
        if (b == code) return location;
      // The path names this hub but the code is not in the table, so the location is plain USB and
      // the other hub's word is not tried.
      return 2;
    }
    const std::string p = PxdPortCode(match->DevicePath);
    for (const auto &[code, location] : pxd)
      if (p == code) return location;
    return 2;
  }
  QString upper = QString::fromStdString(match->Description).toUpper();
  // For other descriptions, the word "USB" anywhere in the text, in either case, decides between
  // USB and Generic.
  return upper.contains("USB") ? 2 : 1;
}

void TChannelSetupForm::SaveChannels(const TChanInfoArray &table) {
  for (int i = 0; i < int(table.size()); ++i) SaveChannel(i, table);
}

void TChannelSetupForm::SaveChannel(int i, const TChanInfoArray &table) {
  if (!store_ || i < 0 || i >= int(table.size())) return;
  const TChanInfo &row = table[size_t(i)];
  platform::Trace("Save " + std::to_string(i) + ", " + row.Key);
  // The kind is written only when the key has none, so saving never changes the kind of a stored
  // channel.
  if (!store_->ValueExists(row.Key, "ComDevice")) store_->WriteByte(row.Key, "ComDevice", row.Kind);
  store_->WriteBool(row.Key, "Enabled", row.Enabled);
  // A channel without a port of its own stores nothing beyond its enabled state, so no port or
  // rate values appear under its key.
  if (!IsSerialKind(row.Kind)) return;
  store_->WriteInteger(row.Key, "Port", row.Port);
  store_->WriteByte(row.Key, "Baud", row.Baud);
  store_->WriteInteger(row.Key, "BaudRate", row.BaudRate);
  store_->WriteByte(row.Key, "Type", row.Location);
}

// --- The hub ports ---

int TChannelSetupForm::FindHubPort(const char *code) {
  // Looks for a USB serial device whose path gives this code after either hub's word. The loop
  // runs to the end, so with several matches the last one counts. Zero means that no device
  // matched or that its name held no usable COM number.
  deviceIO_.Enumerate(TComDeviceIO::PortsClassGuid);
  int port = 0;
  bool found = false;
  for (const InterfaceDevices &d : deviceIO_.Devices()) {
    if (Lower(d.Description) != "usb serial port") continue;
    std::string c = BrakkaPortCode(d.DevicePath);
    if (c.empty()) c = PxdPortCode(d.DevicePath);
    if (c != code) continue;
    found = true;
    port = ComNumber(ComNameFromFriendlyName(d.FriendlyName));
  }
  return found ? port : 0;
}

bool TChannelSetupForm::EnabledRowOn(int32_t port) const {
  return std::any_of(table_.begin(), table_.end(), [port](const TChanInfo &r) { return r.Enabled && r.Port == port; });
}

bool TChannelSetupForm::AskAutoEnable(const char *hub, int port) {
  // An operator who said No for a port is not asked again while the dialog
  // is open.
  if (declinedPorts_.count(port)) return false;
  const QString text = QString("%1 detected on COM%2.\nAuto Enable an \"Qel\" device?").arg(hub).arg(port);
  if (platform::ShowMessage(text, windowTitle(), platform::MsgKind::Confirmation, platform::mbYes | platform::mbNo) ==
      platform::mbYes)
    return true;
  declinedPorts_.insert(port);
  return false;
}

void TChannelSetupForm::CheckHubs() {
  // A question on screen can let other events in, and a device event or a refresh would then start
  // a second round. That call returns at once and is not repeated later.
  if (asking_) return;
  asking_ = true;
  CheckBrakkaHub();
  CheckPxdHub();
  asking_ = false;
}

void TChannelSetupForm::CheckBrakkaHub() {
  const int p = FindHubPort("02a");
  if (p == 0) return;
  if (!EnabledRowOn(p) && AskAutoEnable("Brakka\\Pxd", p)) AutoEnableQel(p);
  // Asked again because the line before may have enabled a row. The HS port is looked at only when
  // the main port has an enabled row, whether it was enabled just now or earlier.
  if (EnabledRowOn(p)) CheckHubHsPort();
}

void TChannelSetupForm::CheckPxdHub() {
  const int p = FindHubPort("02a");
  if (p != 0 && !EnabledRowOn(p) && AskAutoEnable("Pxd\\Pxd", p)) AutoEnableQel(p);
}

int TChannelSetupForm::FirstDisabledRow(uint8_t kind) const {
  for (int i = 0; i < int(table_.size()); ++i)
    if (table_[size_t(i)].Kind == kind && !table_[size_t(i)].Enabled) return i;
  return -1;
}

void TChannelSetupForm::AutoEnableQel(int port) {
  const int row = FirstDisabledRow(kQel);
  // A disabled row of the kind is reused before a new one is added. Without a store AddChannel
  // returns -1, which EnableRow ignores.
  EnableRow(row >= 0 ? row : AddChannel(kQel), port, br115200);
}

void TChannelSetupForm::EnableRow(int row, int32_t port, uint8_t baud) {
  if (row < 0 || row >= int(table_.size())) return;
  TChanInfo &r = table_[size_t(row)];
  // Only the table changes here; the values reach the store when the dialog closes.
  r.Port = port;
  r.Baud = baud;
  r.Enabled = true;
  ShowRow(row);
  RefreshStatus();
}

void TChannelSetupForm::CheckHubHsPort() {
  // Unlike the main port, this one is enabled without a question, as the operator already has the
  // hub's main port in use.
  const int h = FindHubPort("03b");
  if (h > 0 && !EnabledRowOn(h)) AutoEnableHubHs(h);
}

void TChannelSetupForm::AutoEnableHubHs(int port) {
  const int row = FirstDisabledRow(kNavHubHs);
  EnableRow(row >= 0 ? row : AddChannel(kNavHubHs), port, br115200);
  bool any = false;
  for (int i = 0; i < int(table_.size()); ++i) {
    const TChanInfo &r = table_[size_t(i)];
    // The Qel that goes with the HS port is expected one COM number below it. With the HS port on
    // COM 9, each Qel row on COM 8 is enabled at its own rate; if there is none, a new one is
    // added on COM 8 at 57600.
    if (r.Kind != kQel || r.Port != port - 1) continue;
    EnableRow(i, r.Port, r.Baud);
    any = true;
  }
  if (!any) EnableRow(AddChannel(kQel), port - 1, br57600);
}

// --- Adding and deleting ---

void TChannelSetupForm::mnuNewClick() {
  // Runs each time the menu opens, so the entries follow the present counts and offers. Qel can be
  // added without limit, Nav Beacon up to three times and the other kinds once.
  for (const NewEntry &e : kNewEntries) {
    QAction *a = mnuNewDevice[size_t(e.tag)];
    bool offered = true;
    if (e.tag == 15 || e.tag == 16) offered = offerSbg_;
    if (e.tag == 18 || e.tag == 19) offered = offerVehicle_;
    a->setVisible(offered);
    if (e.tag == kQel)
      a->setEnabled(true);
    else if (e.tag == kNavBeacon)
      a->setEnabled(counters_[kNavBeacon] < 3);
    else
      a->setEnabled(counters_[size_t(e.tag)] == 0);
  }
}

void TChannelSetupForm::mnuNewDeviceClick(int tag) {
  if (AddChannel(tag) >= 0) RefreshStatus();
}

int TChannelSetupForm::AddChannel(int tag) {
  // Returns the new row's index, or -1 for an unknown tag or when there is no store. The row is
  // stored at once, before anything is enabled.
  if (tag <= 0 || tag >= kKinds || !store_) return -1;
  TChanInfo row;
  const bool responder = tag == kDirectResponder;
  // A responder is stored with the kind of a Qel, and only its key name tells the two apart. Its
  // count goes under its own tag, as in LoadChannels, so the New menu still limits it to one.
  row.Kind = responder ? kQel : uint8_t(tag);
  const int n = ++counters_[size_t(tag)];
  const std::string name = responder ? std::string("Direct Responder") : std::string(KindName(uint8_t(tag)));
  // The count of a kind's channels names the new one; a key of that name
  // left by an earlier delete out of order would be shared by two rows, so
  // the next free number is taken instead.
  int suffix = n;
  while (store_->KeyExists("Comms", name + "_" + std::to_string(suffix))) ++suffix;
  row.Key = "Comms\\" + name + "_" + std::to_string(suffix);
  if (responder) row.Baud = br9600;
  // A new row takes the lowest COM number no other row holds: starting
  // every row on COM 1 put it in conflict with the first row at once.
  if (IsSerialKind(row.Kind))
    while (GetFirstChanUsing(row.Port) >= 0) ++row.Port;
  table_.push_back(row);
  const int i = int(table_.size()) - 1;
  // The save comes first because it writes the kind under the new key; the defaults then overwrite
  // the values the two have in common.
  SaveChannel(i, table_);
  if (row.Kind == kQel)
    WriteQelDefaults(table_[size_t(i)]);
  else
    WriteSerialDefaults(table_[size_t(i)]);
  filling_ = true;
  // The grid must have the new row before ShowRow puts cells into it.
  tsgChans->setRowCount(int(table_.size()));
  filling_ = false;
  ShowRow(i);
  // The selected row may no longer be the last of its kind.
  tsgChansSelectChanged();
  return i;
}

// What the interface-card link writes as a new channel's settings.
void TChannelSetupForm::WriteQelDefaults(const TChanInfo &row) {
  store_->WriteBool(row.Key, "Enabled", false);
  store_->WriteInteger(row.Key, "Port", row.Port);
  store_->WriteByte(row.Key, "Baud", row.Baud);
  store_->WriteInteger(row.Key, "ComRxSleepTime", 1);
  store_->WriteBool(row.Key, "ComUseEventChar", false);
  store_->WriteBool(row.Key, "ComV3Mode", false);
}

// What the serial device node writes as a new channel's settings.
void TChannelSetupForm::WriteSerialDefaults(TChanInfo &row) {
  // Kind 21 starts at 57600 and the other serial kinds at 9600. The rate is set in the row as well
  // as in the store, so that both agree.
  row.Baud = row.Kind == 21 ? br57600 : br9600;
  const uint8_t eventChar = row.Kind == 15 || row.Kind == 16 ? 3 : row.Kind == 18 || row.Kind == 19 ? 0 : 10;
  store_->WriteBool(row.Key, "Enabled", false);
  store_->WriteInteger(row.Key, "DataBits", 8);
  store_->WriteByte(row.Key, "EventChar", eventChar);
  store_->WriteByte(row.Key, "Baud", row.Baud);
  store_->WriteInteger(row.Key, "BaudRate", 0);
  store_->WriteInteger(row.Key, "Port", row.Port);
  store_->WriteByte(row.Key, "Parity", 0);
  store_->WriteByte(row.Key, "StopBits", 0);
  store_->WriteByte(row.Key, "RtsFlow", 0);
  store_->WriteByte(row.Key, "DtrFlow", 0);
  store_->WriteBool(row.Key, "CtsFlow", false);
  store_->WriteBool(row.Key, "DsrFlow", false);
}

int TChannelSetupForm::LastChannelOfKind(uint8_t kind) const {
  for (int i = int(table_.size()) - 1; i >= 0; --i) {
    const TChanInfo &r = table_[size_t(i)];
    if (r.Kind != kind) continue;
    // Responder rows share this kind but lack "Qel" in their key. They are passed over, so a
    // responder listed last doesn't keep the last real Qel from being found.
    if (kind == kQel && !ContainsNoCase(r.Key, "Qel")) continue;
    return i;
  }
  return -1;
}

int TChannelSetupForm::SelectedRow() const {
  const QList<QTableWidgetSelectionRange> ranges = tsgChans->selectedRanges();
  // Anything other than exactly one selected row gives -1, which CanDelete refuses, so the Delete
  // entry stays disabled.
  if (ranges.size() != 1 || ranges[0].rowCount() != 1) return -1;
  return ranges[0].topRow();
}

bool TChannelSetupForm::CanDelete(int row) const {
  if (row < 0 || row >= int(table_.size())) return false;
  const uint8_t kind = table_[size_t(row)].Kind;
  // Only the last channel of a kind can go, and only while another remains. With Qel_1 and Qel_2
  // stored in that order, Qel_2 can be deleted; after that the count is 1 and Qel_1 stays.
  return LastChannelOfKind(kind) == row && counters_[kind] > 1;
}

void TChannelSetupForm::tsgChansSelectChanged() { mnuDelete->setEnabled(CanDelete(SelectedRow())); }

void TChannelSetupForm::mnuDeleteClick() {
  const int row = SelectedRow();
  if (!CanDelete(row)) return;
  // A copy, because the entry is erased on the next line while its kind and key are still needed.
  const TChanInfo gone = table_[size_t(row)];
  // The table and the counter change before the grid does. Removing the grid row can move the
  // selection, and that handler reads both of them; filling_ holds back only the cell handler.
  table_.erase(table_.begin() + row);
  platform::Trace("Delete " + std::to_string(row));
  --counters_[gone.Kind];
  filling_ = true;
  tsgChans->removeRow(row);
  filling_ = false;
  // The stored key goes at once with everything under it, so closing the dialog doesn't bring the
  // channel back.
  if (store_) store_->DeleteKeyTree(store_->GetKeyPath(gone.Key));
  tsgChansSelectChanged();
}

// --- A row's settings ---

void TChannelSetupForm::tsgChansButtonClick(int row) {
  if (row < 0 || row >= int(table_.size()) || !IsSerialKind(table_[size_t(row)].Kind)) return;
  if (table_[size_t(row)].Kind == kQel)
    EditQelSettings(row);
  else
    EditSerialSettings(row);
  // Shows the port and rate that the settings dialog may have changed.
  ShowRow(row);
}

// Edits a Qel's settings in its own dialog and then holds the rate to what the row's location
// allows. The location is the one found at the last status refresh. A cancelled dialog leaves the
// row as it was.
void TChannelSetupForm::EditQelSettings(int row) {
  TChanInfo &r = table_[size_t(row)];
  TQelSetupForm dialog(this, r.Key, store_);
  if (dialog.exec() != QDialog::Accepted) return;
  auto reset = [&](const char *text, const char *rate) {
    platform::ShowMessage(text, windowTitle(), platform::MsgKind::Information);
    // Changes the selection in the dialog's list, not the row. The rate is read back from that
    // list below, so a reset choice takes the same path as a free one.
    dialog.cmbComBaud->setCurrentIndex(dialog.cmbComBaud->findText(rate));
  };
  const int chosen = dialog.cmbComBaud->currentIndex();
  // Location 9 is BrakkaE and 7 is BrakkaMain. Choosing 57600 on location 7 shows the message,
  // puts the list back to 115200, and the row gets that index.
  if (r.Location == 9) {
    if (chosen != br57600) reset("This device must be set to 57600. Resetting...", "57600");
  } else if (r.Location == 7) {
    if (chosen != br115200) reset("This device must be set to 115200. Resetting...", "115200");
  } else {
    const bool allowed =
        chosen == br9600 || chosen == br19200 || chosen == br38400 || chosen == br57600 || chosen == br115200;
    // In service mode the other rates are accepted as well, but the two fixed locations above keep
    // their rate even then.
    if (!allowed && !CurrentGlobals->ServiceMode())
      reset("9600,19200,38400,57600,115200 are the only possible options with this device. Resetting to "
            "115200Baud default...",
            "115200");
  }
  // The index is read again because a reset may have moved it, and it doubles as the rate's code.
  // With nothing selected it is -1, which becomes 0 instead of wrapping to 255.
  r.Baud = uint8_t(std::max(dialog.cmbComBaud->currentIndex(), 0));
  // The dialog stores its values as it goes.
}

// Borrows a temporary serial node, loaded from the row's key, for its port settings dialog, then
// copies the port and rates back to the row.
void TChannelSetupForm::EditSerialSettings(int row) {
  TChanInfo &r = table_[size_t(row)];
  TConCom node;
  node.SetRegCtrl(store_);
  node.SetKey(r.Key);
  node.LoadSettings();
  // Set after loading because the port in the grid may be newer than the stored one. A negative
  // number becomes 0, as the cast to unsigned would make it a huge port.
  node.ComPort().SetPort(uint32_t(std::max(r.Port, 0)));
  node.ConfigurePort();
  r.Port = int32_t(node.ComPort().Port());
  r.Baud = uint8_t(node.ComPort().BaudRate());
  r.BaudRate = int32_t(node.ComPort().BaudRateUser());
}

// --- Edits, showing and closing ---

void TChannelSetupForm::tsgChansCellEdit(int row, int column) {
  // Cells written by the form itself raise the same signal and are ignored here; otherwise filling
  // a row would count as an edit and switch the channel off.
  if (filling_ || row < 0 || row >= int(table_.size())) return;
  TChanInfo &r = table_[size_t(row)];
  if (column == colPort) {
    bool ok = false;
    const int port = tsgChans->item(row, colPort)->text().trimmed().toInt(&ok);
    if (ok) r.Port = port;
    // A port edit always disables the channel, so the operator has to tick Enabled again for the
    // new port. A text that isn't a number leaves the port as it was, and ShowRow puts the old
    // number back.
    r.Enabled = false;
    ShowRow(row);
  } else if (column == colEnabled) {
    r.Enabled = tsgChans->item(row, colEnabled)->checkState() == Qt::Checked;
  } else {
    return;
  }
  RefreshStatus();
}

void TChannelSetupForm::Refresh1Click() {
  FillPresentPorts();
  RefreshStatus();
  CheckHubs();
}

void TChannelSetupForm::WMDeviceChange(uint32_t event) {
  // Only these two event codes lead to a new listing; the work is then the same as for the Refresh
  // entry.
  if (event != 0x8000 && event != 0x8004) return;
  FillPresentPorts();
  RefreshStatus();
  CheckHubs();
}

void TChannelSetupForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The status and type texts come first, so that the columns are measured with them in place.
  RefreshStatus();
  FitToTable();
  // Asked once the window shows, never from inside a paint.
  QTimer::singleShot(0, this, &TChannelSetupForm::CheckHubs);
}

bool TChannelSetupForm::FormCloseQuery() {
  // The decision rests on statuses worked out now, from the table as it stands. Only enabled rows
  // can hold up the closing: two enabled on the same COM number do, a port that is merely missing
  // does not.
  RefreshStatus();
  const bool conflict =
      std::any_of(table_.begin(), table_.end(), [](const TChanInfo &r) { return r.Enabled && r.Status == csConflict; });
  if (!conflict) return true;
  QApplication::beep();
  platform::ShowMessage("There are some Devices are conflicting, please resolve", windowTitle(),
                        platform::MsgKind::Warning);
  return false;
}

void TChannelSetupForm::FormClose() { SaveChannels(table_); }

void TChannelSetupForm::done(int result) {
  // QDialog's accept, reject and window close all arrive here, so each way out saves the channels
  // and none discards the edits. While a conflict remains, the dialog stays open and nothing is
  // saved.
  if (!FormCloseQuery()) return;
  FormClose();
  QDialog::done(result);
}
