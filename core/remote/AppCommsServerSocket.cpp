/*
 * Decodes the control frames of connected clients into calls on the server's events, and answers
 * Get codes with a record. ControlReceived passes a frame to DispatchCommand, which remembers the
 * sender while Dispatch finds the code and runs its event, then forgets the sender and runs the
 * completion. Codes that follow the regular value pattern are found through tables of member
 * pointers, the others in a switch. Replies and broadcasts both leave through the packet processor
 * looked up from a socket, so a connection that has lost its processor is skipped.
 */
#include "core/remote/AppCommsServerSocket.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Payload views of a record whose length has been checked.
double PayloadDouble(ByteSpan rec) { return GetLE<double>(rec, appcmd::kOffPayload); }
// The offset counts from the start of the payload: 4 reads record bytes 7 to 10.
int32_t PayloadInteger(ByteSpan rec, size_t at = 0) { return GetLE<int32_t>(rec, appcmd::kOffPayload + at); }
ByteSpan Payload(ByteSpan rec) { return rec.subspan(appcmd::kOffPayload); }
// A received text: the length - 4 bytes from offset 3 (the terminator is
// not needed).
std::string PayloadText(ByteSpan rec) {
  // The last byte is dropped without being looked at. A record of 8 bytes gives the 4 characters
  // at offsets 3 to 6; one of 4 bytes holds only the terminator and gives an empty text.
  return rec.size() <= 4 ? std::string() : std::string(AsText(rec.subspan(appcmd::kOffPayload, rec.size() - 4)));
}

// The getter and setter of each double value, by its value code.
struct DoubleValue {
  // The code of the value itself, which is also the code of the reply. For VOS (2), Get arrives as
  // 3 and Set as 4.
  uint8_t code;
  // Pointers to members rather than copies of the handlers: the table stays constant and shared,
  // and an event assigned later is still found when a command arrives.
  TAppCommsServerSocket::TGetDouble TAppCommsServerSocket::*get;
  TAppCommsServerSocket::TSetDouble TAppCommsServerSocket::*set;
};
using S = TAppCommsServerSocket;
constexpr DoubleValue kDoubles[] = {
    {appcmd::VOS, &S::OnGetVOS, &S::OnSetVOS},
    {appcmd::Latitude, &S::OnGetLattitude, &S::OnSetLattitude},
    {appcmd::Density, &S::OnGetDensity, &S::OnSetDensity},
    {appcmd::ManualBarometer, &S::OnGetManualBarometer, &S::OnSetManualBarometer},
    {appcmd::BaroHeight, &S::OnGetBarometerHeight, &S::OnSetBarometerHeight},
    {appcmd::BaroOffset, &S::OnGetBarometerOffset, &S::OnSetBarometerOffset},
    {appcmd::Altitude, &S::OnGetAltitude, &S::OnSetAltitude},
    {appcmd::Barometer, &S::OnGetBarometer, &S::OnSetBarometer},
    {appcmd::DQDepth, &S::OnGetDQDepth, &S::OnSetDQDepth},
    {appcmd::ExtDepth, &S::OnGetExtDepth, &S::OnSetExtDepth},
    {appcmd::INSDepth, &S::OnGetINSDepth, &S::OnSetINSDepth},
};

// The Get and Set events of each text value with both.
struct TextValue {
  uint8_t code;
  TAppCommsServerSocket::TGetText TAppCommsServerSocket::*get;
  TAppCommsServerSocket::TTextAction TAppCommsServerSocket::*set;
};
constexpr TextValue kTexts[] = {
    {appcmd::App, &S::OnGetApp, &S::OnSetApp},
    {appcmd::Caption, &S::OnGetCaption, &S::OnSetCaption},
    {appcmd::Icon, &S::OnGetIcon, &S::OnSetIcon},
    {appcmd::UserMsg, &S::OnGetUserMsg, &S::OnSetUserMsg},
};

