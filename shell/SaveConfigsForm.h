#pragma once
// TfrmSaveConfigs: the modal "Save Configuration" dialog. It snapshots the
// whole settings tree into one of eight numbered settings files and names
// it, or deletes one. The names live in the settings store, which gets all
// eight back when the dialog closes.

#include <QDialog>
#include <array>
#include <string>

class QPushButton;
class QTableWidget;
class TRegistryCtrlV4;

class TfrmSaveConfigs : public QDialog {
  Q_OBJECT

public:
  TfrmSaveConfigs(QWidget *owner, TRegistryCtrlV4 *store);

  // The name of configuration n (1..8) as the dialog holds it.
  const std::string &ConfigName(int n) const { return names_[size_t(n)]; }
  // The row of the grid (0..7) the operator is on; row r is file r + 1.
  int CurrentConfig() const;
  void SetCurrentConfig(int n);

  void btnSaveClick();
  void btnDeleteClick();

  QTableWidget *grConfigs;
  QPushButton *btnSave, *btnDelete, *btnExit;

protected:
  void done(int result) override;

private:
  void FillGrid();
  void ShowRow(int n);
  void RowChanged();
  void UpdateDelete();

  TRegistryCtrlV4 *store_;
  std::array<std::string, 9> names_; // 1..8
};
