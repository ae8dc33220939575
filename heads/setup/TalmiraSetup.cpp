/*
 * Shows the multibeam sonars heard within the last seconds and lets the operator enter a new
 * address and mask for one of them. FormShow loads the settings, RefreshSonars collects the fresh
 * entries of StatusCopy and fills the list, and ShowSelectedSonar shows the chosen one. detected_
 * holds indexes into StatusCopy, not sonar IDs, while selectedId_ carries the choice over a
 * refresh in which list positions may shift. ApplySettings sends nothing to the sonar: it writes
 * the new values and a programming request into the sonar's head record in the store.
 */
#include "heads/setup/TalmiraSetup.h"

#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/base/GccWarnings.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "links/ConQelTalmira.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr const char *kTemplateKey = "Heads\\Talmira 100";
// Time stamps count in days, so this is five seconds.
constexpr double kFreshDays = 5.0 / 86400.0;

// Status packet fields.
constexpr size_t kFirmware1 = 8, kSonarId = 10, kAddressOld = 12, kAddress = 16, kModel = 24, kMask = 58,
                 kFirmware2 = 110;

// Numbers in the packet are little-endian, unlike the addresses below.
uint16_t Word(const std::array<uint8_t, 112> &p, size_t at) { return GetLE<uint16_t>(ByteSpan(p), at); }
// Addresses travel as their octets, first octet first: as a number the
// first octet is the most significant byte.
uint32_t Address(const std::array<uint8_t, 112> &p, size_t at) { return GetBE<uint32_t>(ByteSpan(p), at); }

