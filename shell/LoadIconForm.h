#pragma once
// TfrmLoadIcon: the modal "Set Icon" dialog that picks one icon of an icon
// file for a sidebar icon, or the sidebar's own (Default). The caller reads
// FileName and IconIndex after the OK result; an empty file name means the
// built-in icon.

#include <QDialog>
#include <QImage>
#include <string>

class QLabel;
class QPushButton;
class QSpinBox;

class TfrmLoadIcon : public QDialog {
  Q_OBJECT

public:
  explicit TfrmLoadIcon(QWidget *owner = nullptr);

  // The picture shown while no file is chosen; resets the dialog.
  void SetDefaultIcon(const QImage &icon);
  // Takes the file only when it exists.
  void SetFileName(const std::string &name);
  void SetIconIndex(int index);
  const std::string &FileName() const { return fileName_; }
  int IconIndex() const { return index_; }
  // What the image shows.
  const QImage &ShownIcon() const { return shown_; }

  void btnLoadClick();
  void btnDefaultClick() { Reset(); }

  QLabel *lblAvailable, *lblSelect, *imgIcon;
  // Why the chosen icon is not shown (hidden while it is).
  QLabel *lblRefused;
  QSpinBox *spnIndex;
  QPushButton *btnOk, *btnCancel, *btnLoad, *btnDefault;

private:
  void Reset();
  void Refresh();
  void Show(const QImage &icon, const std::string &why = {});
  void ShowChosen();
  void spnIndexChange(int value);

  QImage fallback_, shown_;
  std::string fileName_;
  int index_ = 0;
};
