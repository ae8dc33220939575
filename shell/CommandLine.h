#pragma once
// The main window's command line: the comma text of the settings value
// "CmdLine" followed by the program's real arguments, read in order.
//   "+prog"       starts prog (the next item is its parameter text unless it
//                 is a switch, a ".V4LOG" name or an application's name)
//   "-SPRH"       switches: S service mode, P no command server, R no remote
//                 peers, H sonar-only snapshots (any case; others ignored)
//   "/ZKW" "/VZKW" the two vehicle modes
//   an application's name opens it; an existing ".V4LOG" file is replayed.
//
// Programs are started through QProcess with an argument list, never through
// a shell. Since an imported settings file can set "CmdLine", a program
// named there starts only when the operator's list of allowed programs
// names it; programs on the real command line were named by the operator.
// A program named in "CmdLine" never takes one of the real arguments as its
// parameters.

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// One item of the command line and where it came from. Its text is the
// program's own (UTF-8), whichever the source: "CmdLine" is read from the
// settings' code page.
struct TCmdLineItem {
  std::string text;
  bool fromSettings = false; // from "CmdLine" (not typed by the operator)
};

// What the command line asks for.
struct TCmdLineResult {
  std::string requestedApp; // empty: none named
  std::string replayFile;   // empty: none
  bool serviceMode = false;
  bool commandServer = true;
  bool remotePeers = true;
  bool sonarOnlySnapshots = false;
  bool zkwMode = false;
  bool vzkwMode = false;
  bool hideAppsMenu = false; // an application was named
  bool showAppsMenu = false; // the service switch shows it
  // The programs started, each with its parameter text (split into
  // arguments at blanks, double quotes keeping blanks).
  std::vector<std::pair<std::string, std::string>> started;
  // Programs named in "CmdLine" but not allowed, not started.
  std::vector<std::string> refused;
};

// What reading the command line needs of the program. Names and files come
// as the items hold them.
struct TCmdLineContext {
  std::function<bool(const std::string &name)> appExists;
  std::function<bool(const std::string &file)> fileExists;
  // Whether a program named in "CmdLine" may start.
  std::function<bool(const std::string &program)> programAllowed;
  // Starts a program with its arguments; its result is not looked at.
  std::function<void(const std::string &program, const QStringList &arguments)> startProgram;
};

// The list: the items of "CmdLine" (comma text), then the real arguments.
std::vector<TCmdLineItem> CommandLineItems(const std::string &cmdLineValue, const QStringList &arguments);

TCmdLineResult ProcessCommandLine(const std::vector<TCmdLineItem> &items, const TCmdLineContext &context);

// A parameter text split into arguments at blanks; a double-quoted part
// keeps its blanks.
QStringList SplitParameters(const std::string &text);
