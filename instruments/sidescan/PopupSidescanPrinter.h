#pragma once
// The recorder output's two popups: "Sidescan Printer" switches printing on
// and off and chooses the recorder kind; "Alden Printer Setup" edits the
// print settings of an "Alden" recorder (each change at once).

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class TRadioGroup;
class TSidescanPrinter;

class TfrmPopupSidescanPrinter : public TfrmPopup {
  Q_OBJECT

public:
  // data: the printer output.
  TfrmPopupSidescanPrinter(QWidget *owner, QObject *data);

  // The output's state, shown without acting on it.
  void ShowEnabled(bool on);
  void chkEnabledClick();
  void rgKindClick();

  QCheckBox *chkEnabled;
  TRadioGroup *rgKind;
  QPushButton *btnAldenSetup, *btnClose;

private:
  QPointer<TSidescanPrinter> printer_;
};

class TfrmPopupSidescanAlden : public TfrmPopup {
  Q_OBJECT

public:
  // data: the printer output.
  TfrmPopupSidescanAlden(QWidget *owner, QObject *data);
  ~TfrmPopupSidescanAlden() override;

  QCheckBox *chkNegative;
  QComboBox *cbOutput;
  QSpinBox *seLineRepeat;
  QPushButton *btnClose;

protected:
  void Loaded() override;

private:
  void WriteSettings();

  bool loaded_ = false;
  QPointer<TSidescanPrinter> printer_;
};
