/*
 * Carries out application commands that arrive over a socket by connecting the socket server's
 * callbacks to the settings, global values, logger, main window and application windows. The
 * constructor wires the callbacks; Open then reads the settings, fixes the clients' log root and
 * starts listening. Get handlers return current state, and several set handlers read back what
 * took effect and push that to the clients. Log and folder names from clients pass the path checks
 * against the root before the logger gets them. A command turned down through Refuse is answered
 * to its sender and reported to the throttled event log.
 */
#include "shell/AppCommandServer.h"

#include "core/base/Text.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ConPeerBase.h"
#include "core/globals/ConGlobals.h"
#include "core/images/PictureFile.h"
#include "core/remote/AppCommsServerSocket.h"
#include "core/remote/EventLogThrottle.h"
#include "core/remote/SocketPacketProcessor.h"
#include "core/settings/RegistryCtrlV4.h"
#include "logging/Logger.h"
#include "platform/Paths.h"
#include "shell/AppList.h"
#include "shell/DataMod.h"
#include "shell/FormPlacer.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTcpServer>
#include <QWidget>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Window texts are QString while the command handlers pass byte strings in code page 1252;
// FromCp1252 does the opposite conversion in the set handlers.
std::string Bytes(const QString &text) { return ToCp1252(text); }

// A client's text as a refusal quotes it: in double quotes, a long one cut
// and followed by its length.
std::string Quoted(const std::string &text) {
  // A text of exactly 200 characters is quoted whole; one of 201 gives its first 200, then three
  // dots and "(201 characters)".
  if (text.size() <= TAppCommandServer::kQuotedMax) return "\"" + text + "\"";
  return "\"" + text.substr(0, TAppCommandServer::kQuotedMax) + "...\" (" + std::to_string(text.size()) +
         " characters)";
}

} // namespace

// The socket has to be created before the throttle and the placer, since both take it as their
// parent; the member order in the class ensures this. The data module must already have its logger
// here, because WireHandlers dereferences it.
TAppCommandServer::TAppCommandServer(TDataMod &dataMod, QObject *owner)
    : dm_(dataMod), socket_(new TAppCommsServerSocket(owner)), refusals_(new TEventLogThrottle(socket_)),
      placer_(new TFormPlacer(socket_)) {
  refusals_->setObjectName(QStringLiteral("AppCommandRefusals"));
  refusals_->SetFurtherHostsLine("Application commands from further hosts refused");
  // The logger is looked up for each line, and a line that comes while there is none is dropped.
  refusals_->OnLine = [this](const std::string &line) {
    if (TLogger *logger = dm_.Logger()) logger->LogEvent(line);
  };
  socket_->setObjectName(QStringLiteral("AppCommsServer"));
  // Refused and dropped clients reach the event log as the exchange
  // server's do, at most one line a host a minute with the count of the rest.
  socket_->SetEventLogName("Application command connection");
  socket_->OnEventLog = [this](const std::string &line) {
    if (TLogger *logger = dm_.Logger()) logger->LogEvent(line);
  };
  WireHandlers();
}

// Deleting the socket also deletes its children, the throttle and the placer, so neither may get a
// delete of its own.
TAppCommandServer::~TAppCommandServer() { delete socket_; }

// Returns true at once while the server is active, without reading the settings again: a changed
// port, host list or log folder has no effect until an Open that finds the socket inactive.
bool TAppCommandServer::Open() {
  if (socket_->Active()) return true;
  TRegistryCtrl &reg = *dm_.AppReg();
  int port = reg.ReadInteger("System", "AppCommandPort", TAppCommsServerSocket::kDefaultPort);
  // A port outside 0 to 65535, such as 70000, falls back to the default instead of being cut to 16
  // bits.
  if (port < 0 || port > 65535) port = TAppCommsServerSocket::kDefaultPort;
  // The root of every log a client names. It is read here, from the
  // settings, and never from anything a client can set.
  std::string root = Trim(reg.ReadString("System", "AppCommandLogFolder", ""));
  if (root.empty()) root = (fs::path(platform::DataFolder()) / "Logs").string();
  std::error_code ec;
  fs::create_directories(root, ec);
  // The root is stored with its links resolved because PlaceIn compares paths by their parts.
  // weakly_canonical accepts a path whose end does not exist, and it sets ec anew, so a failed
  // create_directories does not by itself empty the root.
  logRoot_ = fs::weakly_canonical(fs::absolute(root, ec), ec).string();
  if (ec) logRoot_.clear(); // no root: every client log name is refused
  // Port, hosts and the limit per host are handed over before the socket opens, so that they hold
  // from the first connection on. A limit of zero or less falls back to the default.
  socket_->SetPort(port);
  socket_->SetAllowedHostNames(AllowedHostsSetting(reg, "AppCommandHosts"));
  const int perHost = reg.ReadInteger("System", "AppCommandMaxConnectionsPerHost",
                                      TAppCommsServerSocket::kDefaultMaxConnectionsPerHost);
  socket_->SetMaxConnectionsPerHost(perHost > 0 ? perHost : TAppCommsServerSocket::kDefaultMaxConnectionsPerHost);
  // Cleared before the attempt, so that after a success OpenFailure does not return the reason of
  // an earlier failure. A failure reads like "port 4001: " followed by the socket's own error
  // text.
  openFailure_.clear();
  if (socket_->Open()) return true;
  openFailure_ = "port " + std::to_string(port) + ": " + socket_->ServerSocket()->errorString().toStdString();
  return false;
}