QString TalmiraDotted(uint32_t a) {
  return QString("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

// The bytes are shown as hex digits: 0x0110 gives "01.10".
QString FirmwareText(uint16_t w) { return QString::asprintf("%02X.%02X", w >> 8, w & 0xff); }

uint32_t FromEdits(const std::array<QLineEdit *, 4> &edits) {
  uint32_t v = 0;
  // Each octet shifts the earlier ones up, so the first edit ends in the top byte: 192, 168, 2,
  // 200 gives 0xC0A802C8. An empty edit counts as 0.
  for (QLineEdit *e : edits) v = (v << 8) | (e->text().toUInt() & 0xff);
  return v;
}

} // namespace

TfrmTalmiraSetup::TfrmTalmiraSetup(QWidget *owner, TRegistryCtrl *store) : QDialog(owner), store_(store) {
  setWindowTitle("Talmira Setup");
  lblPressOk = new QLabel("Press 'OK' to update Talmira with changes", this);

  auto *gbNetwork = new QGroupBox(this);
  cbTalmiraEnabled = new QCheckBox("Network Enabled", gbNetwork);
  txt_NumDetected = new QLabel("0", gbNetwork);
  txt_NumDetected->setObjectName("txt_NumDetected");
  auto *net = new QGridLayout(gbNetwork);
  net->addWidget(cbTalmiraEnabled, 0, 0, 1, 2);
  net->addWidget(new QLabel("Number of Sonars Detected", gbNetwork), 1, 0);
  net->addWidget(txt_NumDetected, 1, 1);

  cb_Sonars = new QComboBox(this);
  cb_Sonars->setObjectName("cb_Sonars");
  cb_Sonars->setMinimumContentsLength(12);

  auto *gbAddress = new QGroupBox("Modify Network Address using...  ", this);
  auto *addr = new QGridLayout(gbAddress);
  auto octet = [&](const char *name) {
    auto *e = new QLineEdit("0", gbAddress);
    e->setObjectName(name);
    e->setMaxLength(3);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("0000") + 12);
    // Connected only after the edit has its first "0", so CheckOctetText, which reads all the
    // octet edits, doesn't run while some of them are still to be created.
    connect(e, &QLineEdit::textChanged, this, [this, e] { CheckOctetText(e); });
    return e;
  };
  txt_AltA4 = octet("txt_AltA4");
  txt_AltA3 = octet("txt_AltA3");
  txt_AltA2 = octet("txt_AltA2");
  txt_AltA1 = octet("txt_AltA1");
  txt_SubA4 = octet("txt_SubA4");
  txt_SubA3 = octet("txt_SubA3");
  txt_SubA2 = octet("txt_SubA2");
  txt_SubA1 = octet("txt_SubA1");
  addr->addWidget(new QLabel("New IP Address", gbAddress), 0, 0);
  addr->addWidget(new QLabel("New Subnet Mask", gbAddress), 1, 0);
  for (int i = 0; i < 4; ++i) {
    addr->addWidget(AddressEdits()[size_t(i)], 0, i + 1);
    addr->addWidget(MaskEdits()[size_t(i)], 1, i + 1);
  }

  auto *gbDetails = new QGroupBox("Selected Sonar  Details", this);
  auto *det = new QGridLayout(gbDetails);
  auto value = [&](const char *name) {
    auto *l = new QLabel(gbDetails);
    l->setObjectName(name);
    // Wide enough for the longest dotted address, so that the fixed-size dialog keeps its width
    // when the values change.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance("255.255.255.255") + 8);
    return l;
  };
  txt_SonarID = value("txt_SonarID");
  txt_Firmware = value("txt_Firmware");
  txt_Firmware2 = value("txt_Firmware2");
  txt_IPAddress = value("txt_IPAddress");
  txt_Subnet = value("txt_Subnet");
  lblFirmware2 = new QLabel("DA", gbDetails);
  det->addWidget(new QLabel("Sonar ID", gbDetails), 0, 0);
  det->addWidget(txt_SonarID, 0, 1, 1, 3);
  det->addWidget(new QLabel("Firmware Version", gbDetails), 1, 0);
  auto *fw = new QHBoxLayout;
  fw->addWidget(new QLabel("BF", gbDetails));
  fw->addWidget(txt_Firmware);
  fw->addWidget(lblFirmware2);
  fw->addWidget(txt_Firmware2);
  det->addLayout(fw, 1, 1, 1, 3);
  det->addWidget(new QLabel("Sonar IP Address", gbDetails), 2, 0);
  det->addWidget(txt_IPAddress, 2, 1, 1, 3);
  det->addWidget(new QLabel("Subnet Mask", gbDetails), 3, 0);
  det->addWidget(txt_Subnet, 3, 1, 1, 3);
  // The second firmware version is hidden for some sonars; keeping its space stops the layout from
  // jumping.
  for (QWidget *w : {static_cast<QWidget *>(lblFirmware2), static_cast<QWidget *>(txt_Firmware2)}) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
  }

  cbUseFixedIP = new QCheckBox("Use Fixed Sonar IP (192.168.2.200)", this);
  btnOK = new QPushButton("OK", this);
  btnCancel = new QPushButton("Cancel", this);
  btnOK->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cbUseFixedIP);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto *sonar = new QHBoxLayout;
  sonar->addWidget(new QLabel("Selected Sonar:", this));
  sonar->addWidget(cb_Sonars, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(lblPressOk);
  layout->addWidget(gbNetwork);
  layout->addLayout(sonar);
  layout->addWidget(gbAddress);
  layout->addWidget(gbDetails);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // While RefreshSonars rebuilds the list, clearing and adding items changes the index too.
  // filling_ keeps those changes from being taken for a choice by the operator.
  connect(cb_Sonars, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) cb_SonarsChange();
  });
  cbUseFixedIP->setVisible(CurrentGlobals->ServiceMode());
}

void TfrmTalmiraSetup::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only a show by the program loads the settings; one from the window system would reset the
  // operator's entries.
  if (!event->spontaneous()) FormShow();
}

void TfrmTalmiraSetup::FormShow() {
  if (!store_) return;
  // With the old address forgotten, ShowSelectedSonar sees a changed address and fills the edits
  // afresh instead of keeping text from the last time the dialog was open.
  currentAddress_ = 0;
  // Cleared first, so that without a stored record the sonar ID below reads as 0, which stands for
  // no sonar.
  template_.fill(0);
  store_->ReadBinary(kTemplateKey, "BBUser", template_.data(), template_.size());
  useFixedIp_ = store_->ReadBool(kTemplateKey, "TalmiraUseFixedIPAddress", false);
  cbTalmiraEnabled->setChecked(store_->ReadBool("System", "TalmiraEnabled", true));
  // The sonar named in the record of node 100 is the first choice; RefreshSonars falls back to
  // another if it isn't heard.
  selectedId_ = GetLE<uint16_t>(ByteSpan(template_), talmira::uc::SonarId);
  selectedIndex_ = 0;
  cbUseFixedIP->setChecked(useFixedIp_);
  RefreshSonars();
}

