#pragma once
// What the data module is built with in place of its own parts (the link
// kinds and the application command server; tests give stand-ins) and what
// later work builds (the sonification node, the attitude node and the
// video recorder). Each is one narrow interface or factory, handed to the
// data module when the program starts; without it the data module makes
// its own link kinds and command server, and does without the others (no
// such node) and says nothing.

#include "core/exchange/ConMsg.h"
#include "core/globals/GlobalRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QObject;
class TConNode;
class TConQelGroup;
class TLogVideo;
class TQelLinkFactory;

// The application command server (TCP, port 4001) as the data module and
// the main window use it: opened by the main window, closed by the data
// module, and given the values pushed to every connected client. The
// payload of each code is encoded by the server.
class TAppCommandServerPort {
public:
  virtual ~TAppCommandServerPort() = default;
  // Starts listening; false when the port cannot be had.
  virtual bool Open() = 0;
  // Why the last Open failed ("port 4001: The bound address is already in
  // use"); empty when it did not.
  virtual std::string OpenFailure() const { return {}; }
  // Closes every connection and stops listening.
  virtual void CloseAll() = 0;
  // Pushes to every connected client: a code with no payload, a byte, a
  // double, a text, or a record copied byte for byte.
  virtual void PushNone(uint8_t code) = 0;
  virtual void PushByte(uint8_t code, uint8_t value) = 0;
  virtual void PushDouble(uint8_t code, double value) = 0;
  virtual void PushText(uint8_t code, const std::string &text) = 0;
  virtual void PushRecord(uint8_t code, std::string_view record) = 0;
  // Pushes the auxiliary record (code 70): the node's address and the text
  // (at most 255 characters).
  virtual void BroadcastAuxData(TNodes node, const std::string &text) = 0;
};

// The factories the data module is built with. Each may be empty.
struct TDataModSeams {
  // The link kinds the link group does not build itself (card-driver,
  // multibeam and UDP links, the registry-built device links); not owned.
  // Empty: the data module makes the program's own (links/QelLinks.h).
  TQelLinkFactory *QelLinks = nullptr;
  // Makers of the link kinds later parts build, by "ComDevice" kind (21 the
  // INS link), given to the program's own link factory; each link is owned
  // by the group.
  std::map<uint8_t, std::function<TConNode *(TConQelGroup &group)>> LinkMakers;
  // Empty: the program's own (shell/AppCommandServer.h).
  std::function<std::unique_ptr<TAppCommandServerPort>(QObject *owner)> CommandServer;
  // The sonification node (key "Sound"), owned by owner.
  std::function<TConNode *(QObject *owner)> SonarSound;
  // The attitude node (key "Heads\Att 60", data requested by itself), owned
  // by owner; it hands every attitude record to onAttitude.
  std::function<TConNode *(QObject *owner, std::function<void(const TAttData &)> onAttitude)> Attitude;
  // The video recorder as the logger sees it (not owned).
  TLogVideo *Video = nullptr;
};
