/*
 * Edits the 34 bytes of Block through seventeen combo boxes. The constructor creates the boxes,
 * lays them out and ends with FormCreate, which fills their lists and binds them to the block
 * through binder_. Showing the dialog loads Block into the boxes and enables them by HeadType and
 * service mode, so both fields must be set before it is shown. The boxes go back into Block in
 * done, and there just for an accepted result. A high-speed ARCNET rate is checked as soon as the
 * user picks it.
 */
#include "heads/dialogs/CommsSetup.h"

#include "core/globals/ConGlobals.h"
#include "platform/Prompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Baud boxes hold codes 2.. (4800 ..); a code below shows the first item, one
// above the last.
constexpr TListOptions kBaud{2, TBeyondList::Nearest};

bool OneOf(uint8_t v, std::initializer_list<uint8_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

QComboBox *Box(QWidget *parent, const char *name) {
  auto *b = new QComboBox(parent);
  b->setObjectName(name);
  return b;
}

} // namespace

// Adding a box to the grid also makes the group its parent, so boxes created on the dialog end up
// inside the group and follow its enabled state. The group must not have a layout yet, because the
// grid installs itself as one. Settings start at row 1, below the headings.
void LayOutSpeedRows(QGroupBox *group, std::initializer_list<TSpeedRow> rows) {
  auto *grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QObject::tr("Lo Speed"), group), 0, 1);
  grid->addWidget(new QLabel(QObject::tr("Hi Speed"), group), 0, 2);
  int r = 1;
  for (const TSpeedRow &row : rows) {
    grid->addWidget(new QLabel(QObject::tr(row.caption), group), r, 0);
    grid->addWidget(row.lo, r, 1);
    if (row.hi) grid->addWidget(row.hi, r, 2);
    ++r;
  }
}

