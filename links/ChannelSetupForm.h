#pragma once
// "Channel Setup": the table of device channels ("Comms" keys of the
// settings store) from which the link group builds its serial links. One
// grid row per channel with its COM port, enabled state, baud rate, status
// and port location; channels are added by kind, the last of a kind is
// deleted, a channel's settings open from its row, the ports of the sensor
// hub and the surface control unit are recognised among the USB serial
// devices, and the dialog does not close while two enabled channels share
// a port. Every row is written back to its key when the dialog closes.

#include "links/ComDeviceIO.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTableWidget;
class TRegistryCtrl;

struct TChanInfo {
  std::string Key; // "Comms\<name>", relative to the store's root
  uint8_t Kind = 0;
  int32_t Port = 1;
  uint8_t Baud = 12;
  int32_t BaudRate = 0;
  bool Enabled = false;
  uint8_t Status = 0;   // computed
  uint8_t Location = 0; // computed
};
using TChanInfoArray = std::vector<TChanInfo>;

class TChannelSetupForm : public QDialog {
  Q_OBJECT

public:
  // Channel kinds ("ComDevice").
  static constexpr uint8_t kQel = 1, kNavHubHs = 8, kNavBeacon = 13, kDirectResponder = 23;
  static constexpr int kKinds = 24;
  // Row statuses.
  enum TChanStatus : uint8_t { csUnknown, csOK, csAvailable, csNotAvailable, csConflict };

  // Names shown in the Device column and used for new key names.
  static const char *KindName(uint8_t kind);
  // Kinds with a COM port and a baud rate.
  static bool IsSerialKind(uint8_t kind);
  static const char *StatusText(uint8_t status);
  static const char *LocationName(uint8_t location);
  // The hub port code in a device path: after "brakka", else after "pxd";
  // empty when the path holds none.
  static std::string BrakkaPortCode(const std::string &path);
  static std::string PxdPortCode(const std::string &path);
  // "COM12" from "Usb Serial Port (COM12)"; the number behind "COM" (0 when
  // there is none).
  static std::string ComNameFromFriendlyName(const std::string &friendly);
  static int ComNumber(const std::string &comName);

  TChannelSetupForm(QWidget *owner, TRegistryCtrl *store);
  ~TChannelSetupForm() override;

  // The caller may withhold the "SBGAHRS Ship"/"SBGAHRS Sub" and the
  // "GenVehicle"/"GenVehCtrl" entries of the New menu;
  // OfferFromSettings reads the choice from the store's root values
  // "SBGAHRSChanMenu" (default "SBG") and "VehicleChanMenu" (default empty).
  void OfferEntries(bool sbg, bool vehicle);
  void OfferFromSettings();

  TChanInfoArray &LoadChannels();
  uint8_t FindLocation(int row);
  void SaveChannels(const TChanInfoArray &table);
  void SaveChannel(int row, const TChanInfoArray &table);
  int GetFirstChanUsing(int32_t port) const;
  const TChanInfoArray &Table() const { return table_; }
  int Counter(int kind) const { return counters_[size_t(kind)]; }

  // Handlers.
  void FormCreate();
  bool FormCloseQuery();
  void FormClose();
  void Refresh1Click();
  void Exit2Click() { close(); }
  void mnuNewClick();
  void mnuNewDeviceClick(int tag);
  void mnuDeleteClick();
  void tsgChansButtonClick(int row);
  void tsgChansCellEdit(int row, int column);
  void tsgChansSelectChanged();
  // A device arrived (0x8000) or was removed (0x8004): the present ports
  // are listed again and the statuses and hub ports looked at.
  void WMDeviceChange(uint32_t event);

  // Statuses and locations of every row, then the grid's two columns.
  void RefreshStatus();
  // The hub questions (each port asked about until the operator answers No
  // once).
  void CheckHubs();

  // The "Serial Device" column: the device a row's COM number opens, chosen
  // in TfrmSerialDeviceChooser and stored in the port table of the
  // settings ("System\SerialPorts", TComPortMap). SetSerialDevice gives
  // the row the number that has the device already, else its own number
  // when no other channel uses it, else a free one.
  static constexpr int kMaxPortNumber = 99;
  void ChooseSerialDevice(int row);
  void SetSerialDevice(int row, const std::string &path);
  QString SerialDeviceText(int32_t port) const;

  QTableWidget *tsgChans;
  QLabel *panProfileStatus;
  QMenuBar *menuBar;
  QMenu *mnuNew;
  QAction *mnuDelete, *mnuRefresh, *mnuExit;
  // The New entries by kind tag (23 is "Direct Responder").
  std::array<QAction *, kKinds> mnuNewDevice{};

protected:
  void done(int result) override;
  void showEvent(QShowEvent *event) override;

private:
  void ShowRow(int row);
  void FitToTable();
  int NumberForDevice(int row, const std::string &path) const;
  void UpdateStatuses();
  void FillPresentPorts();
  bool HasKeyResponder(const std::string &key) const;
  int FindHubPort(const char *code);
  bool EnabledRowOn(int32_t port) const;
  void CheckBrakkaHub();
  void CheckPxdHub();
  bool AskAutoEnable(const char *hub, int port);
  int FirstDisabledRow(uint8_t kind) const;
  void AutoEnableQel(int port);
  // Port, baud and Enabled of a row, shown with the statuses.
  void EnableRow(int row, int32_t port, uint8_t baud);
  void CheckHubHsPort();
  void AutoEnableHubHs(int port);
  int AddChannel(int tag);
  void WriteQelDefaults(const TChanInfo &row);
  void WriteSerialDefaults(TChanInfo &row);
  void EditQelSettings(int row);
  void EditSerialSettings(int row);
  int LastChannelOfKind(uint8_t kind) const;
  bool CanDelete(int row) const;
  int SelectedRow() const;

  TRegistryCtrl *store_;
  std::vector<std::string> keyNames_;
  std::vector<std::string> presentPorts_;
  TChanInfoArray table_;
  std::array<int, kKinds> counters_{};
  TComDeviceIO deviceIO_;
  bool offerSbg_ = true, offerVehicle_ = true;
  bool filling_ = false;
  bool asking_ = false;
  std::set<int> declinedPorts_;
};
