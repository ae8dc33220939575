#pragma once
// The dialogs of the bathymetric (depth, conductivity and temperature)
// sensors: TfrmBathyV3CfgSetup ("V3 Bathy Setup", board type 2) and
// TfrmBathyV4CfgSetup ("V4 Bathy Setup", board type 4). Both hold the
// calibration of the Digiquartz pressure transducer and of the CT probe and
// write the values derived from it when they store; the V3 dialog saves and
// loads the coefficients as ".ZQB" files, the V4 dialog adds the settings of
// a sensor working on its own. Both print their picture.

#include "heads/controls/RecordBinder.h"
#include "heads/dialogs/BasicUserCfgSetupForm.h"

#include <array>

class QCheckBox;
class QComboBox;
class TFloatSpinEdit;

// Where a version's record keeps the calibration.
struct TBathyLayout {
  TFieldType DqType; // the Digiquartz coefficients' stored form
  uint16_t DqCoeffs; // U0, Y1, Y2, Y3, C1, C2, C3, D1, D2, T1 .. T5, one after the other
  uint16_t Clock;    // the counter clock, 10 MHz
  TFieldType ClockType;
  uint16_t CtSerial;
  uint16_t CtCoeffs; // TL, TH, CL, CH, K (doubles)
  uint16_t Derived;  // TH - TL, CH - CL, 5/4096 (doubles)
  uint16_t Zeros;    // the cleared bytes after them
  uint16_t ZeroCount;
};

class TBathyCfgSetup : public TBasicUserCfgSetupForm {
  Q_OBJECT

public:
  TBathyCfgSetup(QObject *owner, QWidget *parent, const TBathyLayout &layout);

  void LoadControls() override;
  void StoreControls() override;
  // Prints the dialog's picture.
  void Print();

  TFloatSpinEdit *seDqSerNo, *seCtSerNo;
  // U0, Y1, Y2, Y3, C1, C2, C3, D1, D2, T1 .. T5.
  std::array<TFloatSpinEdit *, 14> ceDq;
  // TL, TH, CL, CH, K.
  std::array<TFloatSpinEdit *, 5> ceCt;
  QPushButton *btnPrint;

protected:
  QWidget *Extra() const { return extra_; }
  TRecordBinder &Binder() { return binder_; }

private:
  TBathyLayout layout_;
  QWidget *extra_;
  TRecordBinder binder_;
};

class TfrmBathyV3CfgSetup : public TBathyCfgSetup {
  Q_OBJECT

public:
  static constexpr const char *kCoeffFilter = "Drosna Bathy Coeffs File (*.ZQB)|*.ZQB";

  explicit TfrmBathyV3CfgSetup(QObject *owner, QWidget *parent = nullptr);

  void LoadControls() override;
  // "Save Coeffs": the record's coefficients (as last stored, not pending
  // edits) to a file; "Load Coeffs": a file's last complete line into the
  // controls (the record takes them on OK). Both ask for the file.
  void SaveCoeffs();
  void LoadCoeffs();
  bool SaveCoeffsFile(const QString &fileName);
  bool LoadCoeffsFile(const QString &fileName);

  QPushButton *btnSaveCoeffs, *btnLoadCoeffs;

private:
  // The folder and name last chosen.
  QString folder_, fileName_;
};

class TfrmBathyV4CfgSetup : public TBathyCfgSetup {
  Q_OBJECT

public:
  static const QStringList kOutputFormats;

  explicit TfrmBathyV4CfgSetup(QObject *owner, QWidget *parent = nullptr);

  QCheckBox *cbStandAlone, *cbComputeSal, *cbComputeVos;
  TFloatSpinEdit *ceDQTempN, *ceDQPressN, *ceDensity, *ceAtmosPress, *ceAltOffset, *ceDQOffset, *seSlot;
  QComboBox *cbOutputFormat;
};