// Get commands without payload that answer a text: Get code, reply code, event.
struct TextGet {
  uint8_t get, reply;
  TAppCommsServerSocket::TGetText TAppCommsServerSocket::*event;
};
constexpr TextGet kTextGets[] = {
    {appcmd::GetApps, appcmd::Apps, &S::OnGetApps},
    {appcmd::GetReplayFile, appcmd::ReplayFileName, &S::OnGetReplay},
    {appcmd::GetLogFile, appcmd::LogFile, &S::OnGetLog},
    {appcmd::GetLogInfo, appcmd::LogInfo, &S::OnGetLogInfo},
    {appcmd::GetClasses, appcmd::Classes, &S::OnGetClasses},
    {appcmd::GetExeName, appcmd::ExeName, &S::OnGetExeName},
    {appcmd::GetApplets, appcmd::Applets, &S::OnGetApplets},
};

// The fallback takes the event's own result type, so both branches agree. It is built before the
// event is tested, so it should be cheap and free of side effects.
template <class F, class... A> auto CallOr(const F &f, decltype(f(std::declval<A>()...)) def, A &&...args) {
  return f ? f(std::forward<A>(args)...) : def;
}

std::string CompassBytes(const TCompassRec &rec) {
  std::string out(TCompassRec::kSize, '\0');
  rec.Store(MutableByteSpan(reinterpret_cast<uint8_t *>(out.data()), out.size()));
  return out;
}

} // namespace

// The busy flag and the client are set only around Dispatch. They are cleared before the
// completion runs, so ReplyToSender called from an OnCommand handler returns false.
void TAppCommandProcessor::DispatchCommand(TSocketPacketProcessor *Client, ByteSpan Record) {
  busy_ = true;
  client_ = Client;
  QPointer<QAbstractSocket> socket = Client ? Client->Socket() : nullptr;
  // A handler may close connections, so the reply finds the client again
  // through its socket.
  clientSocket_ = socket;
  // Guards the unchecked read of the code and the payload view in Dispatch, which both need the 3
  // header bytes.
  if (Record.size() >= appcmd::kHdrLen) Dispatch(Record);
  busy_ = false;
  client_ = nullptr;
  clientSocket_ = nullptr;
  if (done_) done_(Record);
}

// The guarded pointer becomes null when the socket object is destroyed, and the lookup covers a
// socket that still exists but whose processor has been freed. In both cases the reply is dropped
// silently.
void TAppCommandProcessor::Reply(const std::string &record) {
  if (!clientSocket_) return;
  if (TSocketPacketProcessor *p = TSocketPacketProcessor::FromSocket(clientSocket_)) p->SendControl(AsBytes(record));
}

