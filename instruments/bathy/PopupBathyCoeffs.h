#pragma once
// The bathy node's read-only popups. "Digiquartz Coefficients" and "CT
// Probe Coefficents" show the calibration coefficients the head reported
// (a copy taken when the popup opens, refreshed by every later user
// configuration). "Bathy Diagnostics" shows each record as it arrives: the
// raw counts, the computed pressure, temperature and conductivity, and the
// values in use; its lamp blinks once a record.

#include "core/base/Bytes.h"
#include "core/widgets/Popup.h"
#include "instruments/bathy/ConBathy.h"

#include <QPointer>
#include <array>

class QLabel;
class TLED;

class TfrmPopupBathyCoeffsDQ : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupBathyCoeffsDQ(QWidget *owner, QObject *data);

  void UpdateCoeffsDQ(ByteSpan coeffs);
  void FormShow() { UpdateCoeffsDQ(coeffs_); }

  QLabel *panDQSer, *panDQY1, *panDQY2, *panDQY3, *panDQD1, *panDQD2, *panDQC1, *panDQC2, *panDQC3, *panDQU0, *panDQT1,
      *panDQT2, *panDQT3, *panDQT4, *panDQT5;

protected:
  void Loaded() override;

private:
  std::array<uint8_t, bathy::kCoeffsLen> coeffs_{};
};

class TfrmPopupBathyCoeffsCT : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupBathyCoeffsCT(QWidget *owner, QObject *data);

  void UpdateCoeffsCT(ByteSpan coeffs);
  void FormShow() { UpdateCoeffsCT(coeffs_); }

  QLabel *panCTSer, *panCTTl, *panCTTh, *panCTK, *panCTCl, *panCTCh;

protected:
  void Loaded() override;

private:
  QPointer<TConBathy> node_;
  std::array<uint8_t, bathy::kCoeffsLen> coeffs_{};
};

class TfrmPopupBathyDiag : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kDigitalHeight = 265;

  TfrmPopupBathyDiag(QWidget *owner, QObject *data);

  // Every record (the node's copy, in the standard layout).
  void ShowRecord(ByteSpan rec, const TConBathy &node);
  // A digital record's own values.
  void ShowDigital(bool ctPresent, double vos, double depth, double salinity);

  TLED *ALed1;
  QLabel *panDQSN, *panDQ_FT, *panDQ_FP, *panDQ_NT, *panDQ_NP, *panDQ_CalcT, *panDQ_CalcP;
  QLabel *panCTSN, *panCT_Cond, *panCT_Temp, *panCT_Zero, *panCT_Full, *panCT_CalcC, *panCT_CalcT;
  QLabel *panTime, *panEcho, *panDensity, *panAtmosPress, *panIntTemp, *panAltOffset, *panDQOffset, *panLocVOS,
      *panSalinity, *panDepth;
  QLabel *labDepth;

private:
  QPointer<TConBathy> node_;
  bool digitalShown_ = false;
};
