#pragma once
// TfrmLoggerSetup: the modal "Logger Setup (.V4Log)" dialog. It edits the
// logger's settings directly: the log folder, the largest log size,
// automatic logging and its naming, the hand controller's F7 start and
// local or UTC record stamps. It saves nothing itself: the logger saves its
// settings at its next log-on, replay or destruction. TLogger::ShowSetup
// opens it.
//
// TfrmShellBrowser: the "Browse for Folder" dialog of the log folder.

#include <QDialog>
#include <QPointer>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeView;
class TLogger;

class TfrmLoggerSetup : public QDialog {
  Q_OBJECT

public:
  static constexpr int kMaxSizeMB = 19000;

  TfrmLoggerSetup(TLogger *logger, QWidget *parent = nullptr);

  // Fills the controls from the logger; none of the handlers acts on it.
  void LoadControls();
  TLogger *Logger() const { return logger_; }
  bool Ready() const { return ready_; }

  QLabel *Label4, *Label24, *Label1, *Label3;
  QSpinBox *seMaxSize;
  QGroupBox *grpAutoLog;
  QLabel *Label6, *Label2;
  QLineEdit *edAutoLogBaseName;
  QRadioButton *radAutoLogBase, *radAutoLogDateTime;
  QCheckBox *chkAutoLogOn;
  QCheckBox *chkYerkF7On;
  QPushButton *btnBrowseLogPath;
  QLineEdit *edLogFilePath;
  QGroupBox *grpTimeFormat;
  QRadioButton *radLocalTime, *radUTCTime;

  void seMaxSizeChange(int value);
  void chkAutoLogOnClick();
  void btnBrowseLogPathClick();

private:
  QPointer<TLogger> logger_;
  bool ready_ = false;
};

class TfrmShellBrowser : public QDialog {
  Q_OBJECT

public:
  explicit TfrmShellBrowser(QWidget *parent = nullptr);

  // Selects a folder in the tree (and so the path).
  void SelectPath(const std::string &path);
  // The selected folder.
  const std::string &Path() const { return path_; }

  QTreeView *ShellTreeView1;
  QPushButton *btnOk, *btnCancel;

private:
  void ShellTreeView1Change();

  QFileSystemModel *model_;
  std::string path_;
};
