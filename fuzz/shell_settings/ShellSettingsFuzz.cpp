// Fuzz target: what the shell reads from settings an imported file can set:
// an application's window list ("AppConfig") and the command line ("CmdLine"
// followed by the real arguments).
//
// Input byte 0, bit 0: which. AppConfig: the rest is the text; however large
// the count it names, the lists hold no more entries than the text has
// fields, and a valid list has exactly its count of names. Command line:
// byte 1 is the number of items that come from "CmdLine"; the rest are the
// items, split at zero bytes. No program named in "CmdLine" may start (none
// is on the operator's list), and a program starts only from an operator's
// "+" item, with parameters of the operator's. The rest, read as the
// settings value "CmdLine" (kept in the settings' code page), gives its
// comma-text fields as the program's own text, each of which turns back
// into the field's bytes.

#include "core/base/Text.h"
#include "shell/AppLayout.h"
#include "shell/CommandLine.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void AppConfig(const std::string &text) {
  const TAppConfig c = TAppConfig::Parse(text);
  const size_t fields = SplitFields(text, ',').size();
  Require(c.percentages.size() <= fields && c.names.size() <= fields);
  if (c.valid) Require(c.count > 0 && c.names.size() == size_t(c.count));
}

void CommandLine(size_t fromSettings, const std::string &rest) {
  std::vector<TCmdLineItem> items;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\0') continue;
    items.push_back({rest.substr(start, i - start), items.size() < fromSettings});
    start = i + 1;
  }
  TCmdLineContext ctx;
  ctx.appExists = [](const std::string &name) { return name == "Sonar"; };
  ctx.fileExists = [](const std::string &) { return true; };
  ctx.programAllowed = [](const std::string &) { return false; };
  int launched = 0;
  ctx.startProgram = [&](const std::string &, const QStringList &) { ++launched; };
  const TCmdLineResult r = ProcessCommandLine(items, ctx);
  Require(size_t(launched) == r.started.size());
  // The starts are the operator's "+" items in order (a "+" item is never
  // taken as parameters), each with the operator's next item or none.
  size_t k = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TCmdLineItem &item = items[i];
    if (item.fromSettings || item.text.empty() || item.text[0] != '+') continue;
    Require(k < r.started.size() && r.started[k].first == item.text.substr(1));
    const std::string &params = r.started[k].second;
    Require(params.empty() || (i + 1 < items.size() && !items[i + 1].fromSettings && items[i + 1].text == params));
    ++k;
  }
  Require(k == r.started.size());
}

void SettingsValue(const std::string &value) {
  const std::vector<TCmdLineItem> items = CommandLineItems(value, {});
  const std::vector<std::string> fields = SplitCommaText(value);
  Require(items.size() == fields.size());
  for (size_t i = 0; i < items.size(); ++i) {
    Require(items[i].fromSettings);
    Require(Utf8ToCp1252(items[i].text) == fields[i]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char *>(data) + 2, size - 2);
  if (data[0] & 1) {
    CommandLine(data[1], rest);
    SettingsValue(rest);
  }
  else
    AppConfig(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  return 0;
}
