#pragma once
// TfrmTextBoxEdit: the modal "Edit Textboxes" dialog of the sidebar's eight
// text lines (25 characters each).

#include <QDialog>
#include <array>

class QLineEdit;
class QPushButton;
class TConGlobals;

class TfrmTextBoxEdit : public QDialog {
  Q_OBJECT

public:
  static constexpr int kMaxLength = 25;
  // Shows the global-state node's texts.
  explicit TfrmTextBoxEdit(TConGlobals &globals, QWidget *owner = nullptr);

  // Stores the eight texts in the node (after the OK result).
  void Apply();

  std::array<QLineEdit *, 8> edTextbox{};
  QPushButton *btnOk, *btnClearAll;

private:
  TConGlobals &globals_;
};
