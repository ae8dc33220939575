#pragma once
// "Serial Device": the device a COM number of the channel setup opens,
// chosen from the machine's serial devices (their stable names, device
// files, descriptions and serial numbers) or typed as a path (a
// pseudo-terminal, a link of the operator's). A listed device is kept by
// its stable name, which follows the device from socket to socket.

#include "platform/SerialDevices.h"

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfrmSerialDeviceChooser : public QDialog {
  Q_OBJECT

public:
  // port: the COM number the device is for; current: the path it has now.
  TfrmSerialDeviceChooser(QWidget *owner, int port, const std::string &current);

  // The path to store: the chosen device's stable name (its device file
  // when it has none), or the typed path. Empty when nothing was chosen.
  std::string Path() const;
  // The machine's devices as listed, in the table's order.
  const std::vector<platform::SerialDevice> &Devices() const { return devices_; }
  // Lists the devices again (Refresh).
  void Refresh();
  // Selects the table row of a device (its path goes into the edit).
  void SelectDevice(int row);

  QTableWidget *tblDevices;
  QLineEdit *edPath;
  QLabel *lblNone;
  QPushButton *btnRefresh, *btnOK, *btnCancel;

private:
  std::vector<platform::SerialDevice> devices_;
};
