#pragma once
// TSideBarFrm: the docked "Sidebar" window: three icons and eight text
// lines the operator chooses, up to eight rows of live values (position,
// course and speed, headings, pitch and roll, altitude, depth, turns, camera
// tilt, heave) that grey when their source falls silent, and what a head's
// junction-box auxiliary port reports (a compass with its attitude picture,
// a depth, or the raw messages nothing understood). Every setting lives in the global-state
// node, which saves it and tells the sidebar of changes.

#include "appform/BasicAppForm.h"

#include <QImage>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class TAttitudeDisplay;
class TAuxProcessor;
class TCompassProcessor;
class TConGlobals;
class TTimerClient;
class TTimerList;

// The modal dialogs the sidebar opens, answered by the operator (tests give
// their own answers): "Edit Textboxes" with its texts applied, and "Set
// Icon" for icon `icon` with its fallback, start file and index; each true
// when accepted.
struct TSideBarDialogs {
  std::function<bool(QWidget *parent, TConGlobals &globals)> editTextBoxes;
  std::function<bool(QWidget *parent, const QImage &fallback, std::string &file, int &index)> chooseIcon;
  // The operator's dialogs.
  static TSideBarDialogs Modal();
};

class TSideBarFrm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kMaxRows = 8;
  static constexpr int kRowHeight = 22;
  static constexpr int kFresh = 3; // ticks a value stays black
  // The quantities of the value rows, by number.
  enum TQuantity { qLatLon, qCogSog, qHdgShip, qHdgSub, qPitchRoll, qAltitude, qDepth, qTurns, qCamTilt, qHeave };
  static const QStringList &QuantityNames();
  static QColor StaleColour() { return QColor(128, 128, 128); }
  static QColor FreshColour() { return QColor(0, 0, 0); }

  // The J-Box processors decode the global node's auxiliary text (none:
  // the text is shown as unknown).
  TSideBarFrm(const TAppFormArgs &args, TConGlobals &globals, TTimerList *timers, TAuxProcessor *jboxAux = nullptr,
              TCompassProcessor *jboxCompass = nullptr, TSideBarDialogs dialogs = TSideBarDialogs::Modal());
  ~TSideBarFrm() override;

  int RowCount() const { return int(rowLists_.size()); }
  QComboBox *RowList(int row) const { return rowLists_[size_t(row)]; }
  QLabel *RowValue(int row) const { return rowValues_[size_t(row)]; }
  // The built-in icon i (0..2).
  static QImage BuiltInIcon(int i);
  const QImage &ShownIcon(int i) const { return shownIcons_[size_t(i)]; }

  // Handlers.
  void AddRowClick();
  void DeleteRowClick();
  void RowListChange(int row);
  void TextBoxDblClick();
  void ImageDblClick(int i);
  void btnAuxViewClick();
  void Tick();
  void LoadIcons();
  void LoadTextBoxes();
  void GPSValues();
  void ShipCompass();
  void VehicleCompass();
  void AuxDeviceData();
  void JBoxAuxData();
  void ExtDepth();
  void Altitude();

  // Shows text on every row of the quantity, fresh.
  void ShowValue(TQuantity q, const QString &text);

  std::array<QLabel *, 3> Image{};
  std::array<QLabel *, 8> panTextBox{};
  QWidget *panSerInput;
  QLabel *panAuxData;
  QWidget *panAuxViewUnknown;
  QPushButton *btnAuxView;
  QPlainTextEdit *memAuxData;
  QGroupBox *gbAuxCompass;
  QLabel *LabHeading, *LabPitch, *LabRoll;
  TAttitudeDisplay *AttitudeDisp;
  QToolBar *ToolBar;
  QAction *actAddRow, *actDeleteRow, *actGPSSetup, *actComSetup;
  TTimerClient *TimerClient;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Fresh(QLabel *panel, const QString &text);
  static void Grey(QLabel *panel);
  static int Countdown(const QLabel *panel);
  static void SetCountdown(QLabel *panel, int n);
  void CountDown(QLabel *panel);

  TConGlobals &globals_;
  TAuxProcessor *jboxAux_;
  TCompassProcessor *jboxCompass_;
  TSideBarDialogs dialogs_;
  std::vector<QWidget *> rowPanels_;
  std::vector<QComboBox *> rowLists_;
  std::vector<QLabel *> rowValues_;
  std::array<QImage, 3> shownIcons_;
};