void TfrmTalmiraSetup::RefreshSonars() {
  detected_.clear();
  const double now = double(Now());
  for (int k = 0; k < int(StatusCopy.size()); ++k) {
    const TTalmiraStatusEntry &e = StatusCopy[size_t(k)];
    const uint16_t id = Word(e.Status, kSonarId);
    // Entries without an ID are unused. A status six seconds old is dropped, one of four seconds
    // stays.
    if (id == 0 || !(now - e.Stamp < kFreshDays)) continue;
    detected_.push_back(k);
    // selectedIndex_ counts from 1, as 0 means no selection; the size after push_back is just that
    // position.
    if (id == selectedId_) selectedIndex_ = int(detected_.size());
  }
  txt_NumDetected->setText(QString::number(detected_.size()));
  if (cb_Sonars->view()->isVisible()) return; // not while the operator is choosing
  filling_ = true;
  cb_Sonars->clear();
  int keep = -1;
  for (int i = 0; i < int(detected_.size()); ++i) {
    const uint16_t id = Word(StatusCopy[size_t(detected_[size_t(i)])].Status, kSonarId);
    cb_Sonars->addItem("Talmira " + QString::number(id));
    if (id == selectedId_) keep = i;
  }
  // The chosen sonar is no longer heard, so the first detected one takes its place. With none
  // detected keep stays -1, which leaves the list without a current item.
  if (keep < 0 && !detected_.empty()) {
    keep = 0;
    selectedId_ = Word(StatusCopy[size_t(detected_[0])].Status, kSonarId);
  }
  cb_Sonars->setCurrentIndex(keep);
  filling_ = false;
  // Called directly, because the index change above was muted by filling_.
  ShowSelectedSonar();
}

void TfrmTalmiraSetup::cb_SonarsChange() {
  const int item = cb_Sonars->currentIndex();
  if (item >= 0 && item < int(detected_.size()))
    selectedId_ = Word(StatusCopy[size_t(detected_[size_t(item)])].Status, kSonarId);
  ShowSelectedSonar();
}

void TfrmTalmiraSetup::ShowSelectedSonar() {
  const int item = cb_Sonars->currentIndex();
  // No sonar is selected: the details are emptied, and the zero index also stops UpdateEditColours
  // from marking anything red.
  if (item < 0 || item >= int(detected_.size())) {
    selectedId_ = 0;
    selectedIndex_ = 0;
    for (QLabel *l : {txt_SonarID, txt_Firmware, txt_Firmware2, txt_IPAddress, txt_Subnet}) l->clear();
    FillEdits(0, 0);
    return;
  }
  selectedIndex_ = item + 1;
  const std::array<uint8_t, 112> &p = StatusCopy[size_t(detected_[size_t(item)])].Status;
  const uint16_t id = Word(p, kSonarId);
  txt_SonarID->setText(QString::number(id));
  txt_Firmware->setText(FirmwareText(Word(p, kFirmware1)));
  const uint16_t second = Word(p, kFirmware2), model = Word(p, kModel);
  // The second version is shown only for model numbers 7680 to 9471, and only when the sonar
  // reports one.
  const bool hasSecond = second != 0 && model >= 7680 && model <= 9471;
  lblFirmware2->setVisible(hasSecond);
  txt_Firmware2->setVisible(hasSecond);
  txt_Firmware2->setText(hasSecond ? FirmwareText(second) : QString());
  // Kept for the test below, which has to tell a new address from a mere refresh of the same
  // sonar.
  const uint32_t previous = currentAddress_;
  // The address at 16 counts; the one at 12 is used only when that is 0.
  currentAddress_ = Address(p, kAddress) ? Address(p, kAddress) : Address(p, kAddressOld);
  // A mask of 0 is taken as not reported, and the last known mask stays.
  if (Address(p, kMask)) currentMask_ = Address(p, kMask);
  txt_IPAddress->setText(TalmiraDotted(currentAddress_));
  txt_Subnet->setText(TalmiraDotted(currentMask_));
  // What the operator typed for this sonar stays until its address changes.
  if (id == lastShownId_ && previous == currentAddress_ && txt_AltA4->text() != "0") {
    // The edits are left alone, but the reported mask may have changed, so the colours are worked
    // out again.
    UpdateEditColours();
    return;
  }
  lastShownId_ = id;
  FillEdits(currentAddress_, currentMask_);
}

