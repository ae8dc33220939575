#include "core/settings/RegistryCtrlV4.h"

#include "core/base/Text.h"
#include "core/base/WindowPlacement.h"
#include "core/images/PictureFile.h"
#include "core/settings/RegTransfer.h"
#include "platform/HostNames.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "platform/Trace.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>

namespace {

const char *const kVersion5Header = "Windows Registry Editor Version 5.00";

std::string AppSection(const std::string &app) { return "Apps\\" + app; }

bool Blank(const std::string &s) { return Trim(s).empty(); }

bool FileExists(const std::string &name) { return !name.empty() && QFileInfo(QString::fromStdString(name)).isFile(); }

// The leading byte of a value of a binary kind, or the default.
uint8_t ByteOf(const TReg &reg, const std::string &name, uint8_t def) {
  platform::RegValue v;
  if (!reg.GetValue(name, v) || v.data.empty()) return def;
  if (v.type == platform::regString || v.type == platform::regExpandString || v.type == platform::regDWord) return def;
  return uint8_t(v.data[0]);
}

// Whether the text is registry-editor text: "REGEDIT4" or the version 5
// header, 8-bit or after FF FE.
bool IsRegeditText(const QByteArray &bytes) {
  std::string head;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
    head =
        WideToAnsi(std::string_view(bytes.constData() + 2, size_t(std::min<qsizetype>(bytes.size() - 2, 200))), true);
  else
    head = bytes.left(100).toStdString();
  const size_t end = head.find_first_of("\r\n");
  const std::string first = head.substr(0, end);
  return first == "REGEDIT4" || first == kVersion5Header;
}

} // namespace

TRegistryCtrlV4::TRegistryCtrlV4(QObject *owner) : TRegistryCtrl(owner) {}

QString TRegistryCtrlV4::FromBytes(const std::string &s) { return FromCp1252(s); }

void TRegistryCtrlV4::SetCurrentAppText(const QString &name) { SetCurrentApp(StoredName(name)); }

QString TRegistryCtrlV4::NameText(const std::string &stored) { return FromCp1252(stored); }

std::string TRegistryCtrlV4::StoredName(const QString &text) {
  std::string stored = ToCp1252(text);
  return FromCp1252(stored) == text ? stored : std::string();
}

// ---------------------------------------------------------------------------
// Start and files

void TRegistryCtrlV4::Loaded() {
  if (!SettingsKeyExists()) RestoreDefaults();
  RegisterLocalLocation();
}

bool TRegistryCtrlV4::SettingsKeyExists() {
  auto reg = Registry();
  return reg->OpenKey(GetRootKey(), RegPath()) != 0;
}

void TRegistryCtrlV4::RegisterLocalLocation() {
  if (RegPath().empty() || !SettingsKeyExists()) return;
  WriteString("Locations", "LOCAL", platform::LocalIPAddress());
  registryLoaded_ = true;
}

std::string TRegistryCtrlV4::RegFileName(int n) const {
  std::string base = programName_;
  if (base.empty()) {
    base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    if (base.empty()) base = "drosna";
  }
  if (n >= 1 && n <= 8) base += std::to_string(n);
  return platform::DataFile(base + ".reg");
}

bool TRegistryCtrlV4::RegFileExists(int n) const { return (n >= 0 && n <= 8) && FileExists(RegFileName(n)); }

void TRegistryCtrlV4::RestoreDefaults() { RestoreFromRegFile(0); }

void TRegistryCtrlV4::RestoreFromRegFile(int n) {
  if (n < 0 || n > 8) return;
  const std::string file = RegFileName(n);
  if (!FileExists(file)) {
    QDir().mkpath(QString::fromStdString(platform::DataFolder()));
    ExtractResourceToFile(defaultsResource_, file);
  }
  if (n == 0 && !FileExists(file)) {
    // A data folder that cannot be written still gives the defaults.
    QTemporaryDir scratch;
    const std::string copy = scratch.path().toStdString() + "/defaults.reg";
    if (scratch.isValid() && ExtractResourceToFile(defaultsResource_, copy)) RegeditImportSilent(copy);
    return;
  }
  RegeditImportSilent(file);
}

