// Fuzz target: a job folder's job.reg, read back into the settings store by
// the navigation window's "Load Job". The input is the file; the import must
// write nothing outside the job's own key, refuse a file it cannot read
// with the file and line named, and the job it leaves must read with no
// more units than the unit table holds.

#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "navbase/NavJobs.h"
#include "navigation/jobs/KorNavJobFiles.h"
#include "platform/Registry.h"

#include "fuzz/FuzzSupport.h"

#include <QTemporaryDir>
#include <string>

using fuzz_support::Require;

namespace {

// Everything the import wrote lies below the job's key; then the registry is
// emptied for the next input.
void RequireOnlyTheJobAndEmpty(platform::Registry &reg) {
  for (int i = 0; i < platform::kRegRootCount; ++i) {
    const platform::RegKey root = reg.RootKey(platform::RegRoot(i));
    Require(reg.Values(root).empty());
    for (const auto &name : reg.SubKeyNames(root)) {
      Require(platform::RegRoot(i) == platform::RegRoot::CurrentUser);
      reg.DeleteTree(reg.OpenKey(root, name));
    }
  }
}

bool OnlyBelow(platform::Registry &reg, platform::RegKey key, const std::vector<std::string> &path, size_t depth) {
  if (depth == path.size()) return true;
  if (!reg.Values(key).empty()) return false;
  const auto names = reg.SubKeyNames(key);
  if (names.empty()) return true;
  if (names.size() != 1 || !platform::SameName(names[0], path[depth])) return false;
  return OnlyBelow(reg, reg.OpenKey(key, names[0]), path, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_job_reg_import");
  static const auto registry = platform::Registry::OpenMemory();
  static QTemporaryDir dir;
  static TConGlobals globals;
  static TScopedCurrentGlobals current(&globals);
  const auto old = platform::SetDefaultRegistry(registry);
  const QString file = dir.path() + "/job.reg";
  fuzz_support::WriteInputFile(file, data, size);

  TRegistryCtrl store;
  store.SetRegistry(registry);
  store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
  store.SetCanCreate(true);
  navjobfiles::TJobImport result;
  std::string error;
  const bool read = navjobfiles::ImportJobRegFile(&store, "Job", file.toStdString(), result, error);
  // A file that cannot be taken is refused naming the file.
  Require(read == error.empty());
  if (!read) Require(error.find(file.toStdString()) != std::string::npos);
  const platform::RegKey hkcu = registry->RootKey(platform::RegRoot::CurrentUser);
  Require(OnlyBelow(*registry, hkcu, {"SOFTWARE", "Brekkanso", "Drosna", "NavV4", "NavJobs", "Job"}, 0));
  TNavJobRec job;
  ReadNavJob(job, &store, NavJobKey("Job"));
  Require(job.Config.UnitAllocation.Units.size() <= size_t(navjobs::kMaxUnits));
  Require(job.Config.UnitAllocation.Units.size() == job.Config.UnitAllocation.MaxUnits);
  RequireOnlyTheJobAndEmpty(*registry);
  platform::SetDefaultRegistry(old);
  return 0;
}
