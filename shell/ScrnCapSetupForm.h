#pragma once
// TfrmScrnCapSetup: the modal "Screen Capture Setup" popup of the main
// window. It edits the AVI folder, how capture files are named (base name
// and number, or date and time), the maximum frame rate and the
// compression. The owner reads the values back when it closes, whatever
// button closed it.

#include <QDialog>
#include <array>
#include <string>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The five values the popup edits.
struct TScrnCapSettings {
  std::string Folder;
  std::string BaseName;
  bool UseBase = false; // numbered names
  int Rate = 15;        // maximum frames a second
  int CodecIdx = 0;     // 0 the default codec, 1 full frames
  bool operator==(const TScrnCapSettings &) const = default;
};

class TfrmScrnCapSetup : public QDialog {
  Q_OBJECT

public:
  // The rates of the list and of the Settings menu, in order.
  static constexpr std::array<int, 9> kRates = {1, 3, 5, 7, 10, 15, 20, 25, 30};
  // The list item of a rate (a rate not in the list shows 15), and the rate
  // of an item (15 beyond the list).
  static int RateIndex(int rate);
  static int RateOfIndex(int index);

  TfrmScrnCapSetup(QWidget *owner, const TScrnCapSettings &values);

  TScrnCapSettings Values() const;

  // The folder picker, starting at the folder in the edit when it exists,
  // else at the program's folder; OK takes its folder into the edit.
  void btnBrowseClick();

  QLineEdit *edFilePath;
  QPushButton *btnBrowse;
  QGroupBox *gbNaming;
  QRadioButton *rbBaseName, *rbDateTime;
  QLineEdit *edBaseName;
  QComboBox *cbRate, *cbCompression;
  QPushButton *btnOK;

private:
  int codecIdx_;
};