std::vector<std::string> TRegistryCtrlV4::RestoreConfiguration(int n) {
  struct Text {
    const char *section, *name;
    bool held;
    std::string value;
  } texts[] = {{"\\", "Caption", false, {}}, {"Apps", "CurrentApp", false, {}}};
  for (Text &t : texts) {
    t.held = TextValueExists(t.section, t.name);
    if (t.held) t.value = ReadString(t.section, t.name, "");
  }
  RestoreFromRegFile(n);
  std::vector<std::string> notTaken;
  for (const Text &t : texts) {
    if (!ValueExists(t.section, t.name) || TextValueExists(t.section, t.name)) continue;
    if (t.held)
      WriteString(t.section, t.name, t.value);
    else
      DeleteValue(t.section, t.name);
    notTaken.push_back(t.name);
  }
  return notTaken;
}

void TRegistryCtrlV4::BackupToRegFile() {
  const std::string file = RegFileName(0);
  RegeditExportKey(file);
  ConvertUnicodeRegFile(file);
}

void TRegistryCtrlV4::BackupToNumberedRegFile(int n) {
  if (n < 1 || n > 8) return;
  const std::string file = RegFileName(n);
  RegeditExportKey(file);
  ConvertUnicodeRegFile(file);
}

std::string TRegistryCtrlV4::GetSavedConfigName(int n) const {
  return (n >= 1 && n <= 8) ? savedConfigNames_[size_t(n - 1)] : std::string();
}

void TRegistryCtrlV4::SetSavedConfigName(int n, const std::string &name) {
  if (n >= 1 && n <= 8) savedConfigNames_[size_t(n - 1)] = name;
}

void TRegistryCtrlV4::RegeditImportSilent(const std::string &fileName) {
  if (!FileExists(fileName)) return;
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly)) {
    platform::Trace("TRegistryCtrlV4: cannot read " + fileName);
    return;
  }
  const QByteArray bytes = f.readAll();
  if (!IsRegeditText(bytes)) {
    platform::Trace("TRegistryCtrlV4: not registry-editor text: " + fileName);
    return;
  }
  TRegMemStream stream;
  stream.Write(std::string_view(bytes.constData(), size_t(bytes.size())));
  stream.SetPosition(0);
  const TRegImportScope scope{GetRootKey(), RegPath()};
  const int rc = RegImportStream(&stream, &scope, nullptr, nullptr, false);
  if (rc != 0) platform::Trace("TRegistryCtrlV4: import of " + fileName + ": " + SysErrorMessage(rc));
}

void TRegistryCtrlV4::RegeditExportKey(const std::string &fileName) {
  TRegMemStream stream;
  RegStreamBegin(&stream, false);
  int rc = RegExportKeyToStream(&stream, GetRootKey(), RegPath());
  std::string why = rc ? SysErrorMessage(rc) : std::string();
  if (!rc) {
    stream.Write("\r\n");
    try {
      QDir().mkpath(QFileInfo(QString::fromStdString(fileName)).absolutePath());
      stream.SaveToFile(fileName);
    } catch (const std::exception &e) {
      why = e.what();
    }
  }
  if (!why.empty())
    platform::ShowMessage(QString::fromStdString("Cannot save the settings to \"" + fileName + "\": " + why), QString(),
                          platform::MsgKind::Error);
}

void TRegistryCtrlV4::ConvertUnicodeRegFile(const std::string &fileName) {
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = f.readAll();
  f.close();
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE) return;
  // Characters beyond Latin-1 become their Windows-1252 byte (not the low
  // byte of their code, which would turn a euro sign into another letter).
  const std::string text = WideToAnsi(std::string_view(bytes.constData() + 2, size_t(bytes.size() - 2)), false);
  const QString tmp = QString::fromStdString(fileName + "tmp");
  QFile out(tmp);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      out.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    out.remove();
    return;
  }
  out.close();
  QFile::remove(QString::fromStdString(fileName));
  QFile::rename(tmp, QString::fromStdString(fileName));
}

// ---------------------------------------------------------------------------
// Applications

std::string TRegistryCtrlV4::CurrentApp() { return ReadString("Apps", "CurrentApp", ""); }

void TRegistryCtrlV4::SetCurrentApp(const std::string &name) {
  if (!Blank(name) && AppExists(name)) WriteString("Apps", "CurrentApp", name);
  if (OnChangeApp) OnChangeApp(this);
}

