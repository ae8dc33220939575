#pragma once
// The program's application command server: the socket server
// (core/remote/AppCommsServerSocket.h) with the data module's handlers.
// Global values go to and come from the global-state node, logging and
// replay to the logger, the application to the settings store and the
// main window, the window's caption, icon, position, border, tool bars and
// user message to the main window, the applets' colour schemes and node
// positions to the open application windows.
//
// Port and allow-list are settings: "System\AppCommandPort" (4001) and
// "System\AppCommandHosts" (comma text; while it does not exist, the hosts
// the settings name under "Locations"). This computer may always connect.
// One host holds at most "System\AppCommandMaxConnectionsPerHost" (16)
// connections. Refused and dropped connections go to the event log.
//
// Clients name logs and log folders only inside the clients' log root, a
// folder no client can move: "System\AppCommandLogFolder", by default the
// folder "Logs" of the program's data folder (created when the server
// opens), read when the server opens. A log a client starts or replays is
// taken relative to the logger's log folder when that lies inside the root,
// else relative to the root; Set log info may choose a folder inside the
// root only, and its base name is a plain name. A name that leads out of
// the root is refused: the client hears why in a record of the command's
// own code whose text starts with "Refused: ", and the event log says so.
// Set App of a name that is no application is refused the same way, and
// the application stays open. Set window position pushes where the window
// is once the window system has placed it (shell/FormPlacer.h).
//
// A client that repeats a refused command cannot fill the event log: the
// first refusal of a kind from a host is written at once, with the client's
// text cut to kQuotedMax characters, the rest are counted, and one line a
// minute gives their number (core/remote/EventLogThrottle.h). A client's
// icon file that cannot be read is held the same way.

#include "shell/DataModSeams.h"

#include <string>

class TAppCommsServerSocket;
class TDataMod;
class TEventLogThrottle;
class TFormPlacer;

class TAppCommandServer : public TAppCommandServerPort {
public:
  static constexpr const char *kRefused = "Refused: ";
  // The most characters of a client's text that a refusal quotes.
  static constexpr size_t kQuotedMax = 200;

  TAppCommandServer(TDataMod &dataMod, QObject *owner);
  ~TAppCommandServer() override;

  bool Open() override;
  std::string OpenFailure() const override { return openFailure_; }
  void CloseAll() override;
  void PushNone(uint8_t code) override;
  void PushByte(uint8_t code, uint8_t value) override;
  void PushDouble(uint8_t code, double value) override;
  void PushText(uint8_t code, const std::string &text) override;
  void PushRecord(uint8_t code, std::string_view record) override;
  void BroadcastAuxData(TNodes node, const std::string &text) override;

  TAppCommsServerSocket *Socket() const { return socket_; }
  // The clients' log root as the server opened with it (absolute, links
  // resolved); empty before the first Open.
  const std::string &LogRoot() const { return logRoot_; }

  // The log file a client names: relative names are taken from `folder`
  // when it lies inside `root`, else from `root`; false when the name leads
  // out of the root, names the root itself, or is empty.
  static bool ResolveClientLogName(const std::string &root, const std::string &folder, const std::string &name,
                                   std::string &path);
  // A log folder a client names, relative names taken from the root: the
  // root itself or a folder inside it; false otherwise.
  static bool ResolveClientLogFolder(const std::string &root, const std::string &name, std::string &path);

private:
  void WireHandlers();
  // A log-file command of a client: the file inside the root, or the
  // refusal sent to the client.
  bool ClientLogPath(uint8_t code, const std::string &name, std::string &path);
  // Set log info from a client: the text with its folder resolved inside
  // the root, or the refusal sent to the client.
  bool ClientLogInfo(const std::string &text, std::string &accepted);
  void Refuse(uint8_t code, const std::string &why);
  // An event-log line about the client whose command is being handled,
  // held to one a minute for each `about` and host: "<about> from <host>
  // refused: <detail>", then the count of the rest.
  void LogRefusal(const std::string &about, const std::string &detail);

  TDataMod &dm_;
  TAppCommsServerSocket *socket_;
  TEventLogThrottle *refusals_; // a child of the socket
  TFormPlacer *placer_;         // a child of the socket
  std::string logRoot_;
  std::string openFailure_;
};
