#pragma once
// "Bin Files": the firmware folder and the firmware file registered for
// each kind of board ("System" values the head nodes look up when they
// program or check a head).

#include <QDialog>
#include <array>
#include <string>

class QLineEdit;
class QPushButton;
class TRegistryCtrl;

class TfrmSystemBinFiles : public QDialog {
  Q_OBJECT

public:
  TfrmSystemBinFiles(QWidget *owner, TRegistryCtrl *store);

  // The folder used when "BinFilePath" is empty: "BinFiles" beside the
  // program's data, with a trailing separator.
  static std::string DefaultFolder();

  void FormShow();
  void StoreSettings();
  // The folder browser of the path edit.
  void beBinFilePathBrowse();

  static constexpr int kFiles = 17;
  // The value name of each file edit, in the order of Files.
  static const std::array<const char *, kFiles> &ValueNames();

  QLineEdit *beBinFilePath;
  QPushButton *btnBrowse;
  // edBinBootHead .. edBinUserXPonder, in the order of ValueNames.
  std::array<QLineEdit *, kFiles> Files{};
  QPushButton *btnOK, *btnCancel;

protected:
  void showEvent(QShowEvent *event) override;

private:
  TRegistryCtrl *store_;
  std::string section_ = "System";
};