// The connections are closed before the flush, so that refusals still reported during the closing
// are covered by it.
void TAppCommandServer::CloseAll() {
  socket_->CloseAll();
  refusals_->Flush();
}
// The push methods each pack one kind of value under a command code and broadcast it, whereas
// Refuse answers only the client that sent the command.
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

namespace {

// `name` made absolute (relative names from `base`), lexically normal and
// with every link that exists resolved; false when that fails.
bool FullPath(const fs::path &base, const std::string &name, fs::path &full) {
  // An absolute name ignores the base altogether, and ".." parts can climb above it. This function
  // only computes where a name leads; whether that place is allowed is decided by PlaceIn, which
  // callers have to ask afterwards.
  std::error_code ec;
  fs::path wanted(name);
  if (wanted.is_relative()) wanted = base / wanted;
  // Links followed as far as the path exists, so that a link in the root
  // cannot lead out of it either.
  full = fs::weakly_canonical(wanted.lexically_normal(), ec);
  return !ec;
}

// Where `full` lies against the root: outside, the root itself, or inside.
enum class TPlace { Outside, Root, Inside };
// Compares whole path parts, not characters. Against the root /data/Logs, /data/Logs/a.log gives
// "a.log" and is inside, /data/Logs gives "." and is the root, and /data/Logs2 gives "../Logs2"
// and is outside, though its text starts like the root's. An empty result means that no relative
// path exists, for example between two drives. Both paths must already be canonical.
TPlace PlaceIn(const fs::path &root, const fs::path &full) {
  const fs::path rel = full.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return TPlace::Outside;
  if (rel == ".") return TPlace::Root;
  return TPlace::Inside;
}

// A blank root fails before it is made absolute. That is how an empty logRoot_ makes both resolve
// functions refuse every name.
bool CanonicalRoot(const std::string &root, fs::path &out) {
  if (Trim(root).empty()) return false;
  std::error_code ec;
  out = fs::weakly_canonical(fs::absolute(root, ec), ec);
  return !ec;
}

} // namespace

// The folder only sets where relative names start; the result is checked against the root. With
// the root /data/Logs and the folder /data/Logs/Day1, "run.log" becomes /data/Logs/Day1/run.log,
// "../run.log" becomes /data/Logs/run.log and is accepted, and "../../run.log" becomes
// /data/run.log and is refused. `path` is written only on success.
bool TAppCommandServer::ResolveClientLogName(const std::string &root, const std::string &folder,
                                             const std::string &name, std::string &path) {
  fs::path base;
  if (Trim(name).empty() || !CanonicalRoot(root, base)) return false;
  // Relative names follow the logger's folder while it lies inside the root.
  fs::path from = base;
  // A folder that is empty, cannot be resolved or lies outside the root is no error: relative
  // names then start at the root.
  if (fs::path f; !folder.empty() && FullPath(base, folder, f) && PlaceIn(base, f) != TPlace::Outside) from = f;
  fs::path full;
  // The root itself is refused here, as a log has to be a file below it.
  if (!FullPath(from, name, full) || PlaceIn(base, full) != TPlace::Inside) return false;
  path = full.string();
  return true;
}

// Since names start at the root and not at the logger's present folder, sending "Day1" twice gives
// the same folder both times and not Day1/Day1. The name "." chooses the root, while a blank name
// is refused.
bool TAppCommandServer::ResolveClientLogFolder(const std::string &root, const std::string &name, std::string &path) {
  fs::path base, full;
  if (Trim(name).empty() || !CanonicalRoot(root, base)) return false;
  if (!FullPath(base, name, full) || PlaceIn(base, full) == TPlace::Outside) return false;
  path = full.string();
  return true;
}