// Tries the tables first, then the switch, and stops at the first match. A new code must therefore
// not equal a table entry's code plus 1 or plus 2, or the switch would not see it.
void TAppCommandProcessor::Dispatch(ByteSpan rec) {
  using namespace appcmd;
  S &s = *server_;
  const uint8_t code = rec[kOffCode];
  const size_t payload = rec.size() - kHdrLen;
  // A minimum, not an exact size: extra payload bytes are ignored.
  auto needs = [&](size_t n) { return payload >= n; };

  for (const DoubleValue &v : kDoubles) {
    if (code == v.code + 1) return Reply(AppCmdDouble(v.code, CallOr(s.*v.get, 0.0)));
    if (code == v.code + 2) {
      // Too short a payload is ignored rather than read as a partial double.
      if (needs(8) && s.*v.set) (s.*v.set)(PayloadDouble(rec));
      return;
    }
  }
  for (const TextValue &v : kTexts) {
    if (code == v.code + 1) return Reply(AppCmdText(v.code, CallOr(s.*v.get, std::string())));
    if (code == v.code + 2) {
      // Unlike the doubles, a Set without payload still calls its event, with an empty text.
      if (s.*v.set) (s.*v.set)(PayloadText(rec));
      return;
    }
  }
  for (const TextGet &g : kTextGets)
    if (code == g.get) return Reply(AppCmdText(g.reply, CallOr(s.*g.event, std::string())));

  switch (code) {
  case Closedown:
    if (s.Closedown) s.Closedown();
    return;
  case NodePos + 1: {
    if (!needs(1)) return;
    const uint8_t node = rec[kOffPayload];
    TAppCmdNodePos pos;
    // Without an event the reply still names the node asked for, with the other fields 0. With an
    // event, the whole record is replaced, node included.
    pos.Node = node;
    if (s.OnGetNodePos) pos = s.OnGetNodePos(node);
    return Reply(AppCmdRecord(NodePos, pos.Bytes()));
  }
  case NodePos + 2: {
    TAppCmdNodePos pos;
    // Load comes first in the condition, so the event never receives a half-filled record.
    if (pos.Load(Payload(rec)) && s.OnSetNodePos) s.OnSetNodePos(pos);
    return;
  }
  case FormPos + 1:
    return Reply(AppCmdRecord(FormPos, CallOr(s.OnGetFormPos, TAppCmdFormPos{}).Bytes()));
  case FormPos + 2: {
    TAppCmdFormPos pos;
    if (pos.Load(Payload(rec)) && s.OnSetFormPos) s.OnSetFormPos(pos);
    return;
  }
  case ReplayFile:
    if (s.ReplayFile) s.ReplayFile(PayloadText(rec));
    return;
  case ReplayOff:
    if (s.ReplayOff) s.ReplayOff();
    return;
  case ReplayLoop:
    // Any byte other than 0 counts as on.
    if (needs(1) && s.OnReplayCont) s.OnReplayCont(rec[kOffPayload] != 0);
    return;
  case ReplayPause:
    if (needs(1) && s.OnReplayPause) s.OnReplayPause(rec[kOffPayload] != 0);
    return;
  case GetReplayLoop:
    return Reply(AppCmdByte(ReplayLoop, CallOr(s.OnGetReplayCont, false) ? 1 : 0));
  case GetReplayPause:
    return Reply(AppCmdByte(ReplayPause, CallOr(s.OnGetReplayPause, false) ? 1 : 0));
  case StartLog:
    if (s.StartLog) s.StartLog(PayloadText(rec));
    return;
  case StopLog:
    if (s.StopLog) s.StopLog();
    return;
  case SetLogInfo:
    if (s.OnSetLogInfo) s.OnSetLogInfo(PayloadText(rec));
    return;
  case FormBorder + 1:
    return Reply(AppCmdRecord(FormBorder, CallOr(s.OnGetFormBorder, TAppCmdFormBorder{}).Bytes()));
  case FormBorder + 2: {
    TAppCmdFormBorder border;
    if (border.Load(Payload(rec)) && s.OnSetFormBorder) s.OnSetFormBorder(border);
    return;
  }
  case GetColours:
    if (!needs(4)) return;
    // The reply holds only the text; it does not repeat the index, unlike the reply to GetColour.
    return Reply(AppCmdText(Colours, CallOr(s.OnAppletGetColours, std::string(), int(PayloadInteger(rec)))));
  case GetColour: {
    if (!needs(4)) return;
    const int index = PayloadInteger(rec);
    return Reply(AppCmdTwoIntegers(Colour, index, CallOr(s.OnAppletGetColour, 0, int(index))));
  }
  case SetColour:
    // Two integers, the index at payload offset 0 and the scheme at 4, hence the 8 bytes.
    if (needs(8) && s.OnAppletSetColour) s.OnAppletSetColour(PayloadInteger(rec), PayloadInteger(rec, 4));
    return;
  case DesignColour:
    if (needs(4) && s.OnAppletDesignColour) s.OnAppletDesignColour(PayloadInteger(rec));
    return;
  case Menu + 1: {
    TAppCmdMenu menu;
    // With no event assigned the three flags are answered as 1, not 0 as in the other default
    // records.
    if (s.OnGetMenu)
      menu = s.OnGetMenu();
    else
      std::fill(std::begin(menu.Flags) + 1, std::end(menu.Flags), uint8_t(1));
    // Applied after the event, so whatever a handler leaves in byte 0 is not sent.
    menu.Flags[0] = 0;
    return Reply(AppCmdRecord(Menu, menu.Bytes()));
  }
  case Menu + 2: {
    TAppCmdMenu menu;
    if (menu.Load(Payload(rec)) && s.OnSetMenu) s.OnSetMenu(menu);
    return;
  }
  case TextBox + 1: {
    if (!needs(1)) return;
    const int index = rec[kOffPayload];
    // The index is sent as decimal text directly before the content: index 3 with content "abc"
    // becomes "3abc".
    return Reply(AppCmdText(TextBox, std::to_string(index) + CallOr(s.OnGetTextBox, std::string(), int(index))));
  }
  case TextBox + 2: {
    const std::string text = PayloadText(rec);
    // Here the index is a character, not the raw byte used by Get. "3abc" sets box 3 to "abc", "3"
    // alone sets it to an empty text, and a text starting with 0 or a letter is ignored.
    if (text.empty() || text[0] < '1' || text[0] > '9') return;
    if (s.OnSetTextBox) s.OnSetTextBox(text[0] - '0', text.substr(1));
    return;
  }
  case EventString:
    if (s.OnSetEventStr) s.OnSetEventStr(PayloadText(rec));
    return;
  case Attitude + 1: {
    // The buffer gets its full size first because Store writes into the span it is given.
    std::string out(TAttData::kSize, '\0');
    CallOr(s.OnGetAttitude, TAttData{}).Store(MutableByteSpan(reinterpret_cast<uint8_t *>(out.data()), out.size()));
    return Reply(AppCmdRecord(Attitude, out));
  }
  case Attitude + 2: {
    TAttData att;
    if (att.Load(Payload(rec)) && s.OnSetAttitude) s.OnSetAttitude(att);
    return;
  }
  case ShipCompass + 1:
    return Reply(AppCmdRecord(ShipCompass, CompassBytes(CallOr(s.OnGetShipCompass, TCompassRec{}))));
  case ShipCompass + 2: {
    TCompassRec rc;
    if (rc.Load(Payload(rec)) && s.OnSetShipCompass) s.OnSetShipCompass(rc);
    return;
  }
  case SubCompass + 1:
    return Reply(AppCmdRecord(SubCompass, CompassBytes(CallOr(s.OnGetSubCompass, TCompassRec{}))));
  case SubCompass + 2: {
    TCompassRec rc;
    if (rc.Load(Payload(rec)) && s.OnSetSubCompass) s.OnSetSubCompass(rc);
    return;
  }
  case INSMode + 1:
    return Reply(AppCmdByte(INSMode, CallOr(s.OnGetINSMode, uint8_t(0))));
  case INSMode + 2:
    if (needs(1) && s.OnSetINSMode) s.OnSetINSMode(rec[kOffPayload]);
    return;
  case SetSystemClock:
    if (needs(8) && s.OnSetSystemClock) s.OnSetSystemClock(PayloadDouble(rec));
    return;
  case NavUnits + 1: {
    const TKor100ID_Set units = CallOr(s.OnGetNavUnits, TKor100ID_Set{});
    return Reply(AppCmdRecord(NavUnits, AsText(ByteSpan(units))));
  }
  case NavUnits + 2: {
    if (!needs(kAppCmdNavUnitsSize) || !s.OnSetNavUnits) return;
    TKor100ID_Set units{};
    // copy_n checks no bounds itself, so the length test above has to stay ahead of it.
    std::copy_n(rec.begin() + kOffPayload, units.size(), units.begin());
    s.OnSetNavUnits(units);
    return;
  }
  default:
    // Value codes from a client, pushed-only codes and codes outside
    // 1..112: nothing.
    return;
  }
}