TfrmCommsSetup::TfrmCommsSetup(QWidget *parent) : QDialog(parent) {
  setWindowTitle(tr("Comms Setup"));
  setWindowFlag(Qt::Tool);
  auto *layout = new QVBoxLayout(this);

  cbLoBaud0 = Box(this, "cbLoBaud0");
  cbHiBaud0 = Box(this, "cbHiBaud0");
  cbLoParity0 = Box(this, "cbLoParity0");
  cbHiParity0 = Box(this, "cbHiParity0");
  cbLoData0 = Box(this, "cbLoData0");
  cbHiData0 = Box(this, "cbHiData0");
  cbLoBaud1 = Box(this, "cbLoBaud1");
  cbHiBaud1 = Box(this, "cbHiBaud1");
  cbLoParity1 = Box(this, "cbLoParity1");
  cbHiParity1 = Box(this, "cbHiParity1");
  cbLoData1 = Box(this, "cbLoData1");
  cbHiData1 = Box(this, "cbHiData1");
  auto *async0 = new QGroupBox(tr("Async 0 (Serial LAN AUX 1)"), this);
  LayOutSpeedRows(async0, {{"Baud", cbLoBaud0, cbHiBaud0}, {"Parity", cbLoParity0, cbHiParity0},
                           {"Data", cbLoData0, cbHiData0}});
  layout->addWidget(async0);
  auto *async1 = new QGroupBox(tr("Async 1 (Head Aux/ Qel Yerk)"), this);
  LayOutSpeedRows(async1, {{"Baud", cbLoBaud1, cbHiBaud1}, {"Parity", cbLoParity1, cbHiParity1},
                           {"Data", cbLoData1, cbHiData1}});
  layout->addWidget(async1);

  gbARCNET = new QGroupBox(tr("ARCNET"), this);
  gbARCNET->setObjectName("gbARCNET");
  cbLoLanBaud = Box(gbARCNET, "cbLoLanBaud");
  cbHiLanBaud = Box(gbARCNET, "cbHiLanBaud");
  cbLoSens = Box(gbARCNET, "cbLoSens");
  cbHiSens = Box(gbARCNET, "cbHiSens");
  cbETmo = Box(gbARCNET, "cbETmo");
  LayOutSpeedRows(gbARCNET, {{"Baud", cbLoLanBaud, cbHiLanBaud}, {"Sens", cbLoSens, cbHiSens}, {"ETmo", cbETmo, nullptr}});
  layout->addWidget(gbARCNET);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(tr("OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The activated signal is sent for a user's choice and not for setCurrentIndex, so the reset to
  // 156 inside the handler does not call it again.
  connect(cbHiLanBaud, &QComboBox::activated, this, [this] { cbHiLanBaudChange(); });

  // Runs last because it fills and binds the boxes, which must all exist by then.
  FormCreate();
}

// This order is the layout of the block, not of the screen: cbHiParity0 stands at index 8 and so
// edits byte 16. Moving an entry here would send its setting to other bytes of the head's record.
std::array<QComboBox *, 17> TfrmCommsSetup::Boxes() const {
  return {cbLoLanBaud, cbHiLanBaud, cbLoSens,    cbHiSens,    cbETmo,    cbLoBaud0,   cbHiBaud0,
          cbLoParity0, cbHiParity0, cbLoData0,   cbHiData0,   cbLoBaud1, cbHiBaud1,   cbLoParity1,
          cbHiParity1, cbLoData1,   cbHiData1};
}

void TfrmCommsSetup::FormCreate() {
  // The three lists the form defines, and the boxes that copy them.
  cbLoBaud0->addItems({"4800", "9600", "19200", "38400", "57600", "115200", "256000", "1000000", "2000000"});
  cbLoParity0->addItems({"None", "Odd", "Even", "Mark", "Space"});
  cbLoData0->addItems({"8 Bits", "7 Bits"});
  cbLoLanBaud->addItems({"2500", "1250", "625", "312", "156", "78"});
  cbLoSens->addItems({"Increase", "Decrease", "Neutral"});
  cbETmo->addItems({"00", "01", "10", "11 ( Normal)"});
  // Copies the item texts, so that the low- and high-speed boxes of a setting offer the same
  // choices in the same positions. The source list must be filled first, or the copies stay empty.
  auto copy = [](QComboBox *from, std::initializer_list<QComboBox *> to) {
    QStringList items;
    for (int i = 0; i < from->count(); ++i) items << from->itemText(i);
    for (QComboBox *b : to) b->addItems(items);
  };
  copy(cbLoBaud0, {cbHiBaud0, cbLoBaud1, cbHiBaud1});
  copy(cbLoParity0, {cbHiParity0, cbLoParity1, cbHiParity1});
  copy(cbLoData0, {cbHiData0, cbLoData1, cbHiData1});
  copy(cbLoLanBaud, {cbHiLanBaud});
  copy(cbLoSens, {cbHiSens});

  // Entry i is block bytes 2i and 2i + 1; the first byte is the box's.
  const std::array<QComboBox *, 17> boxes = Boxes();
  for (size_t i = 0; i < boxes.size(); ++i) {
    QComboBox *b = boxes[i];
    // The two LAN rate boxes are not among these and take the default options. In an asynchronous
    // box 9600 is item 1 and therefore code 3.
    const bool baud = b == cbLoBaud0 || b == cbHiBaud0 || b == cbLoBaud1 || b == cbHiBaud1;
    binder_.Choice(b, rec::U8(uint16_t(2 * i)), baud ? kBaud : TListOptions{});
  }
}

// A spontaneous show event comes from the window system, for instance when a minimized window is
// restored. Loading then would overwrite what the user has changed but not yet accepted.
void TfrmCommsSetup::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmCommsSetup::FormShow() {
  binder_.Load(Block);
  const bool service = CurrentGlobals->ServiceMode();
  bool baudOn = true;
  // The order of the tests matters: types 13, 19 and 48 have their baud boxes disabled even in
  // service mode, while 23 and 27 lose them only outside it. Type 27 in service mode can thus
  // change its baud rates, type 13 cannot.
  if (OneOf(HeadType, {13, 19, 48}))
    baudOn = false;
  else if (!service)
    baudOn = !OneOf(HeadType, {23, 27});
  for (QComboBox *b : {cbLoBaud0, cbHiBaud0, cbLoBaud1, cbHiBaud1}) b->setEnabled(baudOn);
  for (QComboBox *b : {cbLoParity0, cbHiParity0, cbLoData0, cbHiData0, cbLoParity1, cbHiParity1, cbLoData1, cbHiData1})
    b->setEnabled(service);
  const bool arcnet = HeadType != 44;
  gbARCNET->setEnabled(arcnet);
  for (QComboBox *b : {cbLoLanBaud, cbHiLanBaud, cbLoSens, cbHiSens, cbETmo}) b->setEnabled(arcnet);
}

// Both OK and Cancel end here, through accept and reject. The boxes are stored before the base
// class closes the dialog, so Block is already up to date when the modal call returns to the
// caller.
void TfrmCommsSetup::done(int result) {
  if (result == QDialog::Accepted) binder_.Store(Block);
  QDialog::done(result);
}

// Service mode and head types outside the list may use any rate. For a listed type, picking 625
// brings the message and then 156, whatever rate was selected before; 78, 156 and 312 pass without
// a word. The low-speed LAN box has no such check.
void TfrmCommsSetup::cbHiLanBaudChange() {
  if (CurrentGlobals->ServiceMode()) return;
  if (!OneOf(HeadType, {1, 2, 13, 19, 24, 27, 30, 32, 33, 35, 36, 39, 40, 48})) return;
  const QString rate = cbHiLanBaud->currentText();
  if (rate == "78" || rate == "156" || rate == "312") return;
  platform::ShowMessage(kArcnetRateMessage);
  cbHiLanBaud->setCurrentIndex(cbHiLanBaud->findText("156"));
}
