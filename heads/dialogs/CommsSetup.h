#pragma once
// TfrmCommsSetup: the "Comms Setup" dialog of a head's comms block (record
// bytes 12-45): rates and character formats of the head's two asynchronous
// channels and of its ARCNET LAN, each with a low- and a high-speed
// setting. The block is 17 two-byte entries; the dialog edits the first
// byte of each and hands the second back as it came. The caller sets Block
// and HeadType, shows the dialog modally and reads Block back after OK.

#include "heads/controls/RecordBinder.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <initializer_list>

class QComboBox;
class QGroupBox;
class QPushButton;

// The comms dialogs' table of boxes in a group: columns "Lo Speed" and "Hi
// Speed", a row per setting; a row without a high-speed box leaves its cell
// empty.
struct TSpeedRow {
  const char *caption;
  QComboBox *lo;
  QComboBox *hi;
};
void LayOutSpeedRows(QGroupBox *group, std::initializer_list<TSpeedRow> rows);

class TfrmCommsSetup : public QDialog {
  Q_OBJECT

public:
  static constexpr const char *kArcnetRateMessage =
      "78,156,312kBaud are the only possible options with this device. Resetting to 156kBaud default...";

  explicit TfrmCommsSetup(QWidget *parent = nullptr);

  std::array<uint8_t, 34> Block{};
  uint8_t HeadType = 0;

  // The box of each entry, in block order.
  std::array<QComboBox *, 17> Boxes() const;

  QComboBox *cbLoLanBaud, *cbHiLanBaud, *cbLoSens, *cbHiSens, *cbETmo;
  QComboBox *cbLoBaud0, *cbHiBaud0, *cbLoParity0, *cbHiParity0, *cbLoData0, *cbHiData0;
  QComboBox *cbLoBaud1, *cbHiBaud1, *cbLoParity1, *cbHiParity1, *cbLoData1, *cbHiData1;
  QGroupBox *gbARCNET;
  QPushButton *btnOK, *btnCancel;

  // Stores the boxes into Block when the result is Accepted.
  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void cbHiLanBaudChange();

  TRecordBinder binder_;
};
