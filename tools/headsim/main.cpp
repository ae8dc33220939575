// drosna-headsim: plays instrument heads on a pseudo-terminal.
//
//   drosna-headsim --kind sonar[:NODE][,KIND[:NODE]...] [--alive-ms 1000]
//                  [--link PATH] [--junk N] [--bad-hex N] [--split N]
//                  [--split-ms MS] [--silent] [--silence-at MS --silence-ms MS]
//                  [--no-lf] [--udp HOST:PORT] [--v3] [--velocity X,Y,Z] [--trace]
//                  [--list]
//
// Quiet while it runs (errors and silences aside): --trace prints a line
// for every command a head receives.
//
// "profiler" and "profiler-slave" are a profiling sonar pair sweeping a
// flat floor with a pipe on it (tools/headsim/ProfilerHead.h).
// "sidescan" and "sub-bottom" are a sidescan head and a dual-frequency
// sub-bottom profiler head drawing known pictures
// (tools/headsim/SidescanHead.h); --aux TEXT makes them send that aux text
// after every tenth line. "scanning-sonar" is a scanning imaging sonar that takes the sonar commands
// and streams scan lines of a known picture (tools/headsim/ScanningSonar.h).
// Several kinds separated by commas share one line, as heads behind one
// interface card do. Prints the terminal's path; point a COM number at it
// (or at --link, a symbolic link kept pointing at it) in the serial port
// table. --silence-at makes every head fall silent after that many
// milliseconds for --silence-ms, then talk again (a time-out and a return).
// --udp puts every head on the network instead: one datagram per message
// to the program's UDP link at HOST:PORT (default port 52920). --v3 plays
// one head of the older V3 protocol on a terminal of its own (its node must
// not be 10); command 32 moves it to V4.
//
// "bathy-std", "bathy-v4" and "bathy-v7" are bathymetric/CTD heads of board
// types 2, 4 and 15 (tools/headsim/BathyHead.h) descending from 20 to
// --bathy-end psi, --bathy-step psi a record, one reading every --bathy-ms
// (250 ms); "bathy-v7" sends digital records.
//
// "kornav" is the USBL positioning head behind its navigation hub
// (tools/headsim/KorNavHead.h): it answers pings of the units placed with
// --unit ID:X,Y,Z (metres, x starboard, y forward, z up) with raw blocks
// on the hub's fast output, a second terminal (printed second; --hub-link
// keeps a link to it). --lose N drops every N-th reply, --stray N puts
// stray bytes before every N-th frame, --parts-on-line sends the blocks as
// parts on the head's own line instead, --swap-parts N swaps two parts of
// every N-th block there.
//
// "spectrum" is a head swept as a spectrum analyser: a flat floor with one
// tone at 150 kHz (tools/headsim/SpectrumHead.h). "doppler-log" is the
// four-beam Doppler log at node 70 whose counts are made from --velocity
// (tools/headsim/DopplerHead.h).
//
// --text SCRIPT plays a plain-text device instead (an altimeter, a
// vehicle's telemetry): the script's lines, one every --text-ms
// milliseconds (default 500), again from the top after the last
// (tools/headsim/TextLines.h). Prints the terminal's path.
//
// --link and --hub-link NAME keep a symbolic link NAME pointing at the
// terminal: a bare name in the user's runtime folder ($XDG_RUNTIME_DIR),
// a path as given; the link is printed and removed when the simulator ends
// (Ctrl+C included).
//
// --aux-ins puts the INS emulator (tools/inssim) on every scanning sonar's
// aux port: the aux texts the program sends the head go to the INS, and
// the INS's frames come back as the head's aux data.

