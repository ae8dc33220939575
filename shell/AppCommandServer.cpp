#include "shell/AppCommandServer.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "core/remote/AppCommsServerSocket.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "shell/AppList.h"
#include "shell/DataMod.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTcpServer>
#include <QWidget>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const QString &text) { return ToCp1252(text); }

} // namespace

TAppCommandServer::TAppCommandServer(TDataMod &dataMod, QObject *owner)
    : dm_(dataMod), socket_(new TAppCommsServerSocket(owner)) {
  socket_->setObjectName(QStringLiteral("AppCommsServer"));
  WireHandlers();
}

TAppCommandServer::~TAppCommandServer() { delete socket_; }

bool TAppCommandServer::Open() {
  if (socket_->Active()) return true;
  TRegistryCtrl &reg = *dm_.AppReg();
  int port = reg.ReadInteger("System", "AppCommandPort", TAppCommsServerSocket::kDefaultPort);
  if (port < 0 || port > 65535) port = TAppCommsServerSocket::kDefaultPort;
  socket_->SetPort(port);
  socket_->SetAllowedHostNames(AllowedHostsSetting(reg, "AppCommandHosts"));
  openFailure_.clear();
  if (socket_->Open()) return true;
  openFailure_ = "port " + std::to_string(port) + ": " + socket_->ServerSocket()->errorString().toStdString();
  return false;
}

void TAppCommandServer::CloseAll() { socket_->CloseAll(); }
void TAppCommandServer::PushNone(uint8_t code) { socket_->Broadcast(AppCmdNone(code)); }
void TAppCommandServer::PushByte(uint8_t code, uint8_t value) { socket_->Broadcast(AppCmdByte(code, value)); }
void TAppCommandServer::PushDouble(uint8_t code, double value) { socket_->Broadcast(AppCmdDouble(code, value)); }
void TAppCommandServer::PushText(uint8_t code, const std::string &text) { socket_->Broadcast(AppCmdText(code, text)); }
void TAppCommandServer::PushRecord(uint8_t code, std::string_view record) {
  socket_->Broadcast(AppCmdRecord(code, record));
}
void TAppCommandServer::BroadcastAuxData(TNodes node, const std::string &text) {
  socket_->BroadcastAuxData(node, text);
}

bool TAppCommandServer::ResolveClientLogName(const std::string &folder, const std::string &name, std::string &path) {
  if (Trim(name).empty() || folder.empty()) return false;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  fs::path wanted = fs::path(name);
  if (wanted.is_relative()) wanted = base / wanted;
  // Links followed as far as the path exists, so that a link in the folder
  // cannot lead out of it either.
  const fs::path full = fs::weakly_canonical(wanted.lexically_normal(), ec);
  if (ec) return false;
  const fs::path rel = full.lexically_relative(base);
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return false;
  path = full.string();
  return true;
}

bool TAppCommandServer::ClientLogPath(uint8_t code, const std::string &name, std::string &path) {
  const std::string folder = dm_.Logger()->LogPath();
  if (ResolveClientLogName(folder, name, path)) return true;
  const std::string why = std::string(kRefused) + "\"" + name + "\" is not a file in the log folder \"" + folder + "\"";
  socket_->ReplyToSender(AppCmdText(code, why));
  dm_.Logger()->LogEvent("Application command from a client refused: " + why);
  return false;
}

