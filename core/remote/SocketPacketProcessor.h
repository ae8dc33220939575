#pragma once
// Framing of node messages and control records on TCP streams.
//
// A frame is a marker byte ("@" data, "#" control), the message's length
// word as four upper-case hexadecimal digits, then the message, which starts
// with that little-endian length word. One processor serves one connected
// socket: it frames what is sent and cuts what arrives back into whole
// messages, finding frame starts again after garbage. Control messages are
// delivered from the read event itself; data messages are delivered from a
// queued call so that the read event returns quickly.

#include "core/base/Bytes.h"
#include "core/exchange/AppClasses.h"
#include "core/exchange/ConMsg.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSocketPacketProcessor;

// The kinds of remote peer an attach record asks for (TRemoteConnectTypes)
// live in core/exchange/AppClasses.h.

// Queued calls of the processor's hidden window.
constexpr int WM_SOCKET_DATA = 2024;  // deliver the received data messages
constexpr int WM_SOCKET_CLOSE = 2025; // close the socket after the current event

constexpr char kDataMarker = '@';
constexpr char kControlMarker = '#';
constexpr size_t kFrameHdrLen = 5;        // marker and four digits
constexpr size_t kMaxFrameMsgLen = 65535; // bounded by the length word
// The receive ring's largest size: room for two maximal frames, so that a
// maximal message always fits behind a partly received one. The ring is
// allocated as received bytes need it, from kSocketRingStart bytes up; a
// connection that has never sent anything holds none, and one gone quiet
// gives it back (ReleaseRing).
constexpr size_t kSocketRingSize = 2 * (kMaxFrameMsgLen + kFrameHdrLen);
constexpr size_t kSocketRingStart = 4096;

using TSocketDataEvent = std::function<void(TSocketPacketProcessor *Sender, TConMsg &Message)>;
using TSocketControlEvent = std::function<void(TSocketPacketProcessor *Sender, ByteSpan Message)>;
using TSocketFreeEvent = std::function<void(TSocketPacketProcessor *Sender, QAbstractSocket *Socket)>;

class TSocketPacketProcessor {
public:
  // Links the socket's data slot to the new processor.
  TSocketPacketProcessor(QObject *Owner, QAbstractSocket *Socket);
  virtual ~TSocketPacketProcessor();
  TSocketPacketProcessor(const TSocketPacketProcessor &) = delete;
  TSocketPacketProcessor &operator=(const TSocketPacketProcessor &) = delete;

  // The processor linked to a socket, or nullptr.
  static TSocketPacketProcessor *FromSocket(const QAbstractSocket *Socket);

  QObject *Owner() const { return owner_; }
  QAbstractSocket *Socket() const { return socket_; }

  // Frames and sends one message of `length word` bytes while the socket is
  // connected. False (and a trace) when nothing could be sent: not
  // connected, a block shorter than its length word or longer than a frame
  // can carry, a failed write, a connection being dropped, or a write
  // backlog over its bound (which drops the connection).
  bool SendBuffer(ByteSpan Message, char Marker);
  bool SendData(ByteSpan Message) { return SendBuffer(Message, dataMarker_); }
  bool SendData(const TConMsg &Message) { return SendBuffer(Message.Bytes(), dataMarker_); }
  bool SendControl(ByteSpan Message) { return SendBuffer(Message, controlMarker_); }

  // Takes what the socket has received into the ring and delivers what is
  // complete; called whenever the socket reports readable data.
  void AddMessageToRing(QAbstractSocket *Socket);
  // The same for a socket's own processor; a socket without one is traced
  // as "<reader>.ClientRead : SockProcessor Not Assigned".
  static void ReadSocket(QAbstractSocket *Socket, const char *reader);

  // Closes the socket once the current event has returned.
  void RequestClose();

  // The bound of the write backlog: bytes handed to the socket that the
  // peer has not taken yet. A send that finds more than this waiting drops
  // the connection instead of queueing more (a peer that never reads its
  // answers must not make this program hold them without limit). 0: no
  // bound. The backlog can reach the bound plus one message.
  void SetMaxWriteBacklog(size_t Bytes) { maxWriteBacklog_ = Bytes; }
  size_t MaxWriteBacklog() const { return maxWriteBacklog_; }
  // Drops the connection once the current event has returned, without
  // sending what is still queued; nothing more is sent meanwhile. The first
  // reason given is kept for the owner's report.
  void Drop(const std::string &Reason);
  const std::string &DropReason() const { return dropReason_; }
  bool Dropping() const { return !dropReason_.empty(); }
  // Whether the connection holds received bytes that have not completed a
  // frame yet, and since when (monotonic milliseconds of the active clock).
  // A new connection counts as such from its creation until its first
  // frame is complete.
  bool FramePending(int64_t &SinceMs) const;

  // The framing check: skips to the next valid frame start and tells
  // whether the whole frame is in the ring.
  bool NextMessageReady();
  // Copies the message at the read position into Block (Size bytes) and
  // removes its frame from the ring; false when it is not all there or
  // Block is too small (the frame is then dropped).
  bool GetMessageFromRing(uint8_t *Block, size_t Size);
  // Drops the frame at the read position when it is all there.
  void FlushNextMessage();