// Call it only while a client's command is being handled: both the reply and the host in the log
// line come from the client being served at that moment.
void TAppCommandServer::Refuse(uint8_t code, const std::string &why) {
  socket_->ReplyToSender(AppCmdText(code, std::string(kRefused) + why));
  LogRefusal("Application command " + std::to_string(code), why);
}

// Reports two texts: the full line with the detail, and `counted` without it. As the detail is
// left out of `counted`, refusals of one command from one host count as the same kind even when
// each names a different file. With no client being served, the host reads "this computer".
void TAppCommandServer::LogRefusal(const std::string &about, const std::string &detail) {
  const TSocketPacketProcessor *client = socket_->Processor().Client();
  const std::string host = client ? PeerAddressText(client->Socket()) : std::string("this computer");
  const std::string counted = about + " from " + host + " refused";
  refusals_->Report(host, counted + ": " + detail, counted);
}

// Reads the logger's folder at each command, so relative names follow a change of that folder. On
// failure the client has already been answered, and the caller only has to stop.
bool TAppCommandServer::ClientLogPath(uint8_t code, const std::string &name, std::string &path) {
  if (ResolveClientLogName(logRoot_, dm_.Logger()->LogPath(), name, path)) return true;
  Refuse(code, Quoted(name) + " is not a file in the clients' log folder \"" + logRoot_ + "\"");
  return false;
}

bool TAppCommandServer::ClientLogInfo(const std::string &text, std::string &accepted) {
  std::vector<std::string> f = SplitCommaText(text);
  // Short texts are filled up to five fields, so f[0] and f[1] exist whatever the client sends:
  // "Day1,run" becomes five fields, the last three empty. Fields beyond the fifth are kept.
  f.resize(std::max<size_t>(f.size(), 5));
  std::string folder;
  if (!ResolveClientLogFolder(logRoot_, f[0], folder)) {
    Refuse(appcmd::SetLogInfo, Quoted(f[0]) + " is not a folder in the clients' log folder \"" + logRoot_ + "\"");
    return false;
  }
  // The base name becomes part of file names in that folder: one plain name.
  const std::string &base = f[1];
  // The cast to uint8_t matters where char is signed: an accented letter of code page 1252 would
  // otherwise be negative and count as a control character. An empty base name passes.
  const bool plain = std::none_of(base.begin(), base.end(),
                                  [](char c) { return c == '/' || c == '\\' || uint8_t(c) < 32 || uint8_t(c) == 127; });
  if (!plain) {
    Refuse(appcmd::SetLogInfo, Quoted(base) + " is not a plain file name");
    return false;
  }
  // The logger gets the resolved absolute folder in place of the client's wording, so what it uses
  // is the path that was checked. The other fields go on unchanged.
  f[0] = folder;
  accepted = JoinCommaText(f);
  return true;
}