void TAppCommandServer::WireHandlers() {
  TAppCommsServerSocket &s = *socket_;
  TDataMod &dm = dm_;
  auto globals = [&dm]() -> TConGlobals & { return *dm.ConGlobals1(); };
  auto window = [&dm]() { return dm.MainWindow(); };
  auto form = [&dm]() -> QWidget * { return dm.MainWindow() ? dm.MainWindow()->Form() : nullptr; };
  auto apps = [&dm]() -> TAppList * { return dm.MainWindow() ? dm.MainWindow()->Apps() : nullptr; };
  TLogger &logger = *dm.Logger();

  s.Closedown = [form] {
    if (QWidget *f = form()) f->close();
  };

  // Global values.
  s.OnGetVOS = [globals] { return globals().VOS(); };
  s.OnSetVOS = [globals](double v) { globals().SetVOS(v); };
  s.OnGetLattitude = [globals] { return globals().Latitude(); };
  s.OnSetLattitude = [globals](double v) { globals().SetLatitude(v); };
  s.OnGetDensity = [globals] { return globals().Density(); };
  s.OnSetDensity = [globals](double v) { globals().SetDensity(v); };
  s.OnGetManualBarometer = [globals] { return globals().ManualBarometer(); };
  s.OnSetManualBarometer = [globals](double v) { globals().SetManualBarometer(v); };
  s.OnGetBarometerHeight = [globals] { return globals().BaroHeight(); };
  s.OnSetBarometerHeight = [globals](double v) { globals().SetBaroHeight(v); };
  s.OnGetBarometerOffset = [globals] { return globals().BaroOffset(); };
  s.OnSetBarometerOffset = [globals](double v) { globals().SetBaroOffset(v); };
  s.OnGetAltitude = [globals] { return globals().Altitude(); };
  s.OnSetAltitude = [globals](double v) { globals().SetAltitude(v); };
  s.OnGetBarometer = [globals] { return globals().MeasuredBarometer(); };
  s.OnSetBarometer = [globals](double v) { globals().SetBarometer(v); };
  s.OnGetDQDepth = [globals] { return globals().DQDepth(); };
  s.OnSetDQDepth = [globals](double v) { globals().SetDQDepth(v); };
  s.OnGetExtDepth = [globals] { return globals().ExtDepth(); };
  s.OnSetExtDepth = [globals](double v) { globals().SetExtDepth(v); };
  s.OnGetINSDepth = [globals] { return globals().INSDepth(); };
  s.OnSetINSDepth = [globals](double v) { globals().SetINSDepth(v); };
  s.OnGetINSMode = [globals] { return uint8_t(globals().INSMode()); };
  s.OnSetINSMode = [globals](uint8_t v) { globals().SetINSMode(v ? umRel : umAbs); };
  s.OnGetAttitude = [globals] { return globals().Attitude(); };
  s.OnSetAttitude = [globals](const TAttData &v) { globals().SetAttitude(v); };
  s.OnGetShipCompass = [globals] { return globals().ShipCompass(); };
  s.OnSetShipCompass = [globals](const TCompassRec &v) { globals().SetShipCompass(v); };
  s.OnGetSubCompass = [globals] { return globals().SubCompass(); };
  s.OnSetSubCompass = [globals](const TCompassRec &v) { globals().SetSubCompass(v); };
  s.OnGetTextBox = [globals](int index) { return globals().GetTextBox(index); };
  s.OnSetTextBox = [globals](int index, const std::string &text) { globals().SetTextBox(index, text); };
  s.OnSetEventStr = [globals](const std::string &text) { globals().SetAuxEventString(text); };

  // Applications.
  s.OnGetApp = [&dm] { return dm.AppReg()->CurrentApp(); };
  s.OnSetApp = [&dm, &logger, window](const std::string &name) {
    if (logger.IsLogging() || logger.IsReplaying() || !window()) return;
    if (name == dm.AppReg()->CurrentApp()) return;
    window()->OpenApp(name);
  };
  s.OnGetApps = [&dm] {
    std::vector<std::string> names;
    dm.AppReg()->ListAllApps(names);
    return JoinCommaText(names);
  };
  s.OnGetClasses = [&dm] { return dm.MainConnection()->ClassList(); };
  s.OnGetExeName = [] { return Bytes(QCoreApplication::applicationFilePath()); };
  s.OnGetApplets = [apps] {
    std::vector<std::string> names;
    if (TAppList *list = apps()) list->AppletNames(names);
    return JoinCommaText(names);
  };

  // The main window.
  s.OnGetCaption = [form] { return form() ? Bytes(form()->windowTitle()) : std::string(); };
  s.OnSetCaption = [this, form](const std::string &text) {
    if (!form()) return;
    form()->setWindowTitle(FromCp1252(text));
    PushText(appcmd::Caption, Bytes(form()->windowTitle()));
  };
  s.OnGetIcon = [&dm] { return dm.AppReg()->IconFile(); };
  s.OnSetIcon = [this, &dm, form](const std::string &file) {
    dm.AppReg()->SetIconFile(file);
    const std::string stored = dm.AppReg()->IconFile();
    if (stored.empty()) return;
    if (form()) form()->setWindowIcon(QIcon(FromCp1252(stored)));
    PushText(appcmd::Icon, stored);
  };
  s.OnGetUserMsg = [window] { return window() ? Bytes(window()->UserMessage()) : std::string(); };
  s.OnSetUserMsg = [window](const std::string &text) {
    if (window()) window()->SetUserMessage(FromCp1252(text));
  };
  s.OnGetFormPos = [form] {
    TAppCmdFormPos pos;
    GetFormPos(form(), pos);
    return pos;
  };
  s.OnSetFormPos = [this, form](const TAppCmdFormPos &pos) {
    if (!form()) return;
    SetFormPos(form(), pos);
    TAppCmdFormPos back;
    GetFormPos(form(), back);
    PushRecord(appcmd::FormPos, back.Bytes());
  };
  s.OnGetFormBorder = [form] {
    TAppCmdFormBorder border;
    GetFormBorder(form(), border);
    return border;
  };
  s.OnSetFormBorder = [this, form](const TAppCmdFormBorder &border) {
    if (!form()) return;
    SetFormBorder(form(), border);
    TAppCmdFormBorder back;
    GetFormBorder(form(), back);
    PushRecord(appcmd::FormBorder, back.Bytes());
  };
  s.OnGetMenu = [window] {
    TAppCmdMenu menu;
    if (TDataModWindow *w = window()) {
      menu.Flags[1] = w->LoggingToolsShown();
      menu.Flags[2] = w->PrintingToolsShown();
      menu.Flags[3] = w->StatusBarShown();
    }
    return menu;
  };
  s.OnSetMenu = [window](const TAppCmdMenu &menu) {
    if (TDataModWindow *w = window()) w->ShowBars(menu.Flags[1] != 0, menu.Flags[2] != 0, menu.Flags[3] != 0);
  };

  // Application windows.
  s.OnGetNodePos = [apps](uint8_t node) {
    TAppCmdNodePos pos;
    pos.Node = node;
    if (TAppList *list = apps()) pos.X = std::max(0, list->GetNodePos(node));
    return pos;
  };
  s.OnSetNodePos = [apps](const TAppCmdNodePos &pos) {
    if (TAppList *list = apps()) list->SetNodePos(pos);
  };
  s.OnAppletGetColours = [apps](int index) {
    std::string text;
    if (TAppList *list = apps()) list->GetColourSchemeNames(index, text);
    return text;
  };
  s.OnAppletGetColour = [apps](int index) { return apps() ? apps()->GetColourSchemeIndex(index) : 0; };
  s.OnAppletSetColour = [apps](int index, int scheme) {
    if (TAppList *list = apps()) list->SelectColourScheme(index, scheme);
  };
  s.OnAppletDesignColour = [apps](int index) {
    if (TAppList *list = apps()) list->DesignColours(index);
  };

  // Logging and replay.
  s.OnGetLog = [&logger] { return logger.LogFileName(); };
  s.OnGetLogInfo = [&logger] { return logger.GetLogInfo(); };
  s.OnSetLogInfo = [this, &logger](const std::string &text) {
    logger.SetLogInfo(text);
    PushText(appcmd::LogInfo, logger.GetLogInfo());
  };
  s.StartLog = [this, &logger](const std::string &name) {
    if (logger.IsLogging() && !logger.IsReplaying()) return;
    std::string path;
    if (ClientLogPath(appcmd::StartLog, name, path)) logger.LogOn(path);
  };
  s.StopLog = [&logger] { logger.LogOff(); };
  s.ReplayFile = [this, &logger](const std::string &name) {
    std::string path;
    if (ClientLogPath(appcmd::ReplayFile, name, path)) logger.ReplayFile(path);
  };
  s.ReplayOff = [&logger] { logger.ReplayOff(); };
  s.OnGetReplay = [&logger] { return logger.ReplayFileName(); };
  s.OnReplayCont = [&logger](bool on) { logger.SetLoop(on); };
  s.OnReplayPause = [&logger](bool on) { logger.SetPause(on); };
  s.OnGetReplayCont = [&logger] { return logger.Loop(); };
  s.OnGetReplayPause = [&logger] { return logger.Paused(); };
  // Navigation units and the system clock have no handler here: Get
  // navigation units answers 32 zero bytes, the others do nothing.
}