  size_t RingCount() const { return count_; }
  // Frees the receive ring when it holds nothing (the server does so for
  // each connection once a second); kept otherwise, so that a busy
  // connection does not allocate it again for every read.
  void ReleaseRing();
  // The bytes the receive ring holds allocated (diagnostics and tests).
  size_t RingCapacity() const { return ring_.size(); }
  // Bytes taken from the socket since creation (diagnostics and tests).
  uint64_t BytesReceived() const { return bytesReceived_; }

  TSocketDataEvent OnData;
  TSocketControlEvent OnControl;
  TSocketFreeEvent OnFree;

protected:
  // The hidden window's procedure.
  virtual void WndProc(int Msg);
  // Tells OnFree that the processor goes. A descendant with members of its
  // own calls it first in its destructor, so that the handler still sees
  // the whole object (the base destructor calls it too; it runs once).
  void NotifyFree();

private:
  enum class Phase { ReadEvent, PostedData };
  // Delivers from the head of the ring. Returns false when the processor
  // was freed by a handler (nothing of it may be touched then).
  bool Deliver(Phase phase);
  // Delivers (or drops) the ready frame at the head; false when freed.
  bool DeliverOne();
  void ReadSocket();
  void PostData();
  uint8_t PeekByte(size_t i) const { return ring_[Wrap(readPos_ + i)]; }
  size_t Wrap(size_t i) const { return i >= ring_.size() ? i - ring_.size() : i; }
  void Skip(size_t n);
  void CopyOut(uint8_t *to, size_t n);
  void Flush();
  // Makes the ring larger, keeping its bytes in order; false at its largest.
  bool GrowRing();
  void NotePending();

  QObject *owner_;
  QPointer<QAbstractSocket> socket_; // cleared should the socket go first
  QObject window_;                   // the hidden window: queued calls to it die with it
  char dataMarker_ = kDataMarker;
  char controlMarker_ = kControlMarker;
  std::vector<uint8_t> ring_;
  size_t count_ = 0;
  size_t writePos_ = 0;
  size_t readPos_ = 0;
  uint64_t bytesReceived_ = 0;
  bool dataPosted_ = false;
  bool reading_ = false;
  size_t maxWriteBacklog_ = 0;
  std::string dropReason_;
  bool pending_ = true; // bytes of an incomplete frame, or no frame yet
  int64_t pendingSinceMs_ = 0;
  bool freeNotified_ = false;
  std::shared_ptr<bool> alive_;
};

// Node-exchange control records.
constexpr size_t kControlRecLen = 23;
constexpr size_t kCtlOffLen = 0;
constexpr size_t kCtlOffNode = 2;
constexpr size_t kCtlOffCommand = 3;
constexpr size_t kCtlOffValue = 4; // priority, class or master flag
constexpr size_t kCtlOffAppClass = 5;
constexpr size_t kCtlOffConnectType = 6;
constexpr size_t kCtlOffKey = 7;
constexpr size_t kCtlKeyLen = 16;
constexpr size_t kCtlOffText = 4; // text records

namespace concmd {
constexpr uint8_t Attach = 1;
constexpr uint8_t QueryClass = 2;
constexpr uint8_t Connected = 3;
constexpr uint8_t MasterState = 4;
constexpr uint8_t ChangePriority = 5;
constexpr uint8_t Detach = 7;
constexpr uint8_t GetPropertyNames = 8;
constexpr uint8_t GetProperty = 9;
constexpr uint8_t SetProperty = 10;
constexpr uint8_t PropertyNames = 11;
constexpr uint8_t PropertyInfo = 12;
} // namespace concmd

using TConControlRec = std::array<uint8_t, kControlRecLen>;
// A zeroed control record with its length word, node and command set.
TConControlRec MakeControlRec(TNodes Node, uint8_t Command, uint8_t Value = 0);

using TConControlRecEvent = std::function<void(TSocketPacketProcessor *Sender, ByteSpan Record)>;

// The processor of the node exchange's connections: control messages are
// control records, passed to OnControlRec.
class TConSocketProcessor : public TSocketPacketProcessor {
public:
  TConSocketProcessor(QObject *Owner, QAbstractSocket *Socket);
  ~TConSocketProcessor() override;

  // Sets the length word to 23 and sends the record as a control message.
  bool SendControlRec(TConControlRec &Record);

  TConControlRecEvent OnControlRec;

private:
  void ControlHandler(TSocketPacketProcessor *Sender, ByteSpan Record);
};

// Sends a text record (length word = text length + 4); nothing for an
// empty text or one too long for a frame.
bool SendControlText(TSocketPacketProcessor *Processor, uint8_t Command, TNodes Node, std::string_view Text);
// The text of a received text record; empty when its length word is 4 or less.
std::string ReadControlText(ByteSpan Record);

// Sets or clears TCP no-delay on a connected socket.
void SetNoDelay(QAbstractSocket *Socket, bool Enable);
