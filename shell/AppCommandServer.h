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
//
// Log files named by a client are taken relative to the log folder and
// must stay inside it: a name that leads out of it is refused, and the
// client hears why in a record of the command's own code whose text starts
// with "Refused: ".

#include "shell/DataModSeams.h"

#include <string>

class TAppCommsServerSocket;
class TDataMod;

class TAppCommandServer : public TAppCommandServerPort {
public:
  static constexpr const char *kRefused = "Refused: ";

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

  // The log file a client names, inside the folder: relative names are
  // taken from the folder; false when the name leads out of it (or is
  // empty).
  static bool ResolveClientLogName(const std::string &folder, const std::string &name, std::string &path);

private:
  void WireHandlers();
  // A log-file command of a client: the file inside the log folder, or
  // the refusal sent to the client.
  bool ClientLogPath(uint8_t code, const std::string &name, std::string &path);

  TDataMod &dm_;
  TAppCommsServerSocket *socket_;
  std::string openFailure_;
};
