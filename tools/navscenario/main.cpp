// drosna-navscenario: plays a navigation scenario (tools/navscenario/
// Scenario.h) to the program: the positioning head and its hub, the ship's
// GPS, the INS and the head's attitude sensor, on pseudo-terminals (and the
// INS on TCP too).
//
//   drosna-navscenario FILE [--step-ms 1000]
//
// Prints the paths of the head's line, the hub's fast output, the GPS and
// the INS line, the INS's TCP port and the attitude sensor's line; point the program's "Comms" entries
// at them.

#include "tools/navscenario/Player.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addPositionalArgument("file", "The scenario.");
  parser.addOption({"step-ms", "Milliseconds between steps of one second's movement.", "ms", "1000"});
  parser.addHelpOption();
  parser.process(app);
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);
  QFile file(parser.positionalArguments().front());
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
    return 1;
  }
  navscenario::Scenario scenario;
  if (!scenario.Parse(file.readAll().toStdString())) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(file.fileName()), scenario.Error().c_str());
    return 1;
  }
  navscenario::Player player(scenario);
  if (!player.Open()) {
    std::fprintf(stderr, "%s\n", player.Error().c_str());
    return 1;
  }
  std::printf("head %s\nhub %s\ngps %s\nins %s\nins-port %u\nattitude %s\n", player.HeadPath().c_str(),
              player.HubPath().c_str(), player.GpsPath().c_str(), player.InsPath().c_str(), unsigned(player.InsPort()),
              player.AttitudePath().c_str());
  std::fflush(stdout);
  player.Run(parser.value("step-ms").toInt());
  return app.exec();
}
