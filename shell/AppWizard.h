#pragma once
// TAppWizardFrm: the "Application Setup Wizard". It builds a new
// application from a choice of devices, their node numbers and a layout, or
// removes applications. Twelve pages, of which Next and Previous skip those
// of devices not chosen; the result (the "AppConfig" text, the window keys
// with their templates and heads, or the applications to remove) is carried
// out by the main window.

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// One window of a new application: the template it is copied from (below
// "Apps\Default\"), its key, its heads ("" not set) and the visible flags
// of a profiler's four heads (-1 not written).
struct TWizardWindow {
  std::string templateName;
  std::string key;
  std::array<std::string, 4> heads;
  std::array<int, 4> headVisible{-1, -1, -1, -1};
  bool operator==(const TWizardWindow &) const = default;
};

struct TAppWizardResult {
  bool adding = true;
  std::string name;                   // the new application's name, as the settings spell it
  std::string configText;             // its "AppConfig"
  std::vector<TWizardWindow> windows; // in the order they are made
  std::vector<std::string> remove;    // applications selected for removal
};

class TAppWizardFrm : public QDialog {
  Q_OBJECT

public:
  // Pages.
  enum {
    pgAddRemove,
    pgDevices,
    pgSonar,
    pgProfiler,
    pgSBProfiler,
    pgSidescan,
    pgBathy,
    pgTalmira,
    pgVehicle,
    pgVideo,
    pgLayout,
    pgSave,
    kPages
  };
  enum TProfilerKind { pkSingle, pkDual, pkQuad };

  explicit TAppWizardFrm(QWidget *parent = nullptr);

  void SetVehicleMode(bool on);
  // The applications offered for removal.
  void SetApplications(const std::vector<std::string> &apps);
  // How a name stands among the applications: free, taken by one that is
  // not listed (finishing with it lists that one again), or taken by a
  // listed one, which a new application may not replace. The name page
  // proposes a free name and refuses a listed one with the reason.
  enum TNameUse { nuFree, nuUnlisted, nuListed };
  void SetNameUse(std::function<TNameUse(const std::string &)> use) { nameUse_ = std::move(use); }
  // The window names joined by blanks, numbered (" 2", " 3", ...) until no
  // application has the name.
  std::string ProposedName() const;
  // Why Finish was refused (shown on the name page); empty when it was not.
  QString NameRefusal() const;
  // Why a name cannot be an application's in the settings (a backslash, a
  // control character, a character beyond Windows-1252); empty when it can.
  static QString AppNameFault(const QString &name);

  int Page() const { return page_; }
  bool Adding() const;
  // The buttons' handlers.
  void NextClick();
  void PreviousClick();
  void FinishClick();

  // The window count and names of the devices chosen, and the "AppConfig"
  // text they give.
  int WindowCount() const;
  std::vector<std::string> WindowNames() const;
  int LayoutCode() const;
  std::string ConfigText() const;
  TAppWizardResult Result() const;

  // --- Controls, in page order ---
  QRadioButton *rbAdd = nullptr, *rbRemove = nullptr;
  QCheckBox *cbSonar = nullptr, *cbProfiler = nullptr, *cbSBProfiler = nullptr, *cbVideo = nullptr,
            *cbSidescan = nullptr, *cbNav = nullptr, *cbTalmira = nullptr, *cbBathy = nullptr, *cbAltimeter = nullptr,
            *cbVehicle = nullptr, *cbSpectrum = nullptr, *cbDoppler = nullptr;
  QListWidget *lbRemove = nullptr;
  QSpinBox *seSonars = nullptr;
  std::array<QComboBox *, 8> cbSonarNode{};
  QRadioButton *rbSingle = nullptr, *rbDual = nullptr, *rbQuad = nullptr;
  QSpinBox *seDualProfilers = nullptr;
  std::array<QComboBox *, 2> cbProfilerNode{};
  QSpinBox *seSBProfilers = nullptr;
  std::array<QComboBox *, 4> cbSBProfilerNode{};
  QSpinBox *seSidescans = nullptr;
  std::array<QComboBox *, 4> cbSidescanNode{};
  QSpinBox *seBathys = nullptr;
  std::array<QComboBox *, 2> cbBathyNode{};
  QSpinBox *seTalmiras = nullptr;
  QCheckBox *cbVZKWData = nullptr, *cbTMSData = nullptr;
  QCheckBox *cbVZKWCamera = nullptr, *cbTMSCamera = nullptr;
  QListWidget *lbLayout = nullptr;
  QLineEdit *edName = nullptr;
  QLabel *lblNameRefused = nullptr;
  QPushButton *btnPrevious = nullptr, *btnNext = nullptr, *btnCancel = nullptr, *btnFinish = nullptr;

private:
  QWidget *AddPage(const QString &title);
  // A device page's title, count and node boxes, each with its label, on
  // a grid.
  QWidget *CountedPanel(QWidget *parent, const QString &title, const QString &device, const QString &plural,
                        QSpinBox *&count, int most, QComboBox **boxes, size_t n, const std::vector<int> &choices,
                        const std::vector<int> &defaults);
  void ShowPage(int page);
  bool DeviceTicked(int page) const;
  // Shows the node boxes of a device up to its count.
  void ShowNodeBoxes();
  void ProfilerKindChanged();
  TProfilerKind ProfilerKind() const;
  int ProfilerWindows() const;

  QStackedWidget *pages_ = nullptr;
  QWidget *devicesAdd_ = nullptr, *devicesRemove_ = nullptr;
  QWidget *sonarAdd_ = nullptr, *sureRemove_ = nullptr;
  QLabel *altimeterNote_ = nullptr;
  // The labels of the node boxes, shown and hidden with their boxes.
  std::vector<std::pair<QComboBox *, QLabel *>> nodeLabels_;
  QLabel *lblProfilerNode_[2] = {nullptr, nullptr};
  std::function<TNameUse(const std::string &)> nameUse_;
  int page_ = 0;
  bool vehicleMode_ = false;
};