#include "tools/headsim/BathyHead.h"
#include "tools/headsim/DopplerHead.h"
#include "tools/headsim/HeadSim.h"
#include "tools/headsim/KorNavHead.h"
#include "tools/headsim/ProfilerHead.h"
#include "tools/headsim/ProgrammableHead.h"
#include "tools/headsim/ScanningSonar.h"
#include "tools/headsim/SidescanHead.h"
#include "tools/headsim/SimLink.h"
#include "tools/headsim/SpectrumHead.h"
#include "tools/headsim/TextLines.h"
#include "tools/headsim/UdpHead.h"
#include "tools/headsim/V3Head.h"
#include "tools/inssim/InsModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.setApplicationDescription("Simulated instrument heads speaking V4 frames on a pseudo-terminal");
  p.addHelpOption();
  p.addOptions({
      {"kind", "Head kinds on the line, KIND[:NODE] separated by commas (see --list).", "kinds", "sonar"},
      {"node", "Node address of a single head (default: the kind's).", "n", "0"},
      {"alive-ms", "Alive period in ms (0: none).", "ms", "1000"},
      {"link", "Symbolic link to keep pointing at the terminal (a bare name: in $XDG_RUNTIME_DIR).", "name"},
      {"junk", "Junk bytes before every N-th frame.", "N", "0"},
      {"bad-hex", "Bad hex length on every N-th frame.", "N", "0"},
      {"split", "Split every N-th frame over two writes.", "N", "0"},
      {"split-ms", "Delay between the two pieces of a split frame.", "ms", "50"},
      {"silent", "Answer nothing."},
      {"silence-at", "Fall silent after this many ms.", "ms", "0"},
      {"silence-ms", "Stay silent this long, then talk again.", "ms", "5000"},
      {"no-lf", "Frames without the trailing line feed."},
      {"udp", "Heads on UDP, sending to the link at HOST[:PORT].", "host:port"},
      {"v3", "One head of the older V3 protocol, on a terminal of its own."},
      {"flash", "Heads that can be programmed (flash, sector store, FPGA)."},
      {"refuse-ack", "With --flash: refuse at the N-th programming acknowledge.", "N", "0"},
      {"stale-ack", "With --flash: the N-th programming acknowledge carries the number before it.", "N", "0"},
      {"lost-ack", "With --flash: send no N-th programming acknowledge.", "N", "0"},
      {"power-cut", "With --flash: lose power in the N-th programming message.", "N", "0"},
      {"unit", "kornav: a unit ID:X,Y,Z in metres (repeat the option for more).", "unit"},
      {"hub-link", "kornav: symbolic link to keep pointing at the hub's fast output.", "name"},
      {"lose", "kornav: no reply to every N-th ping.", "N", "0"},
      {"stray", "kornav: stray bytes before every N-th hub frame.", "N", "0"},
      {"parts-on-line", "kornav: raw blocks as parts on the head's line."},
      {"swap-parts", "kornav: with --parts-on-line, swap two parts of every N-th block.", "N", "0"},
      {"aux", "Sidescan and sub-bottom heads: aux text sent after every tenth line.", "text"},
      {"aux-ins", "Scanning sonars: the INS emulator on the head's aux port."},
      {"bathy-step", "Bathy heads: psi the sensor descends a record.", "psi", "1"},
      {"bathy-end", "Bathy heads: the deepest pressure, psi.", "psi", "120"},
      {"bathy-ms", "Bathy heads: milliseconds a reading takes (0: at once).", "ms", "250"},
      {"velocity", "The Doppler log: its velocity X,Y,Z in m/s.", "xyz", "0.5,0.2,0"},
      {"text", "Play the lines of a script file as a plain-text device.", "script"},
      {"text-ms", "With --text: milliseconds between lines.", "ms", "500"},
      {"trace", "Print a line for every command a head receives (quiet without it)."},
      {"list", "List the head kinds and exit."},
  });
  p.process(app);
  // Links go when the simulator ends, also by Ctrl+C.
  headsim::QuitOnTerminationSignals();
  // Makes the link of an option and says where it is.
  auto link = [&p](const char *option, auto &target) {
    if (!p.isSet(option)) return;
    const std::string path = headsim::LinkPathFor(p.value(option).toStdString());
    if (target.LinkAs(path))
      std::printf("link %s\n", path.c_str());
    else
      std::fprintf(stderr, "cannot create the link %s\n", path.c_str());
  };

  if (p.isSet("list")) {
    std::vector<headsim::HeadKind> all = headsim::HeadKinds();
    all.push_back(headsim::ScanningSonarKind());
    all.push_back(headsim::KorNavKind());
    all.push_back(headsim::SidescanKind());
    all.push_back(headsim::SubBottomKind());
    all.push_back(headsim::ProfilerKind());
    all.push_back(headsim::ProfilerSlaveKind());
    for (const headsim::HeadKind *k : {&headsim::BathyStdKind(), &headsim::BathyV4Kind(), &headsim::BathyV7Kind(),
                                       &headsim::SpectrumKind(), &headsim::DopplerLogKind()})
      all.push_back(*k);
    for (const auto &k : all)
      std::printf("%-12s node %3d  board %2d  head type %2d  data %u bytes in %d part(s)\n", k.name, k.node,
                  k.boardType, k.headType, k.dataLen, k.dataParts);
    return 0;
  }
  if (p.isSet("text")) {
    headsim::TextLineSim text;
    if (!text.Ok()) {
      std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", text.Error().c_str());
      return 1;
    }
    if (!text.LoadScript(p.value("text").toStdString())) {
      std::fprintf(stderr, "cannot read the script %s\n", qPrintable(p.value("text")));
      return 2;
    }
    text.Play(p.value("text-ms").toInt(), true);
    std::printf("%s\n", text.SlavePath().c_str());
    link("link", text);
    std::fflush(stdout);
    return app.exec();
  }
  headsim::HeadLine line;
  std::vector<std::unique_ptr<headsim::HeadSim>> heads;
  const QStringList kinds = p.value("kind").split(',', Qt::SkipEmptyParts);
  for (const QString &item : kinds) {
    const QStringList parts = item.split(':');
    const std::string name = parts[0].trimmed().toStdString();
    const headsim::HeadKind *kind = name == headsim::ScanningSonarKind().name   ? &headsim::ScanningSonarKind()
                                    : name == headsim::KorNavKind().name        ? &headsim::KorNavKind()
                                    : name == headsim::SidescanKind().name      ? &headsim::SidescanKind()
                                    : name == headsim::SubBottomKind().name     ? &headsim::SubBottomKind()
                                    : name == headsim::ProfilerKind().name      ? &headsim::ProfilerKind()
                                    : name == headsim::ProfilerSlaveKind().name ? &headsim::ProfilerSlaveKind()
                                    : name == headsim::BathyStdKind().name      ? &headsim::BathyStdKind()
                                    : name == headsim::BathyV4Kind().name       ? &headsim::BathyV4Kind()
                                    : name == headsim::BathyV7Kind().name       ? &headsim::BathyV7Kind()
                                    : name == headsim::SpectrumKind().name      ? &headsim::SpectrumKind()
                                    : name == headsim::DopplerLogKind().name    ? &headsim::DopplerLogKind()
                                                                                : headsim::FindHeadKind(name);
    if (!kind) {
      std::fprintf(stderr, "unknown head kind %s (try --list)\n", qPrintable(parts[0]));
      return 2;
    }
    TNodes node = parts.size() > 1 ? TNodes(parts[1].toUInt()) : 0;
    if (kinds.size() == 1 && node == 0) node = TNodes(p.value("node").toUInt());
    if (p.isSet("v3")) {
      auto head = std::make_unique<headsim::V3HeadSim>(*kind, node);
      if (!head->Start()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", head->PtyError().c_str());
        return 1;
      }
      std::printf("%s\n", head->SlavePath().c_str());
      heads.push_back(std::move(head));
      break;
    } else if (p.isSet("udp")) {
      const QStringList at = p.value("udp").split(':');
      auto head = std::make_unique<headsim::UdpHeadSim>(*kind, node);
      const uint16_t port = at.size() > 1 ? uint16_t(at[1].toUInt()) : 52920;
      if (!head->Start(QHostAddress(at[0]), port)) {
        std::fprintf(stderr, "cannot open a UDP socket: %s\n", head->SocketError().c_str());
        return 1;
      }
      std::printf("node %d on UDP port %u\n", head->Node(), unsigned(head->Port()));
      heads.push_back(std::move(head));
    } else if (kind == &headsim::ScanningSonarKind()) {
      heads.push_back(std::make_unique<headsim::ScanningSonarSim>(node, line));
    } else if (kind == &headsim::KorNavKind()) {
      auto head = std::make_unique<headsim::KorNavHeadSim>(*kind, node, line);
      for (const QString &u : p.values("unit")) {
        const QStringList idPos = u.split(':');
        const QStringList xyz = idPos.value(1).split(',');
        if (idPos.size() != 2 || xyz.size() != 3) {
          std::fprintf(stderr, "a unit is ID:X,Y,Z, not %s\n", qPrintable(u));
          return 2;
        }
        head->PlaceUnit(uint16_t(idPos[0].toUInt()), xyz[0].toDouble(), xyz[1].toDouble(), xyz[2].toDouble());
      }
      head->korFaults.loseEvery = p.value("lose").toInt();
      head->korFaults.strayEvery = p.value("stray").toInt();
      head->korFaults.partsOnLine = p.isSet("parts-on-line");
      head->korFaults.swapPartsEvery = p.value("swap-parts").toInt();
      if (!head->Hub().Start()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", head->Hub().Error().c_str());
        return 1;
      }
      heads.push_back(std::move(head));
    } else if (kind == &headsim::SidescanKind() || kind == &headsim::SubBottomKind()) {
      auto head = std::make_unique<headsim::SidescanSim>(*kind, node, line);
      head->auxText = p.value("aux").toStdString();
      head->auxEvery = head->auxText.empty() ? 0 : 10;
      heads.push_back(std::move(head));
    } else if (kind == &headsim::ProfilerKind() || kind == &headsim::ProfilerSlaveKind()) {
      auto head = std::make_unique<headsim::ProfilerSim>(*kind, node, line);
      // The pair stands 0.2 m either side of the reference, as the plot
      // places its heads at first.
      head->mountXM = kind == &headsim::ProfilerKind() ? -0.2 : 0.2;
      head->auxText = p.value("aux").toStdString();
      head->auxEvery = head->auxText.empty() ? 0 : 10;
      heads.push_back(std::move(head));
    } else if (kind == &headsim::BathyStdKind() || kind == &headsim::BathyV4Kind() || kind == &headsim::BathyV7Kind()) {
      auto head = std::make_unique<headsim::BathySim>(*kind, node, line);
      head->psiPerRecord = p.value("bathy-step").toDouble();
      head->endPsi = p.value("bathy-end").toDouble();
      head->measureMs = p.value("bathy-ms").toInt();
      heads.push_back(std::move(head));
    } else if (kind == &headsim::SpectrumKind()) {
      heads.push_back(std::make_unique<headsim::SpectrumSim>(node, line));
    } else if (kind == &headsim::DopplerLogKind()) {
      auto head = std::make_unique<headsim::DopplerSim>(node, line);
      const QStringList v = p.value("velocity").split(',');
      if (v.size() != 3) {
        std::fprintf(stderr, "a velocity is X,Y,Z, not %s\n", qPrintable(p.value("velocity")));
        return 2;
      }
      head->velocity = {v[0].toDouble(), v[1].toDouble(), v[2].toDouble()};
      heads.push_back(std::move(head));
    } else if (p.isSet("flash")) {
      auto head = std::make_unique<headsim::ProgrammableHead>(*kind, node, line);
      head->Flash().faults.refuseAt = p.value("refuse-ack").toInt();
      head->Flash().faults.staleAckAt = p.value("stale-ack").toInt();
      head->Flash().faults.lostAckAt = p.value("lost-ack").toInt();
      head->Flash().faults.powerCutAt = p.value("power-cut").toInt();
      heads.push_back(std::move(head));
    } else
      heads.push_back(std::make_unique<headsim::HeadSim>(*kind, node, line));
  }
  const bool ownLines = p.isSet("udp") || p.isSet("v3");
  if (!ownLines && !line.Start()) {
    std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", line.Error().c_str());
    return 1;
  }
  for (auto &sim : heads) {
    sim->faults.junkEvery = p.value("junk").toInt();
    sim->faults.badHexEvery = p.value("bad-hex").toInt();
    sim->faults.splitEvery = p.value("split").toInt();
    sim->faults.splitDelayMs = p.value("split-ms").toInt();
    sim->faults.silent = p.isSet("silent");
    sim->lineFeed = !p.isSet("no-lf");
    sim->StartAlives(p.value("alive-ms").toInt());
    // The program sends thousands of commands a second: their trace is
    // asked for, not the terminal's default.
    headsim::HeadSim *h = sim.get();
    if (p.isSet("trace"))
      sim->OnCommand = [h](const TConMsg &m) {
        std::fprintf(stderr, "node %d: command type %d, %zu bytes\n", h->Node(), m.Type(), m.Size());
      };
  }
  std::vector<std::unique_ptr<inssim::InsModel>> auxIns;
  if (p.isSet("aux-ins"))
    for (auto &sim : heads)
      if (auto *sonar = dynamic_cast<headsim::ScanningSonarSim *>(sim.get())) {
        inssim::InsModel *ins = auxIns.emplace_back(std::make_unique<inssim::InsModel>()).get();
        sonar->OnAuxText = [sonar, ins](const std::string &line) {
          for (const std::string &frame : ins->Answer(line)) sonar->SendAux(frame);
        };
      }
  if (const int at = p.value("silence-at").toInt(); at > 0) {
    const int length = p.value("silence-ms").toInt();
    QTimer::singleShot(at, &app, [&heads, length, &app] {
      std::fprintf(stderr, "silent\n");
      for (auto &sim : heads) sim->faults.silent = true;
      QTimer::singleShot(length, &app, [&heads] {
        std::fprintf(stderr, "talking again\n");
        for (auto &sim : heads) sim->faults.silent = false;
      });
    });
  }
  if (!ownLines) std::printf("%s\n", line.SlavePath().c_str());
  for (auto &sim : heads)
    if (auto *kor = dynamic_cast<headsim::KorNavHeadSim *>(sim.get())) std::printf("%s\n", kor->HubPath().c_str());
  if (!ownLines) link("link", line);
  for (auto &sim : heads)
    if (auto *kor = dynamic_cast<headsim::KorNavHeadSim *>(sim.get())) link("hub-link", kor->Hub());
  std::fflush(stdout);
  return app.exec();
}
