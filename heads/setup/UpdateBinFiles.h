#pragma once
// "Update Files": the firmware, FPGA and configuration files of the update
// window's one operation, chosen from the firmware folder (".bin", ".mcs"
// and ".userbbcfg" files); "Program all" stores the choice.

#include <QDialog>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class TRegistryCtrl;

class TfrmUpdateBinFiles : public QDialog {
  Q_OBJECT

public:
  TfrmUpdateBinFiles(QWidget *owner, TRegistryCtrl *store);

  void FormShow();
  // Another folder: stored as "BinFilePath" and listed.
  void beBinFilePathChange(const std::string &folder);
  void ListFolderFiles();
  void btnProgramAllClick();

  const std::string &Folder() const { return folder_; }

  QLineEdit *beBinFilePath;
  QPushButton *btnBrowse;
  QComboBox *cmbBinFiles, *cmbFPGAFiles, *cmbUserBBConfig;
  QPushButton *btnProgramAll, *btnCancel;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void Browse();

  TRegistryCtrl *store_;
  std::string section_ = "System";
  std::string folder_;
};
