// Fuzz target: the registry text readers. Each input is read by the
// registry-editor parser (check-only, then imported under one key) and by
// the "REGEDIT4" snapshot reader, into registries in memory that are
// emptied after each input. No read may run past the text, and no import
// may write outside the key it was given.

#include "core/settings/RegTransfer.h"
#include "core/settings/RegistryCtrl.h"
#include "platform/Registry.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Nothing but `allowed` below HKEY_CURRENT_USER, and nothing in the other
// roots; then the registry is emptied for the next input.
void RequireOnlyAndEmpty(platform::Registry &reg, std::string_view allowed) {
  for (int i = 0; i < platform::kRegRootCount; ++i) {
    const platform::RegKey root = reg.RootKey(platform::RegRoot(i));
    const auto names = reg.SubKeyNames(root);
    const bool hkcu = platform::RegRoot(i) == platform::RegRoot::CurrentUser;
    Require(names.empty() || (hkcu && names.size() == 1 && platform::SameName(names[0], allowed)));
    Require(reg.Values(root).empty());
    for (const auto &name : names) Require(reg.DeleteTree(reg.OpenKey(root, name)) == platform::regOk);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const auto reg = platform::Registry::OpenMemory();
  static const auto snap = platform::Registry::OpenMemory();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  auto old = platform::SetDefaultRegistry(reg);

  // Check-only: every event names a known root and carries its own data.
  TRegMemStream check;
  check.Write(text);
  check.SetPosition(0);
  size_t bytes = 0;
  RegImportStream(
      &check, nullptr,
      [&](int event, const TRegEvent &ev, void *) {
        Require(event >= reKeyOpened && event <= reSubKeyDeleted);
        Require(RootKeyByName(ev.RootName) != platform::RegRoot::None);
        Require(ev.DataSize == 0 || ev.Data != nullptr);
        for (size_t i = 0; i < ev.DataSize; ++i) bytes += ev.Data[i];
        return true;
      },
      nullptr, true);

  // A real import, held to one key.
  TRegMemStream in;
  in.Write(text);
  in.SetPosition(0);
  in.Import(platform::RegRoot::CurrentUser, "Fuzz");
  RequireOnlyAndEmpty(*reg, "Fuzz");
  platform::SetDefaultRegistry(old);

  // The snapshot reader, below a base path.
  ImportRegText("\\Snap", text, platform::RegRoot::CurrentUser, false, snap);
  RequireOnlyAndEmpty(*snap, "Snap");
  return bytes == size_t(-1); // keeps the event data read
}
