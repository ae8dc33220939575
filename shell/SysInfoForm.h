#pragma once
// TfrmTLMDSysInfo: the modal "System Information" window. Its pages show
// what this computer reports about itself; every page change reads all of
// it again and, while the window is open, the memory figures follow the
// system on a timer ("LiveTimer").

#include "shell/SystemInfo.h"

#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include <vector>

class QFormLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class QTimer;

// Where the window's values come from (tests give fixed ones).
struct TSysInfoSources {
  std::function<TSystemInfo()> info = ReadSystemInfo;
  std::function<TMemoryInfo()> memory = ReadMemoryInfo;
};

class TfrmTLMDSysInfo : public QDialog {
  Q_OBJECT

public:
  static constexpr int kLiveMs = 500;
  explicit TfrmTLMDSysInfo(QWidget *owner = nullptr, TSysInfoSources sources = {});

  void FullRefresh();
  void LiveRefresh();
  // "12 / 34 kBytes"
  static QString MemoryText(const TMemoryFigures &m);
  // The value shown beside a caption ("Processors", "Screenwidth", ...).
  QString Value(const QString &caption) const;

  QTabWidget *pcPages;
  std::array<QProgressBar *, 3> pbMemory{}; // physical, virtual, page
  QTableWidget *grDisks;
  QListWidget *lbNetwork, *lbFonts, *lbPrinters, *lbEnvironment;
  QTableWidget *grVersions;
  QTimer *LiveTimer;

private:
  QLabel *AddValue(QFormLayout *form, const QString &caption);
  void SetValue(const QString &caption, const QString &text);
  static void FillList(QListWidget *list, const QStringList &items);

  TSysInfoSources sources_;
  std::map<QString, QLabel *> values_;
  QFormLayout *locale_;
  std::vector<QString> localeNames_;
};
