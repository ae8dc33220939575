#pragma once
// The INS link's two ways to the INS, behind one interface: a serial port
// (the system's serial component) or a TCP connection. Both run on the main
// thread and hand over what arrives as it arrives; the link cuts it into
// lines. Nothing here blocks or waits.

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TDcComPort;

class TInsTransport {
public:
  virtual ~TInsTransport() = default;
  // Open (serial) or connected (TCP): a write goes out now.
  virtual bool IsOpen() const = 0;
  // Writes the bytes; false when the transport is not open.
  virtual bool Write(std::string_view bytes) = 0;
  // Bytes as they arrive.
  std::function<void(const std::string &bytes)> OnBytes;
};

// The serial port: what arrives is read on each receive event.
class TInsSerialTransport : public TInsTransport {
public:
  explicit TInsSerialTransport(TDcComPort &port);
  ~TInsSerialTransport() override;
  bool IsOpen() const override;
  bool Write(std::string_view bytes) override;
  // Each read, with its count, as the link reports it to the debug output.
  std::function<void(uint32_t count)> OnRead;

private:
  void RxChar(uint32_t count);
  TDcComPort &port_;
};

// The TCP connection to the INS. Connecting gives up after the connect
// time-out; a connection that goes (either side closes it) is reported.
// While reading is suspended or held, what arrives stays in the socket.
// At most kReadChunk bytes are taken off it at a time: the socket keeps no
// more than that, so a peer that outruns the program is held back by the
// connection itself rather than by the program's memory.
class TInsTcpTransport : public QObject, public TInsTransport {
  Q_OBJECT

public:
  explicit TInsTcpTransport(QObject *parent = nullptr);
  ~TInsTcpTransport() override;

  bool IsOpen() const override { return Connected(); }
  bool Write(std::string_view bytes) override;

  // Starts connecting (nothing when connected or already connecting).
  void Connect(const std::string &host, uint16_t port, int timeoutMs);
  // Closes the connection or the attempt; what arrived and was not read is
  // dropped.
  void Disconnect();
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  bool Connecting() const;
  static constexpr qint64 kReadChunk = 65536;
  // Reading suspended (the link's supervision) or resumed.
  void SetReading(bool on);
  bool Reading() const { return reading_; }
  // Held while the link has lines waiting from an earlier read; released,
  // what has arrived meanwhile is read in a later turn of the event loop.
  void SetHeld(bool on);
  bool Held() const { return held_; }
  // Connections made so far.
  int Connects() const { return connects_; }

  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // Why a connection could not be made or was lost.
  std::function<void(const std::string &text)> OnError;

private:
  void ReadyRead();
  void QueueRead();

  QTcpSocket socket_;
  QTimer connectTimer_;
  bool reading_ = true;
  bool held_ = false;
  bool readQueued_ = false;
  int connects_ = 0;
};
