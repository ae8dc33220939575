// drosna-samplelog: writes the sample log of the simulated scanning sonar.
//
//   drosna-samplelog [--lines N] [--line-ms MS] [--range-idx I] [--sidescan] FILE
//   drosna-samplelog --positioning [--pings N] [--ping-ms MS] FILE
//
// FILE gets ".V4LOG" when it has no extension. The repository's sample
// (resources/samples/ScanningSonar.V4LOG) is made with the defaults:
//
//   build/release/tools/samplelog/drosna-samplelog resources/samples/ScanningSonar
//
// Open it in the program with Log > Play, or as its argument:
//
//   bash scripts/run resources/samples/ScanningSonar.V4LOG
//
// The sidescan sample (resources/samples/Sidescan.V4LOG) is the simulated
// sidescan head of the "Sidescan" application:
//
//   build/release/tools/samplelog/drosna-samplelog --sidescan --range-idx 1 resources/samples/Sidescan
//
// The positioning sample (resources/samples/Positioning.V4LOG) is the
// simulated positioning head with three transponders; a replay shows them
// in the navigation window of the "Sonar" application:
//
//   build/release/tools/samplelog/drosna-samplelog --positioning resources/samples/Positioning

#include "tools/samplelog/SampleLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char **argv) {
  // The node and the logger are widgets' neighbours: a GUI application,
  // shown nowhere.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QCommandLineParser p;
  p.setApplicationDescription("Writes a log of the simulated scanning sonar with the program's own logger");
  p.addHelpOption();
  p.addOptions({
      {"lines", "Scan lines to log (200 make one turn).", "n", "400"},
      {"line-ms", "Milliseconds between lines.", "ms", "30"},
      {"range-idx", "Index into the default range list (0: 5 m).", "i", "0"},
      {"sidescan", "The simulated sidescan head instead of the scanning sonar."},
      {"positioning", "The simulated positioning head and three transponders instead."},
      {"pings", "Pings of the positioning head to log.", "n", "60"},
      {"ping-ms", "Milliseconds between pings.", "ms", "500"},
  });
  p.addPositionalArgument("file", "The log to write.");
  p.process(app);
  if (p.positionalArguments().size() != 1) p.showHelp(2);
  std::string error;
  const std::string file = p.positionalArguments().first().toStdString();
  if (p.isSet("positioning")) {
    samplelog::PositioningOptions po;
    po.pings = p.value("pings").toInt();
    po.pingMs = p.value("ping-ms").toInt();
    if (po.pings <= 0 || po.pingMs <= 0) {
      std::fprintf(stderr, "pings and ping-ms must be positive\n");
      return 2;
    }
    if (!samplelog::WritePositioningSampleLog(file, po, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  samplelog::Options o;
  o.lines = p.value("lines").toInt();
  o.lineMs = p.value("line-ms").toInt();
  o.rangeIdx = p.value("range-idx").toInt();
  o.sidescan = p.isSet("sidescan");
  if (o.lines <= 0 || o.lineMs <= 0 || o.rangeIdx < 0) {
    std::fprintf(stderr, "lines and line-ms must be positive, range-idx not negative\n");
    return 2;
  }
  if (!samplelog::WriteSampleLog(file, o, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
