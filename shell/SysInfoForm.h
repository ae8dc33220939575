#pragma once
// TfrmTLMDSysInfo: the modal "System Information" window. Its pages show
// what this computer reports about itself; every page change reads all of
// it again and, while the window is open, the memory figures and the lock
// keys follow the system on a timer ("LiveTimer"). The "Keyboard" page
// reads the lock keys and the key repeat from the X server and sets the
// repeat there; the "Settings" page reads and sets the X server's screen
// saver and warning beep; without an X server each says so. The other
// desktop settings of other systems (window animation, font smoothing,
// snapping to the default button, wallpaper) have no counterpart the
// program could set on this one, and are left out.

#include "platform/DesktopSettings.h"
#include "platform/KeyboardState.h"
#include "shell/SystemInfo.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QSlider;
class QTabWidget;
class QTableWidget;
class QTimer;

// Where the window's values come from (tests give fixed ones).
struct TSysInfoSources {
  std::function<TSystemInfo()> info = ReadSystemInfo;
  std::function<TMemoryInfo()> memory = ReadMemoryInfo;
  std::function<platform::KeyboardState()> keyboard = platform::ReadKeyboardState;
  std::function<bool(int delayMs, int intervalMs)> setKeyRepeat = platform::SetKeyRepeat;
  std::function<platform::DesktopSettings()> desktop = platform::ReadDesktopSettings;
  std::function<bool(bool)> setScreensaver = platform::SetScreensaverEnabled;
  std::function<bool(bool)> setWarningBeep = platform::SetWarningBeep;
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
  // What a memory bar reads: the figures, or that there is none of it
  // (a computer without swap has no page memory).
  static QString MemoryBarText(int bar, const TMemoryFigures &m);
  // The lamp colours of the lock keys.
  static constexpr QRgb kKeyOn = 0xFF00FF00, kKeyOff = 0xFF000000;
  // The value shown beside a caption ("Processors", "Screenwidth", ...).
  QString Value(const QString &caption) const;

  QTabWidget *pcPages;
  std::array<QProgressBar *, 3> pbMemory{}; // physical, virtual, page
  // "Keyboard": the lamps of NumLock, CapsLock and ScrollLock, the repeat
  // bars, and the note shown when nothing can be read.
  std::array<QLabel *, 3> shKeyStates{};
  QSlider *tbKeyboardDelay, *tbKeyboardSpeed;
  QLabel *lblKeyboardNote;
  // "Settings": the screen saver and the warning beep, its delay, and the
  // note shown when nothing can be read.
  QCheckBox *cbScreensaver, *cbWarningBeep;
  QLabel *lblScreensaverDelay, *lblSettingsNote;
  QTableWidget *grDisks;
  QListWidget *lbNetwork, *lbFonts, *lbPrinters, *lbEnvironment;
  QTableWidget *grVersions;
  QTimer *LiveTimer;

private:
  QLabel *AddValue(QFormLayout *form, const QString &caption);
  void SetValue(const QString &caption, const QString &text);
  static void FillList(QListWidget *list, const QStringList &items);
  void ShowKeyStates(const platform::KeyboardState &k);
  void KeyRepeatChanged(const QSlider *moved);
  // The screen saver and warning beep as the server has them now.
  void ShowDesktopSettings();

  TSysInfoSources sources_;
  std::map<QString, QLabel *> values_;
  QFormLayout *locale_;
  std::vector<QString> localeNames_;
};
