#include "shell/CommandLine.h"

#include "core/base/Text.h"
#include "platform/Trace.h"

namespace {

bool IsV4LogName(const std::string &item) { return EndsWithText(item, ".V4LOG"); }

// "-" followed by S, P or R (upper case only) in the second place.
bool IsSwitchSPR(const std::string &item) {
  return item.size() >= 2 && item[0] == '-' && (item[1] == 'S' || item[1] == 'P' || item[1] == 'R');
}

} // namespace

std::vector<TCmdLineItem> CommandLineItems(const std::string &cmdLineValue, const QStringList &arguments) {
  std::vector<TCmdLineItem> items;
  // The settings keep their text in their own code page; the items are the
  // program's text (UTF-8), as the real arguments are.
  for (const std::string &s : SplitCommaText(cmdLineValue)) items.push_back({Cp1252ToUtf8(s), true});
  for (const QString &a : arguments) items.push_back({a.toStdString(), false});
  return items;
}

QStringList SplitParameters(const std::string &text) {
  QStringList out;
  QString current;
  bool quoted = false, any = false;
  for (const QChar c : QString::fromStdString(text)) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c == QLatin1Char(' ') && !quoted) {
      if (any) out << current;
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out << current;
  return out;
}

TCmdLineResult ProcessCommandLine(const std::vector<TCmdLineItem> &items, const TCmdLineContext &context) {
  TCmdLineResult r;
  std::vector<std::string> texts;
  for (const TCmdLineItem &i : items) texts.push_back(i.text);
  platform::Trace("ProcessCommandLine " + JoinCommaText(texts));
  auto appExists = [&](const std::string &name) { return context.appExists && context.appExists(name); };
  auto fileExists = [&](const std::string &file) { return context.fileExists && context.fileExists(file); };

  for (size_t i = 0; i < items.size(); ++i) {
    const std::string &item = items[i].text;
    if (item.empty()) continue;
    if (item[0] == '+') {
      const std::string program = item.substr(1);
      // Where the "+" item came from decides, not its parameter: the trust
      // check looks at this item before the parameter is taken.
      const bool fromSettings = items[i].fromSettings;
      std::string parameters;
      // A program named in the settings takes its parameters from the
      // settings only: what the operator typed is always read as the
      // operator's own.
      if (i + 1 < items.size() && items[i + 1].fromSettings == fromSettings) {
        const std::string &next = items[i + 1].text;
        const bool notParameters = (!next.empty() && next[0] == '+') || IsSwitchSPR(next) || IsV4LogName(next) ||
                                   appExists(next);
        if (!notParameters) {
          parameters = next;
          ++i;
        }
      }
      if (fromSettings && !(context.programAllowed && context.programAllowed(program))) {
        platform::Trace("CmdLine: program not on the operator's list, not started: " + program);
        r.refused.push_back(program);
        continue;
      }
      r.started.emplace_back(program, parameters);
      if (context.startProgram) context.startProgram(program, SplitParameters(parameters));
    } else if (item[0] == '-') {
      for (size_t k = 1; k < item.size(); ++k) {
        switch (item[k]) {
        case 'S':
        case 's':
          r.serviceMode = true;
          r.showAppsMenu = true;
          break;
        case 'P':
        case 'p':
          r.commandServer = false;
          break;
        case 'R':
        case 'r':
          r.remotePeers = false;
          break;
        case 'H':
        case 'h':
          r.sonarOnlySnapshots = true;
          break;
        default:
          break;
        }
      }
    } else if (SameText(item, "/ZKW")) {
      r.zkwMode = true;
    } else if (SameText(item, "/VZKW")) {
      r.vzkwMode = true;
    } else if (item[0] == '/' && item.find('/', 1) == std::string::npos && !IsV4LogName(item)) {
      // Another switch: ignored. (A path begins with "/" here too, so only
      // a word without a further "/" counts as a switch.)
    } else if (appExists(item)) {
      r.requestedApp = item;
      r.hideAppsMenu = true;
    } else if (IsV4LogName(item) && fileExists(item)) {
      r.replayFile = item;
    }
  }
  platform::Trace("PARAMLOG = " + r.replayFile);
  return r;
}
