#pragma once
// Helpers of the multibeam link's tests: the library and its test stand-in
// found in the build tree, the hand-overs a frames state posts, and the
// blocks the library hands its data callback, built field by field.

#include "TestSupport.h"
#include "links/MultibeamFrames.h"
#include "links/MultibeamLibrary.h"
#include "tools/talmirafake/TalmiraFake.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <QTimerEvent>
#include <string>
#include <vector>

namespace mb_test {

// A file of the build tree, given from the build folder's root (the test
// program lives two folders below it).
inline std::string BuildFile(const std::string &relative) {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../../" + QString::fromStdString(relative))
      .absoluteFilePath()
      .toStdString();
}
inline std::string RealLibraryPath() { return BuildFile("app/libTalmiraComms.so"); }
inline std::string FakeLibraryPath() { return BuildFile("tools/talmirafake/libTalmiraCommsFake.so"); }

// The stand-in library, loaded through the program's binding.
struct FakeLibrary {
  TMultibeamLibrary lib{FakeLibraryPath()};
  TalmiraFakeState *state = nullptr;
  FakeLibrary() {
    if (!lib.Load()) return;
    QLibrary same(QString::fromStdString(FakeLibraryPath()));
    if (auto fn = reinterpret_cast<TalmiraFakeState *(*)()>(same.resolve("TalmiraFake_State"))) state = fn();
    Reset();
  }
  void Reset() {
    std::lock_guard g(state->Lock);
    state->Calls.clear();
    state->StartResult = 1;
    state->Aperture = -1;
    state->TxLength = 0;
    state->CompressionFactor = 1;
    state->ProgramFpgaResult = 32;
  }
  std::vector<std::string> Calls() { return state->Take(); }
  // Calls the handler the program registered, as a library thread would.
  void Deliver(int type, int length, const void *data) {
    QYN_HandlerFunction h;
    {
      std::lock_guard g(state->Lock);
      h = state->Handler;
    }
    if (h) h(type, length, data);
  }
};

// The hand-overs a frames state posts, as they reach the main thread.
struct Posts {
  struct Post {
    TMultibeamPost kind;
    QByteArray block;
    int length;
  };
  QObject context;
  std::vector<Post> got;
  void Attach(TMultibeamFrames &f) {
    f.Install(&context, [this](TMultibeamPost k, const QByteArray &b, int n) { got.push_back({k, b, n}); });
  }
  // Runs the queued hand-overs.
  std::vector<Post> &Flush() {
    QCoreApplication::processEvents();
    return got;
  }
  size_t Count(TMultibeamPost k) const {
    size_t n = 0;
    for (const Post &p : got) n += p.kind == k;
    return n;
  }
};

// Fires a timer as its time-out would.
inline void Fire(QTimer *timer) {
  QTimerEvent e(timer->timerId());
  QCoreApplication::sendEvent(timer, &e);
}

inline void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A ping header as the library passes it (46 bytes).
inline std::vector<uint8_t> PingHeader(uint16_t id, uint16_t pingWord, uint16_t firstLine, uint16_t lines,
                                       uint16_t samples, uint16_t sos = 15000, uint8_t code = 0) {
  std::vector<uint8_t> h(46, 0);
  h[0] = 'A';
  Put16(h, 2, id);
  Put16(h, 8, pingWord);
  Put16(h, 20, firstLine);
  Put16(h, 22, lines);
  Put16(h, 28, samples);
  Put16(h, 42, sos);
  h[45] = code;
  return h;
}

// A line record as the library passes it: 16-byte header and the samples
// (sample i of line n is (n * 7 + i) & 0xFF unless given).
inline std::vector<uint8_t> LineBlock(uint16_t id, uint8_t ping, uint16_t line, uint16_t flags, size_t samples,
                                      uint8_t kind = 'B') {
  std::vector<uint8_t> b(16 + samples, 0);
  b[0] = kind;
  b[1] = 0x01;
  Put16(b, 2, id);
  b[8] = 0x11;
  b[9] = ping;
  Put16(b, 10, line);
  Put16(b, 12, 0x2222);
  Put16(b, 14, flags);
  for (size_t i = 0; i < samples; ++i) b[16 + i] = uint8_t(line * 7 + i);
  return b;
}

// Ping statistics as the library passes them (36 bytes): the sonar, the
// two words the sums take and the last value.
inline std::vector<uint8_t> StatisticsBlock(uint16_t id, uint16_t a, uint16_t b, uint32_t last) {
  std::vector<uint8_t> r(36, 0);
  Put16(r, 2, id);
  Put16(r, 12, a);
  Put16(r, 14, b);
  Put16(r, 20, uint16_t(last));
  Put16(r, 22, uint16_t(last >> 16));
  return r;
}

// A status as a sonar sends it (112 bytes).
inline std::vector<uint8_t> StatusBlock(uint16_t id, uint8_t model, uint8_t kind = 2, uint16_t firmware = 0x2004) {
  std::vector<uint8_t> s(112, 0);
  s[0] = '@';
  s[7] = kind;
  Put16(s, 8, firmware);
  Put16(s, 10, id);
  Put16(s, 24, uint16_t(model << 8 | 0x05));
  Put16(s, 56, 1);
  return s;
}

} // namespace mb_test
