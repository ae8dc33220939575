#pragma once
// TfrmPopupSonarInstallation: the "Installation" popup of a sonar plot:
// where the sonar is and which way it points. The operator chooses the
// georeferencing source (a fixed position typed in, the ship's GPS, a USBL
// unit, or two reference markers of known position), the offsets from the
// GPS receiver or the USBL unit to the sonar, the heading source, and the
// snapshot folder, naming and chart options.
//
// Sources, heading, offsets, unit and snapshot options take effect at once.
// The fixed position, the eight reference positions and the entry format
// reach the plot when the popup goes (StoreAll, run by the destructor).
// Positions are typed as degrees with decimal minutes, or as degrees,
// minutes and seconds ("Change Settings" switches).

#include "core/globals/GlobalRecords.h"
#include "core/widgets/Popup.h"

#include <QPointer>
#include <QStringList>
#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TFloatEdit;
class TFloatSpinEdit;
class TRadioGroup;
class TSonPlot;

// One latitude and longitude as typed: whole degrees and minutes without
// sign, seconds with fraction, and the hemispheres (0 north, 1 south; 2
// east, 3 west).
struct TLatLongSplit {
  int32_t LatDeg = 0;
  int32_t LatMin = 0;
  double LatSec = 0;
  uint8_t NorthSouth = 0;
  int32_t LonDeg = 0;
  int32_t LonMin = 0;
  double LonSec = 0;
  uint8_t EastWest = 2;
  bool operator==(const TLatLongSplit &) const = default;
};

class TfrmPopupSonarInstallation : public TfrmPopup {
  Q_OBJECT

public:
  enum TGeoreference : int { grFixed = 0, grGPS = 1, grUSBL = 2, grMarkers = 3 };
  // Entry formats: degrees and decimal minutes, or degrees, minutes, seconds.
  enum TEntryFormat : uint8_t { efDegMin = 0, efDegMinSec = 1 };

  // data: the plot.
  TfrmPopupSonarInstallation(QWidget *owner, QObject *data);
  // Stores what is held until the popup goes, and leaves the global lists.
  ~TfrmPopupSonarInstallation() override;

  static void PositionToSplit(const TLLRec &position, TLatLongSplit &split);
  // The third value of the position is 0.
  static TLLRec SplitToPosition(const TLatLongSplit &split);
  // The unit a choice of the unit list names ("R0", "T3", "B20", "INS");
  // -1 for any other text.
  static int ChosenUnit(const QString &text);
  // The unit number of a list entry: "INS" (any entry holding an "I") is
  // 19, any other the number left without its letters; -1 when none.
  static int EntryUnit(const QString &text);
  // An offset in the display unit as the plot keeps it (centimetres), and
  // back (rounded to two decimals).
  static int32_t OffsetToCentimetres(double value, int unit);
  static double CentimetresToOffset(int32_t centimetres, int unit);

  // Refreshes every control from the plot and the global-state node.
  void ShowSettings();
  // The unit list (rebuilt from the units seen, the beacons or the option).
  void SetUnitIDList(QStringList list);
  // The plot recalculated its references: all eight and both rows again.
  void LoadReferences();

  const TLatLongSplit &FixedSplit() const { return fixed_; }
  const TLatLongSplit &Reference(int i) const { return refs_[size_t(i)]; }
  uint8_t FixedFormat() const { return fixedFormat_; }
  uint8_t ReferenceFormat() const { return refFormat_; }

  // A row of latitude and longitude edits: 1 degrees, 2 minutes, 3 seconds,
  // 4 decimal minutes.
  struct TLatLonRow {
    // Unsigned decimal boxes: the hemisphere lists carry the sign.
    std::array<TFloatEdit *, 4> Lat{}, Lon{};
    QComboBox *NorthSouth = nullptr, *EastWest = nullptr;
  };

  TRadioGroup *rgGeoreference, *rgHeading;
  QGroupBox *gbGPSOffset;
  QLabel *labX, *labY, *labcm1, *labcm2;
  TFloatSpinEdit *seXOffset, *seYOffset;
  QWidget *panLatLon, *panLatLon2, *panToggle, *panToggle2, *panUnitID;
  QLabel *labLatitude, *labLongitude, *labLatitude2, *labLongitude2;
  TLatLonRow Fixed, RowA, RowB;
  QToolButton *butToggle, *butToggle2;
  QPushButton *butFixedFromGPS, *butFixedFromUSBL;
  QComboBox *ComboBoxMarker1, *ComboBoxMarker2;
  QLabel *labUnitID;
  QComboBox *ComboBoxUnitID;
  QGroupBox *gbSnapshot;
  QCheckBox *cbAligned, *cbChartPlot, *cbChartOutline, *cbChartData;
  QLabel *labPath, *labBase;
  QLineEdit *edSnapshotFilePath, *edSnapshotBaseName;
  QPushButton *btnBrowsePath;
  QRadioButton *radAutoSnapBase, *radAutoSnapEN;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void BuildForm();
  void Layout();
  TLatLonRow MakeRow(QWidget *parent, const QString &suffix);
  void ShowSplit(const TLatLonRow &row, const TLatLongSplit &split, uint8_t format);
  void ReadSplit(const TLatLonRow &row, TLatLongSplit &split, uint8_t format, bool hemispheres);
  void ShowReference(int index, int row);
  void ReadReference(int index, int row);
  const TLatLonRow &Row(int row) const { return row == 1 ? RowA : RowB; }
  void SetFixedFormat(uint8_t format);
  void SetReferenceFormat(uint8_t format);
  void ShowRowFormat(const TLatLonRow &row, uint8_t format);

  void rgGeoreferenceClick();
  void rgHeadingClick();
  void ShowSourceState(int index);
  void UpdateOffsetLabels();
  void EnableFixedPosition(int index);
  void EnableOffsets(int index);
  void EnableUnitID(int index);
  void OffsetChange(TFloatSpinEdit *edit, bool x);
  void HandOffsets();
  void butFixedFromGPSClick();
  void butFixedFromUSBLClick();
  void ComboBoxMarkerChange(int list, bool first);
  void ApplyReferences();
  void btnBrowsePathClick();
  void ComboBoxUnitIDChange();
  void NavUnitsChanged();
  void BeaconsChanged();
  void SonarPositionChanged();
  void StoreAll();
  int PlotHeadingEntry() const;

  QPointer<TSonPlot> plot_;
  TLatLongSplit fixed_;
  std::array<TLatLongSplit, 8> refs_{};
  bool ready_ = false;
  uint8_t fixedFormat_ = efDegMin, refFormat_ = efDegMin;
  bool showingReference_ = false;
  bool refreshOnly_ = false;
  // Set while the controls show the plot's values: their handlers then do
  // not write them back.
  bool filling_ = false;
};
