#pragma once
// TPopupSonarPlotterOverlaySetupForm: the overlay's "Compass Setup" popup.
// It edits the compass and attitude insets live (colours, opacity, corners)
// and the pitch, roll, heading and magnetic-to-true offsets; "Cancel" puts
// back what the overlay held when the popup opened. The offset edits reach
// the overlay only through OnOffsetChange, which the overlay sets.

#include "core/widgets/Popup.h"
#include "sonar/overlay/SonarPlotterOverlay.h"

#include <QPointer>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;
class TFloatSpinEdit;
class TPanel;

class TPopupSonarPlotterOverlaySetupForm : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr TColor32 kDefaultForeground = 0xFF006070u;
  static constexpr TColor32 kDefaultBackground = 0xFF000040u;

  // data: the overlay.
  TPopupSonarPlotterOverlaySetupForm(QWidget *owner, QObject *data);

  // (edit, its tag: 0 pitch, 1 roll, 2 heading, 3 true north).
  std::function<void(TFloatSpinEdit *edit, int tag)> OnOffsetChange;

  // The six corner layouts, in the list's order.
  static const char *PositionCaption(int index);
  // The picture of layout index (the list's item image).
  static QImage PositionImage(int index, int size);

  void ForegroundColourPanelClick();
  void BackgroundColourPanelClick();
  void DefaultButtonClick();
  void CancelButtonClick();

  QListWidget *PositionListBox;
  QLabel *OpacityLabel, *OpacityValueLabel;
  QScrollBar *OpacityScrollBar;
  TPanel *ForegroundColourPanel, *BackgroundColourPanel;
  QCheckBox *AutoPositioningCheckBox, *SwitchAttitudeCompassCheckBox;
  QGroupBox *GroupBoxPitchRollHeadingOffset;
  TFloatSpinEdit *SpinFloatEditPitchOffset, *SpinFloatEditRollOffset, *SpinFloatEditHeadingOffset,
      *SpinFloatEditTrueNorth;
  QPushButton *OkButton, *DefaultButton, *CancelButton;

protected:
  void Loaded() override;

private:
  struct TSaved {
    TColor32 Foreground = 0, Background = 0;
    uint8_t Opacity = 255;
    TZephAttSenPosition Position = CompAttTopRightBottomRight;
    bool AutoPositioning = true;
    double Heading = 0, Pitch = 0, Roll = 0, TrueNorth = 0;
  };
  void FormCreate();
  void ShowColour(TPanel *panel, TColor32 colour);
  bool ChooseColour(TPanel *panel, TColor32 &colour);

  QPointer<TSonarPlotterOverlay> overlay_;
  TSaved saved_;
};
