/*
 * Builds the dialog for one serial port: a grid of line settings on the left, flow control with
 * its shortcut buttons on the right. Nothing is checked or stored here: the choices live in the
 * public controls, and OK or Cancel only sets the dialog's result. Order matters in the radio
 * groups, because the shortcuts address their items by enum value.
 */
#include "links/CommFrm.h"

#include "core/widgets/ButtonRow.h"
#include "core/widgets/IntEdit.h"
#include "core/widgets/RadioGroup.h"
#include "links/DcComPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TCommFrm::TCommFrm(QWidget *owner) : QDialog(owner) {
  setWindowTitle("Communication Settings");

  GroupBox1 = new QGroupBox("Common Settings", this);
  auto *common = new QGridLayout(GroupBox1);
  // Number 0 is left out of the range, as the port map resolves it to nothing.
  edComPort = NewIntSpin(GroupBox1, "edComPort", 1, 255);
  edComPort->setValue(1);
  cbBaudRate = new QComboBox(GroupBox1);
  cbBaudRate->setObjectName("cbBaudRate");
  // Entries follow the enum, so a rate sits at index b - br110, with brUser last.
  for (int b = br110; b <= brUser; ++b) cbBaudRate->addItem(BaudRateText(TBaudRate(b)));
  // Seven digits, as the original mask held.
  meUserBaud = new TIntEdit(0, 9999999, GroupBox1);
  meUserBaud->setText("1234567");
  meUserBaud->setObjectName("meUserBaud");
  cbStopBits = new QComboBox(GroupBox1);
  cbStopBits->setObjectName("cbStopBits");
  cbStopBits->addItems({"1", "1.5", "2"});
  cbDataBits = new QComboBox(GroupBox1);
  cbDataBits->setObjectName("cbDataBits");
  // The index is not the number of bits: 8 data bits are entry 3, five less.
  cbDataBits->addItems({"5", "6", "7", "8"});
  cbParity = new QComboBox(GroupBox1);
  cbParity->setObjectName("cbParity");
  cbParity->addItems({"None", "Odd", "Even", "Mark", "Space"});
  // The order here is the order on screen: Comm Port gets row 0 and User Baud Rate row 5.
  const std::pair<const char *, QWidget *> rows[] = {{"Comm Port", edComPort},  {"Baud Rate", cbBaudRate},
                                                     {"Stop Bits", cbStopBits}, {"Data Bits", cbDataBits},
                                                     {"Parity", cbParity},      {"User Baud Rate", meUserBaud}};
  int r = 0;
  for (const auto &[label, control] : rows) {
    common->addWidget(new QLabel(label, GroupBox1), r, 0);
    common->addWidget(control, r, 1);
    ++r;
  }

  GroupBox2 = new QGroupBox("Flow Control", this);
  auto *flow = new QGridLayout(GroupBox2);
  ckCts = new QCheckBox("Cts output flow control", GroupBox2);
  ckDsr = new QCheckBox("Dsr output flow control", GroupBox2);
  ckXOut = new QCheckBox("Xon/Xoff output flow control", GroupBox2);
  ckXIn = new QCheckBox("Xon/Xoff input flow control", GroupBox2);
  // Items stand in the order of the enum, as the shortcuts pass rtsHandshake and rtsDisable as
  // item indexes; a new item must keep to that.
  rgRts = new TRadioGroup("Rts input flow control", {"Disable", "Enable", "Handshake", "Toggle"}, GroupBox2);
  rgDtr = new TRadioGroup("Dtr input flow control", {"Disable", "Enable", "Handshake"}, GroupBox2);
  sbHwRtcCts = new QPushButton("Hardware (Rts/Cts)", GroupBox2);
  sbHwDtrDsr = new QPushButton("Hardware (Dtr/Dsr)", GroupBox2);
  sbSwXonXoff = new QPushButton("Software (Xon/Xoff)", GroupBox2);
  sbClearAll = new QPushButton("Clear all", GroupBox2);
  flow->addWidget(ckCts, 0, 0);
  flow->addWidget(ckDsr, 1, 0);
  flow->addWidget(ckXOut, 2, 0);
  flow->addWidget(ckXIn, 3, 0);
  flow->addWidget(rgRts, 4, 0);
  flow->addWidget(rgDtr, 5, 0);
  auto *shortcuts = new QVBoxLayout;
  shortcuts->addWidget(sbHwRtcCts);
  shortcuts->addWidget(sbHwDtrDsr);
  shortcuts->addWidget(sbSwXonXoff);
  shortcuts->addWidget(sbClearAll);
  shortcuts->addStretch(1);
  // The buttons span the six rows 0 to 5 of the left column; a row added there needs a larger
  // span.
  flow->addLayout(shortcuts, 0, 1, 6, 1);

  Button1 = new QPushButton("OK", this);
  Button2 = new QPushButton("Cancel", this);
  Button1->setDefault(true);
  QHBoxLayout *buttons = ButtonRow({Button1, Button2});

  auto *layout = new QVBoxLayout(this);
  auto *groups = new QHBoxLayout;
  groups->addWidget(GroupBox1, 0, Qt::AlignTop);
  groups->addWidget(GroupBox2);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  // Keeps the dialog at its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(sbHwRtcCts, &QPushButton::clicked, this, &TCommFrm::sbHwRtcCtsClick);
  connect(sbHwDtrDsr, &QPushButton::clicked, this, &TCommFrm::sbHwDtrDsrClick);
  connect(sbSwXonXoff, &QPushButton::clicked, this, &TCommFrm::sbSwXonXoffClick);
  connect(sbClearAll, &QPushButton::clicked, this, &TCommFrm::sbClearAllClick);
}

// Touches only the RTS and CTS controls, so the shortcuts add up: Xon/Xoff chosen before stays on
// until cleared.
void TCommFrm::sbHwRtcCtsClick() {
  rgRts->SetItemIndex(rtsHandshake);
  ckCts->setChecked(true);
}

void TCommFrm::sbHwDtrDsrClick() {
  rgDtr->SetItemIndex(dtrEnable);
  ckDsr->setChecked(true);
}

void TCommFrm::sbSwXonXoffClick() {
  ckXOut->setChecked(true);
  ckXIn->setChecked(true);
}

void TCommFrm::sbClearAllClick() {
  // Covers all six flow controls, so it undoes any mix of the other three shortcuts.
  for (QCheckBox *c : {ckCts, ckDsr, ckXOut, ckXIn}) c->setChecked(false);
  rgRts->SetItemIndex(rtsDisable);
  rgDtr->SetItemIndex(dtrDisable);
}
