#pragma once
// The application's settings store: a TRegistryCtrl that knows the layout of
// the settings tree (applications and their views, the current application,
// the main window's placement, caption and icon, this machine's address) and
// owns the settings files in the program's data folder: the defaults file
// "<program>.reg", rebuilt from the embedded resource "V4Registry" when
// missing and imported when the settings tree does not exist yet, and the
// saved configurations "<program>1.reg" .. "<program>8.reg".
//
// The files are registry-editor text (version 5, 8-bit), written and read in
// process. An import may write only below RegPath: a file naming any other
// key is refused there, so a saved configuration cannot reach other
// programs' settings.

#include "core/settings/RegistryCtrl.h"

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

class TRegistryCtrlV4 : public TRegistryCtrl {
  Q_OBJECT
  Q_PROPERTY(QString CurrentApp READ CurrentAppText WRITE SetCurrentAppText)

public:
  explicit TRegistryCtrlV4(QObject *owner = nullptr);

  TNotifyEvent OnChangeApp;

  // Start: when the settings tree is missing, restores the defaults; then
  // registers this machine's address. Called once the owner has set RegPath.
  void Loaded();
  bool SettingsKeyExists();
  void RegisterLocalLocation();
  bool RegistryLoaded() const { return registryLoaded_; }

  // Settings files: 0 is the defaults file, 1..8 the saved configurations.
  std::string RegFileName(int n) const;
  bool RegFileExists(int n) const;
  void RestoreDefaults();
  void RestoreFromRegFile(int n);
  // Loads a saved configuration as RestoreFromRegFile does, except for the
  // text values the program is named and placed by ("Caption" and
  // "CurrentApp"): one that the file gives another type would read as
  // absent, now and at every start, so it keeps what it held (removed when
  // that was not text either). Answers the names of the values not taken.
  std::vector<std::string> RestoreConfiguration(int n);
  void BackupToRegFile();
  void BackupToNumberedRegFile(int n);
  std::string GetSavedConfigName(int n) const;
  void SetSavedConfigName(int n, const std::string &name);
  // A file that begins with FF FE is rewritten as 8-bit text.
  static void ConvertUnicodeRegFile(const std::string &fileName);

  // The program's file name without extension, from which the settings
  // files are named (default: this program's).
  void SetProgramName(const std::string &name) { programName_ = name; }
  // The raw-data resource the defaults file is rebuilt from.
  void SetDefaultsResource(const std::string &name) { defaultsResource_ = name; }

  // Names of applications and of their windows are keys of the settings,
  // kept in the settings' code page (Windows-1252). Every place that shows
  // one (captions, menus, lists) takes it through NameText, and a name the
  // operator gives (typed, on the command line) is looked up as StoredName
  // makes it: empty when the text holds a character the code page has not,
  // which no name can hold.
  static QString NameText(const std::string &stored);
  static std::string StoredName(const QString &text);

  // Applications.
  std::string CurrentApp();
  // Stores the name only when the application exists; fires OnChangeApp
  // in every case.
  void SetCurrentApp(const std::string &name);
  bool AppExists(const std::string &name);
  bool CreateApp(const std::string &name);
  void CopyApp(const std::string &source, const std::string &dest);
  void DeleteApp(const std::string &name);
  uint8_t ReadAppAccess(const std::string &app);
  void WriteAppAccess(const std::string &app, uint8_t bits);
  uint8_t ReadAppClass(const std::string &app, const std::string &view);
  void WriteViewHead(const std::string &app, const std::string &view, const std::string &head);
  void WriteViewHead1(const std::string &app, const std::string &view, const std::string &head);
  void WriteViewHead2(const std::string &app, const std::string &view, const std::string &head);
  void WriteViewHead3(const std::string &app, const std::string &view, const std::string &head);
  // Applications whose "Access" holds every bit of the mask; those with bit
  // 2 (service only) unless the service flag is on.
  void ListApps(std::vector<std::string> &list, uint8_t mask);
  void ListAllApps(std::vector<std::string> &list) { ListApps(list, 1); }
  void ListAppViews(const std::string &app, std::vector<std::string> &list);
  int CurrentAppViewCount();
  // Adds the wizard and setup items and one radio item per application.
  // Every item carries the properties "Tag", "ImageIndex" and "GroupIndex".
  void BuildAppMenu(QMenu *menu, uint8_t mask, const std::function<void(QAction *)> &onClick);

  // The global-state node's service flag (start switch "S"); until that
  // node is wired in, the answer is false.
  void SetServiceFlagSource(std::function<bool()> source) { serviceFlag_ = std::move(source); }

  // Main window.
  void SaveFormPlacement(QWidget *form, const std::string &app);
  void LoadFormPlacement(QWidget *form, const std::string &app);
  void SetIconFile(const std::string &fileName);
  const std::string &IconFile() const { return iconFile_; }
  void WriteLocation(const std::string &name, const std::string &value);

private:
  // The stored caption and icon of the program on the main window.
  void ApplyCaptionAndIcon(QWidget *form);
  QString CurrentAppText() { return NameText(CurrentApp()); }
  void SetCurrentAppText(const QString &name);
  static QString FromBytes(const std::string &s);
  void WriteHead(const char *valueName, const std::string &app, const std::string &view, const std::string &head);
  // Imports the file below RegPath; nothing when it is missing or is not
  // registry-editor text.
  void RegeditImportSilent(const std::string &fileName);
  void RegeditExportKey(const std::string &fileName);
  bool ServiceFlag() const { return serviceFlag_ && serviceFlag_(); }

  std::string iconFile_;
  // The icon file last read, as it was then (its size and time), and what
  // it gave (null: refused): read once, not at every placement.
  std::string iconRead_;
  qint64 iconReadSize_ = -1;
  QDateTime iconReadTime_;
  QIcon icon_;
  bool registryLoaded_ = false;
  std::array<std::string, 8> savedConfigNames_;
  std::string programName_;
  std::string defaultsResource_ = "V4Registry";
  std::function<bool()> serviceFlag_;
};
