// drosna-inssim: plays an inertial navigation unit on TCP and a
// pseudo-terminal.
//
//   drosna-inssim [--port 24220] [--listen 127.0.0.1] [--no-pty]
//                 [--silent] [--bad-check N] [--wrong-frame N] [--free-hz 2]
//
// Prints the terminal's path and the TCP port. Point the INS link's serial
// port at the terminal in the serial port table, or its "IPAddress" and
// "IPPort" at the TCP port with "IsEthernet" set. --silent answers nothing;
// --bad-check N spoils the check word of every N-th frame sent;
// --wrong-frame N makes every N-th frame state a payload longer than it
// carries.

#include "tools/inssim/InsEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.setApplicationDescription("An inertial navigation unit on TCP and a pseudo-terminal");
  p.addHelpOption();
  p.addOptions({
      {"port", "TCP port (0: any free one).", "port", "24220"},
      {"listen", "Address to listen on.", "address", "127.0.0.1"},
      {"no-pty", "No pseudo-terminal."},
      {"silent", "Answer nothing."},
      {"bad-check", "Spoil the check word of every N-th frame.", "N", "0"},
      {"wrong-frame", "Every N-th frame states a longer payload than it carries.", "N", "0"},
      {"free-hz", "Messages a second while running free.", "hz", "2"},
  });
  p.process(app);

  inssim::InsEmulator ins;
  ins.model.faults.silent = p.isSet("silent");
  ins.model.faults.badCheckEvery = p.value("bad-check").toInt();
  ins.model.faults.wrongFrameEvery = p.value("wrong-frame").toInt();
  ins.SetFreeRate(p.value("free-hz").toInt());
  if (!ins.ListenTcp(uint16_t(p.value("port").toUInt()), QHostAddress(p.value("listen")))) {
    std::fprintf(stderr, "cannot listen: %s\n", ins.Error().c_str());
    return 1;
  }
  std::printf("tcp %s:%u\n", qPrintable(p.value("listen")), ins.TcpPort());
  if (!p.isSet("no-pty")) {
    if (!ins.StartPty()) {
      std::fprintf(stderr, "no pseudo-terminal: %s\n", ins.Error().c_str());
      return 1;
    }
    std::printf("pty %s\n", ins.PtyPath().c_str());
  }
  std::fflush(stdout);
  return app.exec();
}
