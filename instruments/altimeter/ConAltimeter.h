#pragma once
// TConAltimeter: the head node an altimeter window places. It decodes no
// head data of its own: the window hands the altimeter's lines to its
// processor. The node keeps the display unit (with its change event), the
// head entry's settings, and the three altimeter popups (setup, offsets,
// diagnostics) with their remembered state.

#include "heads/node/ConHead.h"
#include "instruments/altimeter/AltimeterProcessor.h"

#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

class TConAltimeter;
class TfrmPopup;

using TAltimeterUnitsChangeEvent = std::function<void(TConAltimeter *Sender, TRangeUnits NewUnits)>;

class TConAltimeter : public TConHead {
  Q_OBJECT

public:
  enum TAltimeterPopup { apSetup = 0, apOffset = 1, apDiag = 2 };

  explicit TConAltimeter(QObject *owner = nullptr);
  ~TConAltimeter() override;

  // Switching on reads the head entry first; without it the node stays
  // unregistered.
  void SetActive(bool value) override;
  void SetUnits(TRangeUnits units);
  TRangeUnits Units() const { return units_; }
  TAltimeterProcessor &Processor() { return *processor_; }
  const std::string &AltimeterName() const { return name_; }

  bool GetPopupVisible(TAltimeterPopup which) const;
  void SetPopupVisible(TAltimeterPopup which, bool value);
  void TogglePopup(TAltimeterPopup which) { SetPopupVisible(which, !GetPopupVisible(which)); }
  bool GetSetupFormVisible() const { return GetPopupVisible(apSetup); }
  void SetSetupFormVisible(bool v) { SetPopupVisible(apSetup, v); }
  void ToggleSetupForm() { TogglePopup(apSetup); }
  bool GetOffsetFormVisible() const { return GetPopupVisible(apOffset); }
  void SetOffsetFormVisible(bool v) { SetPopupVisible(apOffset, v); }
  void ToggleOffsetForm() { TogglePopup(apOffset); }
  bool GetDiagFormVisible() const { return GetPopupVisible(apDiag); }
  void SetDiagFormVisible(bool v) { SetPopupVisible(apDiag, v); }
  void ToggleDiagForm() { TogglePopup(apDiag); }
  TfrmPopup *Popup(TAltimeterPopup which) const { return popups_[which].Form.data(); }
  bool PopupEnable(TAltimeterPopup which) const { return popups_[which].Enable; }
  QPoint PopupPosn(TAltimeterPopup which) const { return popups_[which].Posn; }

  void LoadPopupSettings(TRegistryCtrl *reg, const std::string &section);
  void RestorePopups(TRegistryCtrl *reg, const std::string &section);
  void SavePopupSettings(TRegistryCtrl *reg, const std::string &section);

  // The window that owns the node's popups.
  QPointer<QWidget> PopupOwner;
  TAltimeterUnitsChangeEvent OnAltimeterUnitsChange;

private:
  bool LoadNodeSettings();

  struct TPopupSlot {
    QPointer<TfrmPopup> Form;
    bool Enable = true;
    QPoint Posn;
  };
  std::unique_ptr<TAltimeterProcessor> processor_;
  std::string name_;
  TRangeUnits units_ = ruMetres;
  std::array<TPopupSlot, 3> popups_;
};
