#pragma once
// The head-code chooser: picks the ".HdCode" file a newer head's code is
// read out into (save mode) or programmed from (open mode). The
// configuration dialogs show it modally and, after OK, hand the chosen file
// to the head node's read-out or sector programming.

// The file dialogs are the platform's (platform::ChooseFile).

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class TGetHeadCodeForm : public QDialog {
  Q_OBJECT

public:
  explicit TGetHeadCodeForm(QWidget *owner = nullptr);

  // Both file dialogs start in folder; the save dialog proposes
  // "V7Code.HdCode" there.
  void SetInitialFolder(const QString &folder);
  // Save mode picks a file to write (read-out); open mode a file to read
  // (programming).
  void SetSaveMode(bool save);
  bool SaveMode() const { return saveMode_; }
  // The chosen file, after the window closed with OK; empty until one is
  // chosen.
  const QString &FileName() const { return fileName_; }

  void btnHeadCodeFileClick();
  void BtnProceedClick();
  void BtnCancelClick();

  QPushButton *btnHeadCodeFile;
  QLineEdit *EditHeadCodeFile;
  QPushButton *BtnProceed;
  QPushButton *BtnCancel;

private:
  QString folder_;
  QString fileName_;
  bool saveMode_ = true;
};
