// drosna-navscenario: plays a navigation scenario (tools/navscenario/
// Scenario.h) to the program: the positioning head and its hub, the ship's
// GPS, the INS and the head's attitude sensor, on pseudo-terminals (and the
// INS on TCP too).
//
//   drosna-navscenario FILE [--step-ms 1000] [--link NAME]
//
// Prints the paths of the head's line, the hub's fast output, the GPS and
// the INS line, the INS's TCP port and the attitude sensor's line; point the program's "Comms" entries
// at them. A terminal's path changes at every run: --link NAME keeps
// symbolic links NAME-head, NAME-hub, NAME-gps, NAME-ins and NAME-attitude
// pointing at them (a bare NAME in $XDG_RUNTIME_DIR, a path as given),
// prints them and removes them when the player ends (Ctrl+C included).

#include "tools/headsim/SimLink.h"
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
  parser.addOption({"link",
                    "Symbolic links NAME-head, NAME-hub, NAME-gps, NAME-ins and NAME-attitude to keep "
                    "pointing at the terminals (a bare name: in $XDG_RUNTIME_DIR).",
                    "name"});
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
  // The links go when the player ends, also by Ctrl+C.
  headsim::QuitOnTerminationSignals();
  navscenario::Player player(scenario);
  if (!player.Open() || (parser.isSet("link") && !player.LinkAs(parser.value("link").toStdString()))) {
    std::fprintf(stderr, "%s\n", player.Error().c_str());
    return 1;
  }
  std::printf("head %s\nhub %s\ngps %s\nins %s\nins-port %u\nattitude %s\n", player.HeadPath().c_str(),
              player.HubPath().c_str(), player.GpsPath().c_str(), player.InsPath().c_str(), unsigned(player.InsPort()),
              player.AttitudePath().c_str());
  for (const std::string &link : player.Links()) std::printf("link %s\n", link.c_str());
  std::fflush(stdout);
  player.Run(parser.value("step-ms").toInt());
  return app.exec();
}