void TfrmTalmiraSetup::FillEdits(uint32_t address, uint32_t mask) {
  for (int i = 0; i < 4; ++i) {
    // The first edit takes the top byte: i = 0 shifts by 24, i = 3 by 0.
    const int shift = 24 - 8 * i;
    AddressEdits()[size_t(i)]->setText(QString::number((address >> shift) & 0xff));
    MaskEdits()[size_t(i)]->setText(QString::number((mask >> shift) & 0xff));
  }
  // Setting a text that is already there sends no change signal, yet the current address may be a
  // new one, so the colours need this call of their own.
  UpdateEditColours();
}

void TfrmTalmiraSetup::CheckOctetText(QLineEdit *edit) {
  const QString text = edit->text();
  // An edit may be empty while the operator retypes it; forcing "0" here would get in the way.
  if (text.isEmpty()) return;
  bool digits = true;
  // isDigit also accepts the digits of other scripts, hence the ASCII limit.
  for (QChar c : text) digits = digits && c.isDigit() && c.unicode() < 128;
  if (!digits || text.toInt() > 255) {
    edit->setText("0");
    return; // the change to "0" comes back here
  }
  UpdateEditColours();
}

uint32_t TfrmTalmiraSetup::NewAddress() const { return FromEdits(AddressEdits()); }
uint32_t TfrmTalmiraSetup::NewMask() const { return FromEdits(MaskEdits()); }

void TfrmTalmiraSetup::UpdateEditColours() {
  const bool selected = selectedIndex_ != 0;
  const QString white = "background-color: rgb(255,255,255)", red = "background-color: rgb(255,0,0)";
  // The whole address is compared, so one changed octet turns all four edits red.
  const bool addressRed = selected && NewAddress() != currentAddress_;
  const bool maskRed = selected && NewMask() != currentMask_;
  for (QLineEdit *e : AddressEdits()) e->setStyleSheet(addressRed ? red : white);
  for (QLineEdit *e : MaskEdits()) e->setStyleSheet(maskRed ? red : white);
}

// Moving the key built from a sum of strings trips a false GCC 12 warning
// (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
void TfrmTalmiraSetup::ApplySettings() {
  if (!store_) return;
  // Written before the test for a sonar, so the network can be switched on or off with none
  // detected.
  store_->WriteBool("System", "TalmiraEnabled", cbTalmiraEnabled->isChecked());
  if (detected_.empty() || selectedId_ == 0) return;
  store_->WriteBool(kTemplateKey, "TalmiraUseFixedIPAddress", useFixedIp_);
  const uint32_t address = NewAddress(), mask = NewMask();
  for (int node = 100; node <= 109; ++node) {
    const std::string key = "Heads\\Talmira " + std::to_string(node);
    // A node without a stored record keeps ID 0 and can't match, since selectedId_ is not 0 here.
    std::array<uint8_t, talmira::uc::Size> record{};
    store_->ReadBinary(key, "BBUser", record.data(), record.size());
    if (GetLE<uint16_t>(ByteSpan(record), talmira::uc::SonarId) != selectedId_) continue;
    // The sonar's own record takes the new address: the rest of it stays
    // this sonar's.
    StoreLE<uint16_t>(MutableByteSpan(record), talmira::uc::SonarId, selectedId_);
    // Stored with the first octet first, the byte order that addresses have in the status packet.
    StoreBE<uint32_t>(MutableByteSpan(record), talmira::uc::AltAddress, address);
    StoreBE<uint32_t>(MutableByteSpan(record), talmira::uc::AltMask, mask);
    store_->WriteBinary(key, "BBUser", record.data(), record.size());
    const bool same = address == currentAddress_ && mask == currentMask_;
    if (!same) platform::Trace("Program Request");
    // The flag is written either way, so confirming the values the sonar already has withdraws an
    // earlier request.
    store_->WriteBool(key, "TalmiraProgReq", !same);
    // Only the first record with this ID is changed; the warning below is reached when none of the
    // ten nodes has it.
    return;
  }
  // Confirmed, yet nothing to change: the operator hears why.
  platform::ShowMessage(QStringLiteral("No multibeam head record (Heads\\Talmira 100 .. 109) names sonar %1: its "
                                       "address and mask were not changed. Set the sonar's ID in its head record "
                                       "first.")
                            .arg(selectedId_),
                        QString(), platform::MsgKind::Warning);
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END
