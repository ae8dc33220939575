#pragma once
// What the fuzz targets share around the code they feed: a failed check that
// the fuzzer reports as a finding, the one toolkit application the code under
// test expects, a node that takes only whole messages, a child timer fired by
// its name, and node messages cut from an input.

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConMsg.h"
#include "core/exchange/ConNode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace fuzz_support {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

enum class TApplicationKind { Core, Widgets };

// Makes the process's application on the first input; answers whether this
// call made it, so a target can set up once what must live as long. A widget
// application draws offscreen and is never destroyed: windows a target keeps
// live as long as the process, and the toolkit's own teardown at exit must not
// run before them.
inline bool EnsureApplication(const char *programName, TApplicationKind kind = TApplicationKind::Core) {
  if (QCoreApplication::instance()) return false;
  static int argc = 1;
  static std::string name = programName;
  static char *argv[] = {name.data(), nullptr};
  if (kind == TApplicationKind::Widgets) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
  } else {
    static QCoreApplication app(argc, argv);
  }
  return true;
}

// Writes the input to a file (for code that reads files by name).
inline void WriteInputFile(const QString &path, const uint8_t *data, size_t size) {
  QFile f(path);
  Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(reinterpret_cast<const char *>(data), qint64(size));
}

// Fires the child timer of that name now, running or not (nothing when there
// is none): the target decides when time passes.
inline void FireTimer(QObject &owner, const char *name) {
  if (QTimer *t = owner.findChild<QTimer *>(name)) {
    QTimerEvent e(t->timerId());
    QCoreApplication::sendEvent(t, &e);
  }
}

// The node messages of an input from `at` on: chunks of a 16-bit
// little-endian length (cut at the input's end) and that many bytes; each
// chunk that reads as a node message goes to `use`.
template <class Use> void ForEachNodeMessage(const uint8_t *data, size_t size, size_t at, Use &&use) {
  while (at + 2 <= size) {
    const size_t len = std::min<size_t>(data[at] | size_t(data[at + 1]) << 8, size - at - 2);
    at += 2;
    TConMsg m;
    if (TConMsg::FromBytes(ByteSpan(data + at, len), m)) use(m);
    at += len;
  }
}

// A head at an address of the exchange: every message delivered to it must be
// whole (at least a header, its length word equal to its size).
class TWholeMessageNode : public TConNode {
public:
  TWholeMessageNode(TBasicConExchange *exchange, TNodes node) {
    SetNode(node);
    SetPriority(1);
    SetConnection(exchange);
    SetEnabled(true);
    SetActive(true);
  }
  ~TWholeMessageNode() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    Require(msg.Size() >= kMsgHdrLen);
    Require(msg.Len() == msg.Size());
  }
};

} // namespace fuzz_support