bool TRegistryCtrlV4::AppExists(const std::string &name) { return KeyExists("Apps", name); }

bool TRegistryCtrlV4::CreateApp(const std::string &name) { return CreateKey("Apps", name); }

void TRegistryCtrlV4::CopyApp(const std::string &source, const std::string &dest) {
  // A blank name would name "Apps" itself.
  if (Blank(source) || Blank(dest)) return;
  CopyRegKeyTree(GetRootKey(), RegPath() + "\\Apps\\" + source, RegPath() + "\\Apps\\" + dest, Registry());
}

void TRegistryCtrlV4::DeleteApp(const std::string &name) {
  // A blank name would delete every application.
  if (Blank(name)) return;
  DeleteRegKeyTree(GetRootKey(), RegPath() + "\\Apps\\" + name, Registry());
}

uint8_t TRegistryCtrlV4::ReadAppAccess(const std::string &app) { return ReadByte(AppSection(app), "Access", 0); }

void TRegistryCtrlV4::WriteAppAccess(const std::string &app, uint8_t bits) {
  WriteByte(AppSection(app), "Access", bits);
}

uint8_t TRegistryCtrlV4::ReadAppClass(const std::string &app, const std::string &view) {
  return ReadByte(AppSection(app) + "\\" + view, "AppClass", 0);
}

void TRegistryCtrlV4::WriteHead(const char *valueName, const std::string &app, const std::string &view,
                                const std::string &head) {
  if (KeyExists("Heads", head)) WriteString(AppSection(app) + "\\" + view, valueName, head);
}

void TRegistryCtrlV4::WriteViewHead(const std::string &app, const std::string &view, const std::string &head) {
  WriteHead("Head", app, view, head);
}
void TRegistryCtrlV4::WriteViewHead1(const std::string &app, const std::string &view, const std::string &head) {
  WriteHead("Head1", app, view, head);
}
void TRegistryCtrlV4::WriteViewHead2(const std::string &app, const std::string &view, const std::string &head) {
  WriteHead("Head2", app, view, head);
}
void TRegistryCtrlV4::WriteViewHead3(const std::string &app, const std::string &view, const std::string &head) {
  WriteHead("Head3", app, view, head);
}

void TRegistryCtrlV4::ListApps(std::vector<std::string> &list, uint8_t mask) {
  list.clear();
  const bool service = ServiceFlag();
  ForEachSubKey(
      GetRootKey(), RegPath() + "\\Apps",
      [&](TReg &app, const std::string &name) {
        const uint8_t access = ByteOf(app, "Access", 0);
        if ((access & 4) && !service) return;
        if ((access & mask) == mask) list.push_back(name);
      },
      Registry());
}

void TRegistryCtrlV4::ListAppViews(const std::string &app, std::vector<std::string> &list) {
  list.clear();
  if (!Blank(app)) GetKeyNames(AppSection(app), list);
}

int TRegistryCtrlV4::CurrentAppViewCount() {
  std::vector<std::string> views;
  ListAppViews(CurrentApp(), views);
  return int(views.size());
}

void TRegistryCtrlV4::BuildAppMenu(QMenu *menu, uint8_t mask, const std::function<void(QAction *)> &onClick) {
  if (!menu) return;
  std::vector<std::string> apps;
  ListApps(apps, mask);
  auto *group = new QActionGroup(menu);
  group->setExclusive(true);
  auto add = [&](const QString &caption, const QString &hint, int tag, int image, bool radio) {
    QAction *a = menu->addAction(caption);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    a->setProperty("Tag", tag);
    a->setProperty("ImageIndex", image);
    a->setProperty("GroupIndex", 1);
    if (radio) {
      a->setCheckable(true);
      group->addAction(a);
    }
    if (onClick) QObject::connect(a, &QAction::triggered, menu, [a, onClick] { onClick(a); });
    return a;
  };
  // Read from the live tree by its absolute path, also while a log's
  // settings are replayed.
  if (ReadBool("\\SOFTWARE\\Brekkanso\\Drosna\\Apps\\", "ShowAppWizard", true))
    add("Application Wizard", "Launch the application wizard to create your own display layout", 20, 41, false);
  add("Setup", "Setup", 0, 40, true);
  QAction *sep = menu->addSeparator();
  sep->setProperty("Tag", 21);
  sep->setProperty("GroupIndex", 1);
  for (const auto &app : apps)
    if (app != "Setup") add(NameText(app), NameText(app), 0, 31, true);
}

