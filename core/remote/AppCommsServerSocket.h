#pragma once
// The application command server: other programs on this computer (or on
// the hosts of its allow-list) drive the running application through it.
// They read and set global values, switch applications, move the main
// window, start and stop logging and replay, and close the program; the
// server also pushes changes to every connected client unasked.
//
// Every command and reply is one control frame of the socket framing
// holding one record (core/remote/AppCommandRecords.h). `TAppCommandProcessor`
// decodes a record and calls the matching event of the server; the
// program's data module assigns the events. Get commands reply to the
// asking client only, with the value code and what the Get event returns
// (0, the empty text or a zero record when it is not assigned); Set and
// action commands call their event and send nothing back.

#include "core/globals/GlobalRecords.h"
#include "core/remote/AppCommandRecords.h"
#include "core/remote/BasicServerSocket.h"

#include <QPointer>
#include <functional>
#include <string>
#include <string_view>

class TAppCommsServerSocket;

class TAppCommandProcessor {
public:
  using TCompletion = std::function<void(ByteSpan Record)>;
  TAppCommandProcessor(TAppCommsServerSocket *Server, TCompletion Done) : server_(Server), done_(std::move(Done)) {}

  // Handles one record from a client (nullptr: replies go nowhere). A
  // record shorter than 3 bytes or than its command's payload, or of a
  // code outside 1..112, calls no event and gets no reply; the completion
  // runs for every record.
  void DispatchCommand(TSocketPacketProcessor *Client, ByteSpan Record);
  bool Busy() const { return busy_; }
  // The client whose record is being handled (nullptr between records).
  TSocketPacketProcessor *Client() const { return client_; }
  // Sends a record to that client, when it is still connected.
  void Reply(const std::string &record);

private:
  void Dispatch(ByteSpan rec);

  TAppCommsServerSocket *server_;
  TCompletion done_;
  bool busy_ = false;
  TSocketPacketProcessor *client_ = nullptr;
  QPointer<QAbstractSocket> clientSocket_;
};

class TAppCommsServerSocket : public TBasicServerSocket {
  Q_OBJECT

public:
  static constexpr int kDefaultPort = 4001;

  explicit TAppCommsServerSocket(QObject *Owner = nullptr);
  ~TAppCommsServerSocket() override;

  // Sends a whole record to every connected client, in the order of the
  // connections (a connection without a processor is skipped).
  void Broadcast(std::string_view Record);
  // Sends a record to the client whose command is being handled; false
  // outside a command's handling.
  bool ReplyToSender(std::string_view Record);
  // The auxiliary record (code 70) to every client.
  void BroadcastAuxData(uint8_t Node, std::string_view Text) {
    Broadcast(AppCmdRecord(appcmd::AuxData, AppCmdAuxRecord(Node, Text)));
  }

  TAppCommandProcessor &Processor() { return processor_; }

  // --- Events (each may be empty) ---
  using TAction = std::function<void()>;
  using TTextAction = std::function<void(const std::string &Text)>;
  using TGetText = std::function<std::string()>;
  using TGetDouble = std::function<double()>;
  using TSetDouble = std::function<void(double Value)>;

  TAction Closedown, StopLog, ReplayOff;
  TTextAction StartLog, ReplayFile;
  TGetText OnGetApp, OnGetApps, OnGetClasses, OnGetCaption, OnGetIcon, OnGetUserMsg, OnGetLog, OnGetLogInfo,
      OnGetReplay, OnGetExeName, OnGetApplets;
  TTextAction OnSetApp, OnSetCaption, OnSetIcon, OnSetUserMsg, OnSetLogInfo, OnSetEventStr;
  std::function<std::string(int Index)> OnGetTextBox;
  std::function<void(int Index, const std::string &Text)> OnSetTextBox;
  std::function<void(bool On)> OnReplayPause, OnReplayCont;
  std::function<bool()> OnGetReplayPause, OnGetReplayCont;

  std::function<TAppCmdNodePos(uint8_t Node)> OnGetNodePos;
  std::function<void(const TAppCmdNodePos &)> OnSetNodePos;
  std::function<TAppCmdFormPos()> OnGetFormPos;
  std::function<void(const TAppCmdFormPos &)> OnSetFormPos;
  std::function<TAppCmdFormBorder()> OnGetFormBorder;
  std::function<void(const TAppCmdFormBorder &)> OnSetFormBorder;
  std::function<TAppCmdMenu()> OnGetMenu;
  std::function<void(const TAppCmdMenu &)> OnSetMenu;
  std::function<TAttData()> OnGetAttitude;
  std::function<void(const TAttData &)> OnSetAttitude;
  std::function<TCompassRec()> OnGetShipCompass, OnGetSubCompass;
  std::function<void(const TCompassRec &)> OnSetShipCompass, OnSetSubCompass;
  std::function<TKor100ID_Set()> OnGetNavUnits;
  std::function<void(const TKor100ID_Set &)> OnSetNavUnits;
  std::function<uint8_t()> OnGetINSMode;
  std::function<void(uint8_t)> OnSetINSMode;

  TGetDouble OnGetVOS, OnGetLattitude, OnGetDensity, OnGetManualBarometer, OnGetBarometerHeight,
      OnGetBarometerOffset, OnGetAltitude, OnGetBarometer, OnGetDQDepth, OnGetExtDepth, OnGetINSDepth;
  TSetDouble OnSetVOS, OnSetLattitude, OnSetDensity, OnSetManualBarometer, OnSetBarometerHeight,
      OnSetBarometerOffset, OnSetAltitude, OnSetBarometer, OnSetDQDepth, OnSetExtDepth, OnSetINSDepth,
      OnSetSystemClock;

  std::function<std::string(int Index)> OnAppletGetColours;
  std::function<int(int Index)> OnAppletGetColour;
  std::function<void(int Index, int Scheme)> OnAppletSetColour;
  std::function<void(int Index)> OnAppletDesignColour;

  // After every received record, whatever its code.
  std::function<void(QObject *Sender, ByteSpan Record)> OnCommand;

protected:
  void ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message) override;

private:
  TAppCommandProcessor processor_;
};
