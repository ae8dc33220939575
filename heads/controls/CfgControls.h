#pragma once
// Small builders of the configuration dialogs' controls: each makes a
// control with its object name (by which tests, placeholders and
// FindControlByName find it) and its caption or items.

#include <QGridLayout>
#include <QString>
#include <QStringList>

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TFloatSpinEdit;

namespace cfg {

QCheckBox *NewCheck(QWidget *parent, const char *name, const QString &caption);
// A drop-down list without free text.
QComboBox *NewList(QWidget *parent, const char *name, const QStringList &items = {});
// A number edit; decimals 0 makes it a whole-number edit.
TFloatSpinEdit *NewEdit(QWidget *parent, const char *name, int decimals = 10, const QString &hint = {});
// A read-only text in a sunken frame (what the forms call a panel).
QLabel *NewPanel(QWidget *parent, const char *name, const QString &text = {});
QGroupBox *NewGroup(QWidget *parent, const char *name, const QString &title);
QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption);

// What many dialogs show alike: "Board Rev" beside its panel; the "FPGA"
// group holding the base's "panFpgaInfo"; "Save Cfg" beside "Load Cfg"
// (names ending in suffix). Each a row or group to add to a layout.
QHBoxLayout *NewBoardRevRow(QWidget *parent, QLabel *&panel, const QString &suffix = {});
QGroupBox *NewFpgaGroup(QWidget *parent, const QString &suffix = {});
QHBoxLayout *NewFileButtons(QWidget *parent, QPushButton *&save, QPushButton *&load, const QString &suffix = {});

// Rows of caption, control and (optionally) unit in a grid layout.
class TRows {
public:
  explicit TRows(QWidget *box);
  explicit TRows(QGridLayout *grid) : grid_(grid) {}
  // Returns the caption's label (none for an empty caption).
  QLabel *Add(const QString &caption, QWidget *control, const QString &unit = {});
  // A control across the caption and control columns.
  void AddWide(QWidget *control);
  void Stretch() { grid_->setRowStretch(row_, 1); }
  QGridLayout *Grid() const { return grid_; }

private:
  QGridLayout *grid_;
  int row_ = 0;
};

} // namespace cfg
