// drosna-headsim: plays one instrument head on a pseudo-terminal.
//
//   drosna-headsim --kind sonar [--node 2] [--alive-ms 1000] [--link PATH]
//                  [--junk N] [--bad-hex N] [--split N] [--split-ms MS]
//                  [--silent] [--no-lf] [--list]
//
// Prints the terminal's path; point a COM number at it (or at --link, a
// symbolic link kept pointing at it) in the serial port table.

#include "tools/headsim/HeadSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.setApplicationDescription("Simulated instrument head speaking V4 frames on a pseudo-terminal");
  p.addHelpOption();
  p.addOptions({
      {"kind", "Head kind (see --list).", "name", "sonar"},
      {"node", "Node address (default: the kind's).", "n", "0"},
      {"alive-ms", "Alive period in ms (0: none).", "ms", "1000"},
      {"link", "Symbolic link to create to the terminal.", "path"},
      {"junk", "Junk bytes before every N-th frame.", "N", "0"},
      {"bad-hex", "Bad hex length on every N-th frame.", "N", "0"},
      {"split", "Split every N-th frame over two writes.", "N", "0"},
      {"split-ms", "Delay between the two pieces of a split frame.", "ms", "50"},
      {"silent", "Answer nothing."},
      {"no-lf", "Frames without the trailing line feed."},
      {"list", "List the head kinds and exit."},
  });
  p.process(app);

  if (p.isSet("list")) {
    for (const auto &k : headsim::HeadKinds())
      std::printf("%-12s node %3d  board %2d  head type %2d  data %u bytes in %d part(s)\n", k.name, k.node,
                  k.boardType, k.headType, k.dataLen, k.dataParts);
    return 0;
  }
  const headsim::HeadKind *kind = headsim::FindHeadKind(p.value("kind").toStdString());
  if (!kind) {
    std::fprintf(stderr, "unknown head kind %s (try --list)\n", qPrintable(p.value("kind")));
    return 2;
  }
  headsim::HeadSim sim(*kind, TNodes(p.value("node").toUInt()));
  sim.faults.junkEvery = p.value("junk").toInt();
  sim.faults.badHexEvery = p.value("bad-hex").toInt();
  sim.faults.splitEvery = p.value("split").toInt();
  sim.faults.splitDelayMs = p.value("split-ms").toInt();
  sim.faults.silent = p.isSet("silent");
  sim.lineFeed = !p.isSet("no-lf");
  if (!sim.Start()) {
    std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", sim.Error().c_str());
    return 1;
  }
  if (p.isSet("link")) {
    const QString link = p.value("link");
    QFile::remove(link);
    if (!QFile::link(QString::fromStdString(sim.SlavePath()), link))
      std::fprintf(stderr, "cannot create the link %s\n", qPrintable(link));
  }
  sim.StartAlives(p.value("alive-ms").toInt());
  sim.OnCommand = [](const TConMsg &m) {
    std::fprintf(stderr, "command type %d to %d, %zu bytes\n", m.Type(), m.Dest(), m.Size());
  };
  std::printf("%s\n", sim.SlavePath().c_str());
  std::fflush(stdout);
  return app.exec();
}
