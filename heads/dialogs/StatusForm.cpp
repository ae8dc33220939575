/*
 * Shows a responder head's charger, battery and power state as LEDs and two number panels. The
 * constructor builds the window and keeps a guarded pointer to the head; Refresh then copies the
 * head's latest status record into the controls. Showing the window also calls Refresh, so it does
 * not open with figures from before it was hidden.
 */
#include "heads/dialogs/StatusForm.h"

#include "core/widgets/LED.h"
#include "core/widgets/Panel.h"
#include "heads/node/ConHead.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Status byte of the status alive (record byte 9).
enum : uint8_t { bitPCBDetect = 1, bitReady = 2, bitCharging = 4, bitFault = 8, bitExtPower = 16 };

TLED *AddLED(QGridLayout *grid, QWidget *box, int row, const QString &label, const char *name) {
  auto *led = new TLED(box);
  led->setObjectName(name);
  led->setFixedSize(20, 20);
  led->SetLEDColour(LED_Green);
  grid->addWidget(led, row, 0);
  grid->addWidget(new QLabel(label, box), row, 1);
  return led;
}

TPanel *AddPanel(QGridLayout *grid, QWidget *box, int row, const QString &label, const char *name) {
  auto *pan = new TPanel(box);
  pan->setObjectName(name);
  pan->SetCaption("0");
  pan->setMinimumSize(64, 21);
  grid->addWidget(pan, row, 0);
  grid->addWidget(new QLabel(label, box), row, 1);
  return pan;
}

} // namespace

// Both casts give null when the owner is not of that type. An owner that is no widget is therefore
// not the window's parent, and Qt does not delete the window along with it.
TStatusForm::TStatusForm(QObject *owner)
    : QWidget(qobject_cast<QWidget *>(owner), Qt::Dialog), head_(qobject_cast<TConHead *>(owner)) {
  setWindowTitle("Status");
  auto *layout = new QVBoxLayout(this);

  gbChargerPCB = new QGroupBox("Charger PCB", this);
  auto *charger = new QGridLayout(gbChargerPCB);
  ledPCBDetect = AddLED(charger, gbChargerPCB, 0, "PCB Detected", "ledPCBDetect");
  ledPCBDetect->setToolTip("System Okay");
  layout->addWidget(gbChargerPCB);

  gbBattery = new QGroupBox("Battery", this);
  auto *battery = new QGridLayout(gbBattery);
  ledReady = AddLED(battery, gbBattery, 0, "Ready To Charge", "ledReady");
  ledCharging = AddLED(battery, gbBattery, 1, "Charging ", "ledCharging");
  ledFault = AddLED(battery, gbBattery, 2, "Fault", "ledFault");
  panVoltage = AddPanel(battery, gbBattery, 3, "Voltage (millivolts)", "panVoltage");
  layout->addWidget(gbBattery);

  gbPower = new QGroupBox("Power / ID Switch", this);
  auto *power = new QGridLayout(gbPower);
  ledExtPower = AddLED(power, gbPower, 0, "External Power Detected", "ledExtPower");
  panEncoder = AddPanel(power, gbPower, 1, "ID Encoder Switch Setting", "panEncoder");
  layout->addWidget(gbPower);

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  layout->addWidget(btnOK, 0, Qt::AlignHCenter);
  // Closing only hides the window, since no delete-on-close attribute is set here, so the same
  // object can be shown again.
  connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
}

void TStatusForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  Refresh();
}

void TStatusForm::Refresh() {
  // The guarded pointer turns null when the head is destroyed; a window that outlives its head
  // keeps its last figures.
  if (!head_) return;
  const auto &s = head_->StatusAlive;
  // Each bit drives one LED: a status of 19 (16 + 2 + 1) lights external power, ready and PCB
  // detected, and leaves charging and fault dark.
  const uint8_t status = s[9];
  ledPCBDetect->SetLit(status & bitPCBDetect);
  ledReady->SetLit(status & bitReady);
  ledCharging->SetLit(status & bitCharging);
  ledFault->SetLit(status & bitFault);
  ledExtPower->SetLit(status & bitExtPower);
  // Two bytes, low byte first and already in millivolts: E0 2E (hex) at offsets 5 and 6 is 0x2EE0
  // and shows as 12000.
  panVoltage->SetCaption(QString::number(GetLE<uint16_t>(ByteSpan(s), 5)));
  panEncoder->SetCaption(QString::number(s[10]));
}