// The processor only stores the server pointer here, and the completion reads OnCommand when it
// runs, so the event can be assigned or changed after construction.
TAppCommsServerSocket::TAppCommsServerSocket(QObject *Owner)
    : TBasicServerSocket(Owner), processor_(this, [this](ByteSpan Record) {
        if (OnCommand) OnCommand(this, Record);
      }) {
  SetPort(kDefaultPort);
}

// Closes the connections while the processor and the events of this class still exist. Left to the
// base destructor, the closing would run after they are gone.
TAppCommsServerSocket::~TAppCommsServerSocket() {
  BeginDestroy();
  CloseAll();
}

void TAppCommsServerSocket::ControlReceived(TSocketPacketProcessor *Processor, ByteSpan Message) {
  processor_.DispatchCommand(Processor, Message);
}

// A socket that drops out during the walk is released with deleteLater, so its pointer in the copy
// can still be used for the lookup.
void TAppCommsServerSocket::Broadcast(std::string_view Record) {
  // A send may drop a connection (write backlog): walk a copy.
  const std::vector<QTcpSocket *> connections = Connections();
  for (QTcpSocket *socket : connections)
    if (TSocketPacketProcessor *p = TSocketPacketProcessor::FromSocket(socket)) p->SendControl(AsBytes(Record));
}

// True means that a command is being handled, not that the record was delivered: Reply drops it
// when the client has gone.
bool TAppCommsServerSocket::ReplyToSender(std::string_view Record) {
  if (!processor_.Busy()) return false;
  processor_.Reply(std::string(Record));
  return true;
}
