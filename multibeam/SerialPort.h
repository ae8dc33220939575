// A host serial port on POSIX terminals, with the error codes and time-out
// behaviour of the overlapped serial model the relay was written against:
// every operation stores its error and returns it (0 success, 6 not open,
// the system's errno otherwise); a wait or I/O that runs out of time gives
// 1460.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSerial {
public:
  enum : int32_t {
    kOk = 0,
    kInvalidFunction = 1,
    kNotOpen = 6,
    kAlreadyOpen = 1247,
    kTimeout = 1460,
    kInvalidArgument = int32_t(0x80070057),
  };
  enum Parity { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
  enum StopBits { kOneStopBit = 0, kOnePointFiveStopBits = 1, kTwoStopBits = 2 };
  enum Handshake { kHandshakeOff = 0, kHandshakeHardware = 1, kHandshakeSoftware = 2 };
  enum ReadMode { kNonBlocking = 0, kBlocking = 1 };
  // Event mask bits.
  enum : uint32_t { kEventReceived = 0x0001, kEventChar = 0x0002, kEventBreak = 0x0040, kEventError = 0x0080 };
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  CSerial() = default;
  virtual ~CSerial();
  CSerial(const CSerial &) = delete;
  CSerial &operator=(const CSerial &) = delete;

  // Opens the device exclusively, for reading and writing, raw, with
  // non-blocking reads. Queue sizes are the system's; overlapped I/O means
  // waits and transfers may take a finite time-out.
  virtual int32_t Open(const std::string &device, uint32_t inQueue = 0, uint32_t outQueue = 0, bool overlapped = false);
  virtual int32_t Close();
  virtual int32_t Setup(int baud, int dataBits, Parity parity, StopBits stopBits);
  virtual int32_t SetEventChar(uint8_t c, bool adjustMask = true);
  virtual int32_t SetMask(uint32_t mask);
  // Waits for input (the only event a terminal reports here).
  virtual int32_t WaitEvent(bool overlapped = false, uint32_t timeoutMs = kInfinite);
  virtual int32_t SetupHandshaking(int handshake);
  virtual int32_t SetupReadTimeouts(int mode);
  virtual int GetBaudRate();
  virtual int GetDataBits();
  virtual int GetParity();
  virtual int GetStopBits();
  virtual int GetHandshaking();
  virtual uint32_t GetEventMask();
  virtual uint8_t GetEventChar();
  virtual int32_t WriteText(const char *text, size_t *written = nullptr, bool overlapped = false,
                            uint32_t timeoutMs = kInfinite);
  virtual int32_t Write(const void *data, size_t length, size_t *written = nullptr, bool overlapped = false,
                        uint32_t timeoutMs = kInfinite);
  virtual int32_t Read(void *buffer, size_t length, size_t *read = nullptr, bool overlapped = false,
                       uint32_t timeoutMs = kInfinite);

  bool IsOpen() const { return Fd_ >= 0; }
  int32_t LastError() const { return LastError_; }

private:
  int32_t Result(int32_t e) { return LastError_ = e; }
  // Checks the overlapped rules for a wait or transfer.
  bool Allowed(bool overlapped, uint32_t timeoutMs);

  int32_t LastError_ = 0;
  int Fd_ = -1;
  bool Overlapped_ = false;
  uint32_t EventMask_ = 0;
  uint8_t EventChar_ = 0;
  int Baud_ = 0;
  int Handshake_ = kHandshakeOff;
};