// Connects each socket callback to its target, once, from the constructor. The small lambdas look
// up the main window and its parts at every call, as there may be none at that moment; handlers
// copy these lambdas because they run long after this function has returned. The logger is bound
// by reference instead, so the same logger object must last as long as the handlers can be called.
void TAppCommandServer::WireHandlers() {
  TAppCommsServerSocket &s = *socket_;
  TDataMod &dm = dm_;
  auto globals = [&dm]() -> TConGlobals & { return *dm.ConGlobals1(); };
  auto window = [&dm]() { return dm.MainWindow(); };
  auto form = [&dm]() -> QWidget * { return dm.MainWindow() ? dm.MainWindow()->Form() : nullptr; };
  auto apps = [&dm]() -> TAppList * { return dm.MainWindow() ? dm.MainWindow()->Apps() : nullptr; };
  TLogger &logger = *dm.Logger();

  s.Closedown = [form] {
    // close() sends the window a close event, which the window may still decline.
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
  // Zero selects umAbs and any other byte umRel.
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
  s.OnSetApp = [this, &dm, &logger, window](const std::string &name) {
    // Opening closes the open application first: a name that is no
    // application would leave the operator's window empty.
    TRegistryCtrlV4 &reg = *dm.AppReg();
    // A backslash separates levels in the settings, so a name containing one could reach a key
    // below an application instead of an application.
    if (Trim(name).empty() || name.find('\\') != std::string::npos || !reg.AppExists(name)) {
      Refuse(appcmd::App + 2, Quoted(name) + " is not an application");
      return;
    }
    // During logging or replay, or without a main window, the request is dropped without an
    // answer, unlike the refusal above.
    if (logger.IsLogging() || logger.IsReplaying() || !window()) return;
    // Asking for the application already open does nothing, which spares its windows a close and
    // reopen.
    if (name == reg.CurrentApp()) return;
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
    // The title is read back from the window, so the clients hear what it now holds and not the
    // text as sent.
    PushText(appcmd::Caption, Bytes(form()->windowTitle()));
  };
  s.OnGetIcon = [&dm] { return dm.AppReg()->IconFile(); };
  s.OnSetIcon = [this, &dm, form](const std::string &file) {
    // Read as every picture from outside is, within a budget of its own,
    // before it is stored: a file refused (or unreadable) is not stored, so
    // the window keeps its icon, Get Icon names the one it shows and the
    // start does not read the refused one again; the event log says why.
    std::string why;
    QIcon icon;
    // A name that is not an existing file skips the reading and goes on to the settings store,
    // whose answer below decides what follows.
    if (QFileInfo(FromCp1252(file)).isFile()) {
      icon = PictureFileIcon(FromCp1252(file), &why);
      if (icon.isNull()) {
        LogRefusal("Application command " + std::to_string(appcmd::Icon + 2),
                   "icon file " + Quoted(file) + " not read: " + why);
        return;
      }
    }
    dm.AppReg()->SetIconFile(file);
    // The store may keep another name than the one sent, so it is read back: an empty one ends the
    // command without a push, and any other is the name the clients are told.
    const std::string stored = dm.AppReg()->IconFile();
    if (stored.empty()) return;
    if (form()) {
      // The icon read above is reused when the store kept the name as sent; only a different name
      // is read again.
      if (stored != file) icon = PictureFileIcon(FromCp1252(stored), &why);
      if (!icon.isNull())
        form()->setWindowIcon(icon);
      else
        LogRefusal("Application command " + std::to_string(appcmd::Icon + 2),
                   "icon file " + Quoted(stored) + " not read: " + why);
    }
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
    // Pushed once the window system has placed the window: where it is,
    // not where it was asked to be.
    placer_->Place(form(), pos, [this](const TAppCmdFormPos &where) { PushRecord(appcmd::FormPos, where.Bytes()); });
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
    // Read back after setting, so that the push carries the border the window really has.
    GetFormBorder(form(), back);
    PushRecord(appcmd::FormBorder, back.Bytes());
  };
  s.OnGetMenu = [window] {
    TAppCmdMenu menu;
    if (TDataModWindow *w = window()) {
      // Flags 1, 2 and 3 stand for the logging tools, the printing tools and the status bar, in
      // the same order as in Set menu; flag 0 is not filled in here.
      menu.Flags[1] = w->LoggingToolsShown();
      menu.Flags[2] = w->PrintingToolsShown();
      menu.Flags[3] = w->StatusBarShown();
    }
    return menu;
  };
  s.OnSetMenu = [window](const TAppCmdMenu &menu) {
    // All three bars are set at once, so a client that wants to change one has to send the present
    // state of the other two with it.
    if (TDataModWindow *w = window()) w->ShowBars(menu.Flags[1] != 0, menu.Flags[2] != 0, menu.Flags[3] != 0);
  };

  // Application windows.
  s.OnGetNodePos = [apps](uint8_t node) {
    TAppCmdNodePos pos;
    pos.Node = node;
    // The node number is put into the record first, since GetNodeRecord receives nothing else to
    // find the window by. When it returns false, X takes the plain node position, with a negative
    // one such as -1 raised to 0.
    if (TAppList *list = apps(); list && !list->GetNodeRecord(pos)) pos.X = std::max(0, list->GetNodePos(node));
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
  // Answers 0 when no main window is there, which a client cannot tell from a scheme index of 0.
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
    std::string accepted;
    if (!ClientLogInfo(text, accepted)) return;
    logger.SetLogInfo(accepted);
    // Pushes the logger's own account of its settings after the change, not the text the client
    // sent.
    PushText(appcmd::LogInfo, logger.GetLogInfo());
  };
  s.StartLog = [this, &logger](const std::string &name) {
    // A start during plain logging is ignored without an answer, so the running log is not
    // interrupted; while a replay is running, the request goes on to the path check and LogOn.
    if (logger.IsLogging() && !logger.IsReplaying()) return;
    std::string path;
    if (ClientLogPath(appcmd::StartLog, name, path)) logger.LogOn(path);
  };
  s.StopLog = [&logger] { logger.LogOff(); };
  s.ReplayFile = [this, &logger](const std::string &name) {
    std::string path;
    // The logger sees only the resolved path; after a refusal it is not called, and a replay
    // already running is left alone.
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
