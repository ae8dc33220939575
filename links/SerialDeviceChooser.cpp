/*
 * Lets the operator pick a serial device from a table or type a path, with the path edit holding
 * the one result. Selecting a row copies the device's identity into the edit, and Path reads the
 * answer from there. Refresh fills devices_ and the table together, so a table row is also an
 * index into devices_. Signals are blocked wherever code selects a row, so that only the
 * operator's own selection runs the handler.
 */
#include "links/SerialDeviceChooser.h"

#include "core/widgets/ButtonRow.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The order must match the header labels in the constructor and the texts array in Refresh.
enum Column { colName, colFile, colDescription, colSerial, colCount };
} // namespace

TfrmSerialDeviceChooser::TfrmSerialDeviceChooser(QWidget *owner, int port, const std::string &current)
    : QDialog(owner) {
  setObjectName(QStringLiteral("frmSerialDeviceChooser"));
  setWindowTitle(QStringLiteral("Serial Device for COM%1").arg(port));
  auto *layout = new QVBoxLayout(this);
  auto *intro = new QLabel(QStringLiteral("Choose the device that COM%1 opens, or type its path:").arg(port), this);
  layout->addWidget(intro);

  tblDevices = new QTableWidget(0, colCount, this);
  tblDevices->setObjectName(QStringLiteral("tblDevices"));
  tblDevices->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Now at"),
                                         QStringLiteral("Description"), QStringLiteral("Serial number")});
  tblDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblDevices->setSelectionMode(QAbstractItemView::SingleSelection);
  tblDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblDevices->verticalHeader()->hide();
  tblDevices->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tblDevices->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(tblDevices, 1);
  lblNone = new QLabel(QStringLiteral("No serial device is plugged into this computer."), this);
  lblNone->setObjectName(QStringLiteral("lblNone"));
  layout->addWidget(lblNone);

  auto *pathRow = new QHBoxLayout;
  auto *pathLabel = new QLabel(QStringLiteral("Path:"), this);
  edPath = new QLineEdit(QString::fromStdString(current), this);
  edPath->setObjectName(QStringLiteral("edPath"));
  edPath->setPlaceholderText(QStringLiteral("/dev/serial/by-id/... or /dev/pts/3"));
  pathLabel->setBuddy(edPath);
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(edPath, 1);
  layout->addLayout(pathRow);

  btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnOK->setDefault(true);
  QHBoxLayout *buttons = ButtonRow({btnOK, btnCancel});
  buttons->insertWidget(0, btnRefresh);
  layout->addLayout(buttons);
  connect(btnRefresh, &QPushButton::clicked, this, &TfrmSerialDeviceChooser::Refresh);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tblDevices, &QTableWidget::itemSelectionChanged, this, [this] {
    // A selected row gives one item per column, so the first is enough; an empty selection leaves
    // the path as it is.
    const QList<QTableWidgetItem *> chosen = tblDevices->selectedItems();
    if (!chosen.isEmpty()) SelectDevice(chosen.front()->row());
  });
  connect(tblDevices, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    SelectDevice(row);
    accept();
  });
  // The path edit must exist and be filled before this call, because Refresh selects the row that
  // matches it.
  Refresh();
  resize(std::max(640, sizeHint().width()), 320);
}

void TfrmSerialDeviceChooser::Refresh() {
  devices_ = platform::ActiveSerialDevices().List();
  const QString path = edPath->text();
  // Without the block, selectRow would run the selection handler, which would replace a typed
  // device file with the identity.
  tblDevices->blockSignals(true);
  tblDevices->setRowCount(int(devices_.size()));
  for (int i = 0; i < int(devices_.size()); ++i) {
    const platform::SerialDevice &d = devices_[size_t(i)];
    // The manufacturer goes in front unless the description already contains it: "Acme" with "USB
    // Serial" reads "Acme USB Serial", while "Acme Adapter" stays as it is.
    const std::string description = d.manufacturer.empty() || d.description.find(d.manufacturer) != std::string::npos
                                        ? d.description
                                        : d.manufacturer + " " + d.description;
    const std::string texts[colCount] = {d.Identity(), d.location, description, d.serialNumber};
    for (int c = 0; c < colCount; ++c)
      tblDevices->setItem(i, c, new QTableWidgetItem(QString::fromStdString(texts[c])));
    // The device the number has now is the one selected.
    if (!path.isEmpty() && (path.toStdString() == d.Identity() || path.toStdString() == d.location))
      tblDevices->selectRow(i);
  }
  tblDevices->blockSignals(false);
  lblNone->setVisible(devices_.empty());
}

void TfrmSerialDeviceChooser::SelectDevice(int row) {
  // A row of -1 or one past the list is ignored, since rows index devices_ directly.
  if (row < 0 || row >= int(devices_.size())) return;
  // A call from the selection handler normally finds the row already current; for other callers
  // the block keeps the handler from calling back into here.
  if (tblDevices->currentRow() != row) {
    tblDevices->blockSignals(true);
    tblDevices->selectRow(row);
    tblDevices->blockSignals(false);
  }
  edPath->setText(QString::fromStdString(devices_[size_t(row)].Identity()));
}

std::string TfrmSerialDeviceChooser::Path() const {
  // Blanks around the path are cut off. The lookup uses the list of the last Refresh, so a path
  // that is not in it is returned as typed.
  const std::string typed = edPath->text().trimmed().toStdString();
  // A device file of a listed device is kept by the device's stable name.
  if (const platform::SerialDevice *d = platform::FindSerialDevice(devices_, typed)) return d->Identity();
  return typed;
}