// ---------------------------------------------------------------------------
// Main window

void TRegistryCtrlV4::SaveFormPlacement(QWidget *form, const std::string &app) {
  if (!form) return;
  const Qt::WindowStates s = form->windowState();
  const uint8_t state = (s & Qt::WindowMinimized) ? 1 : (s & Qt::WindowMaximized) ? 2 : 0;
  QRect r = form->normalGeometry();
  if (!r.isValid()) r = form->geometry();
  const std::string section = AppSection(app);
  WriteByte(section, "WindowState", state);
  WriteRect(section, "Position", TRect{r.left(), r.top(), r.width(), r.height()});
}

void TRegistryCtrlV4::LoadFormPlacement(QWidget *form, const std::string &app) {
  if (!form) return;
  const std::string section = AppSection(app);
  // An application that never stored its placement (the defaults file's,
  // or one in the settings of a replayed log) keeps the window where, as
  // large and in the state it is: a 100 x 100 window hides the picture.
  if (!ValueExists(section, "Position")) {
    ApplyCaptionAndIcon(form);
    return;
  }
  const uint8_t state = ReadByte(section, "WindowState", 0);
  // A maximized window that is to stay maximized is left as it is. Taken
  // out of the state and back within one turn (every application switch
  // and replay end passes here, from the first paint), it makes two round
  // trips to the window manager whose size notices race: the window then
  // paints at its normal size inside its maximized frame, the rest stale.
  if (state == 2 && form->isMaximized()) {
    ApplyCaptionAndIcon(form);
    return;
  }
  form->setWindowState(Qt::WindowNoState);
  const TRect p = ReadRect(section, "Position", TRect{0, 0, 100, 100}); // left, top, width, height
  QRect r(p.Left, p.Top, p.Right, p.Bottom);
  if (QGuiApplication::screens().size() == 1) {
    // On the one screen the window with its frame stays on the part that
    // windows may take: a placement kept to the screen's edges without the
    // frame put the title bar above the top of a small screen.
    r.setSize(r.size().expandedTo(QSize(20, 20)));
    r = FitFormOnScreen(form, r);
  } else if (QGuiApplication::primaryScreen()) {
    // Kept on the primary screen: cut to its size, then moved back by any
    // overhang on the right or at the bottom.
    KeepRectOnScreen(r);
  }
  form->setGeometry(r);
  if (state == 2) form->setWindowState(Qt::WindowMaximized);
  ApplyCaptionAndIcon(form);
}

void TRegistryCtrlV4::ApplyCaptionAndIcon(QWidget *form) {
  form->setWindowTitle(FromBytes(ReadString("\\", "Caption", ToCp1252(form->windowTitle()))));
  const std::string icon = ReadString("\\", "Icon", "");
  iconFile_ = icon.empty() ? std::string() : QFileInfo(FromBytes(icon)).absoluteFilePath().toStdString();
  if (!FileExists(iconFile_)) {
    iconFile_.clear();
    return;
  }
  // Read as every picture from outside is: a file refused (or unreadable)
  // leaves the window the icon it has. Read once while the file stays as it
  // was: every placement (the start, each application switch) passes here.
  const QFileInfo info(QString::fromStdString(iconFile_));
  if (iconFile_ != iconRead_ || info.size() != iconReadSize_ || info.lastModified() != iconReadTime_) {
    iconRead_ = iconFile_;
    iconReadSize_ = info.size();
    iconReadTime_ = info.lastModified();
    std::string why;
    icon_ = PictureFileIcon(QString::fromStdString(iconFile_), &why);
    if (icon_.isNull()) platform::Trace("TRegistryCtrlV4: icon file " + iconFile_ + " not read: " + why);
  }
  if (!icon_.isNull()) form->setWindowIcon(icon_);
}

void TRegistryCtrlV4::SetIconFile(const std::string &fileName) {
  if (!FileExists(fileName)) return;
  iconFile_ = fileName;
  WriteString("\\", "Icon", fileName);
}

void TRegistryCtrlV4::WriteLocation(const std::string &name, const std::string &value) {
  WriteString("Locations", name, value);
}
