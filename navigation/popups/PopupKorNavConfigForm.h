#pragma once
// TfrmPopupKorNavConfig: the "Chart Config" popup of the navigation window.
// It edits how the chart draws the ship, the tracked units, their trails
// and links, the PPI rings, the grid and the scale, how long the trails
// are, and the vehicle data display's options. Every change applies at
// once; "Ok" closes; "Cancel" puts back what was shown when it opened. The
// popup's data is the positioning node; its owner the window.

#include "core/widgets/Popup.h"
#include "positioning/charts/ChartTypes.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TbaKorNavForm;
class TChartDisplay;
class TConKorNav;

class TfrmPopupKorNavConfig : public TfrmPopup {
  Q_OBJECT

public:
  TfrmPopupKorNavConfig(QWidget *owner, QObject *data);
  ~TfrmPopupKorNavConfig() override;

  void LoadFromChart(TChartDisplay *chart);
  void SetUnitList(std::vector<std::string> units);
  void ShowVehicleOptions(bool heading, bool pitchRoll, bool depth, bool enabled, bool available);
  // A job applied while the pop-up is open: whether its vehicle allows the
  // vehicle group (the job's, not the operator's: "Cancel" keeps it).
  void SetVehicleAvailable(bool available);
  void ComboBoxUnitIDChange();
  void btnCancelClick();
  int SelectedSlot() const { return slot_; }
  // The colour dialog's answer (a Windows colour); unset: QColorDialog.
  std::function<bool(uint32_t &winColour)> ChooseColour;
  // Slot of a unit text: "R0" 0, "T3" 3, "B301" 301, "INS" 304.
  static int SlotOfUnitText(const std::string &text);
  // The window is going: the popup no longer tells it of typing.
  void WindowClosing() { window_ = nullptr; }

  QPushButton *pnlShipColor = nullptr, *pnlShipTrailColour = nullptr, *pnlShipLinkColour = nullptr;
  QComboBox *cmbShipMarkerShape = nullptr;
  QSpinBox *seShipPointSize = nullptr;
  QCheckBox *cbShipMarkerLink = nullptr;
  QLineEdit *Edit2 = nullptr;
  QCheckBox *CheckBoxShipOutline = nullptr;
  QComboBox *ComboBoxUnitID = nullptr;
  QPushButton *pnlSubColour = nullptr, *pnlSubTrailColour = nullptr, *pnlSubLinkColour = nullptr;
  QComboBox *cmbSubMarkerShape = nullptr;
  QSpinBox *seSubPointSize = nullptr;
  QCheckBox *cbSubMarkerLink = nullptr;
  QLineEdit *Edit1 = nullptr;
  QPushButton *pnlPPIColour = nullptr;
  QCheckBox *CheckBoxSonarPPIOn = nullptr;
  QPushButton *pnlPPIBackgroundColour = nullptr, *pnlChartGridColour = nullptr;
  QComboBox *cmbScalePosition = nullptr;
  QSpinBox *MaxNavPointsSpinEdit = nullptr;
  QCheckBox *ckInverseCursorNavigation = nullptr;
  QGroupBox *gbVDD = nullptr;
  QCheckBox *CheckBoxVehicleDisplay = nullptr, *CheckBoxVehicleHeading = nullptr, *CheckBoxVehiclePitchRoll = nullptr,
            *CheckBoxVehicleDepth = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

protected:
  // A click into a name edit tells the window that keys are text.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct TOpened {
    TColor32 ShipColour = 0, ShipTrail = 0, ShipLink = 0, SubLink = 0, PPI = 0, PPIBackground = 0, Grid = 0;
    std::map<int, std::pair<TColor32, TColor32>> UnitColours;
    std::map<int, uint8_t> UnitShapes;
    uint8_t ShipShape = 0;
    int SubSize = 0, ShipSize = 0, MaxPoints = 0, Scale = 0;
    bool ShipLinked = false, SubLinked = false, SonarPPI = false, Outline = false, Inverse = false;
    bool VHeading = false, VPitchRoll = false, VDepth = true, VShow = false, VEnabled = false;
  };
  void ColourClick(QPushButton *panel);
  void ShowPanel(QPushButton *panel, TColor32 colour);
  TColor32 PanelColour(const QPushButton *panel) const;
  void VehicleOptionClick(QCheckBox *box);
  void ShowUnitSlot();

  TbaKorNavForm *window_ = nullptr;
  TConKorNav *node_ = nullptr;
  TChartDisplay *chart_ = nullptr;
  int slot_ = -1;
  bool rovAdded_ = false, shipAdded_ = false;
  bool loading_ = false;
  TOpened opened_;
};
