/*
 * Moves one job's settings between the store and registry text, keeps the list of recent jobs and
 * puts a job's GPS choices in force. Export and import build the job's key path the same way;
 * import parses the whole file first, then tests each key against that path and writes value by
 * value. The recent list consists of numbered name and path pairs with an index that tells the
 * slot used last.
 */
#include "navigation/jobs/KorNavJobFiles.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegTransfer.h"
#include "core/settings/RegistryCtrl.h"
#include "navbase/NavJobs.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace navjobfiles {

namespace {

// How much of a bad line an error message quotes.
constexpr size_t kJobLineShown = 120;

// The job's key path from the store's root, without a leading "\".
std::string JobKeyPathOf(TRegistryCtrl *store, const std::string &jobName) {
  // Backslashes go from both ends because BelowJobKey compares against this form and expects the
  // separator right after it.
  std::string path = store->GetKeyPath(NavJobKey(jobName));
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// The part of a key path below the job's key ("" for the key itself), or
// false when the key is not the job's.
bool BelowJobKey(const std::string &keyPath, const std::string &jobPath, std::string &rest) {
  std::string key = keyPath;
  while (!key.empty() && key.front() == '\\') key.erase(0, 1);
  if (SameText(key, jobPath)) {
    rest.clear();
    return true;
  }
  // The character after the job's path has to be a backslash, or a job whose name merely begins
  // alike would match: for "NavJobs\Pier" the key "NavJobs\Pier\Charts" passes and leaves
  // "Charts", while "NavJobs\Pier2" fails on the "2".
  if (key.size() <= jobPath.size() + 1 || key[jobPath.size()] != '\\' ||
      !SameText(std::string_view(key).substr(0, jobPath.size()), jobPath))
    return false;
  rest = key.substr(jobPath.size() + 1);
  // A sub-key path that climbs or holds empty parts is not one of the job's.
  size_t start = 0;
  // With <= a trailing backslash is noticed too: for "Charts\" the second pass starts at 7, the
  // size, finds an empty part and refuses the key.
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

} // namespace

bool WriteJobRegFile(TRegistryCtrl *store, const std::string &jobName, const std::string &fileName,
                     std::string &error) {
  error.clear();
  if (!store) {
    error = "No settings store";
    return false;
  }
  // Exceptions from the export or the file end here as error text, so a caller has only the result
  // to check.
  try {
    TRegMemStream stream;
    if (const int rc = RegExportKeyToStream(&stream, store->GetRootKey(), JobKeyPathOf(store, jobName)); rc != 0) {
      error = SysErrorMessage(rc);
      return false;
    }
    stream.SaveToFile(fileName);
  } catch (const std::exception &e) {
    error = e.what();
    return false;
  }
  return true;
}

// The names are listed and compared because a file system that tells case apart would not find
// "JOB.REG" under a fixed name. With several spellings the first one listed is taken.
QString FindJobRegFile(const QString &folder) {
  const QDir dir(folder);
  for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
    if (name.compare(QStringLiteral("job.reg"), Qt::CaseInsensitive) == 0) return dir.filePath(name);
  return QString();
}

// True means only that the file was read and held keys: even then each key may have been refused,
// so the caller has to look at result. Values written before a refused one stay written.
bool ImportJobRegFile(TRegistryCtrl *store, const std::string &jobName, const std::string &fileName, TJobImport &result,
                      std::string &error) {
  result = {};
  error.clear();
  if (!store) {
    error = "No settings store";
    return false;
  }
  if (std::string fault = NavJobNameFault(jobName); !fault.empty()) {
    error = fault;
    return false;
  }
  TRegFile file;
  try {
    file.LoadFromFile(fileName);
  } catch (const EOSError &e) {
    // The system's text names nothing in the file: say which line it was.
    if (e.Line > 0) {
      std::string text = e.LineText;
      if (text.size() > kJobLineShown) text = text.substr(0, kJobLineShown) + "...";
      error = "Cannot read " + fileName + ": line " + std::to_string(e.Line) + " is not valid settings text: " + text;
    } else {
      error = fileName + ": " + e.what();
    }
    return false;
  } catch (const std::exception &e) {
    error = fileName + ": " + e.what();
    return false;
  }
  if (file.Keys().empty()) {
    error = fileName + " holds no settings";
    return false;
  }
  const std::string jobPath = JobKeyPathOf(store, jobName);
  const std::string jobSection = NavJobKey(jobName);
  for (const auto &key : file.Keys()) {
    std::string rest;
    // A key outside the job is refused as a whole, with one entry for the key and none for its
    // values.
    if (key->Root != store->GetRootKey() || !BelowJobKey(key->Path, jobPath, rest)) {
      result.Refused.push_back(key->FullPath());
      continue;
    }
    if (key->Deleted) {
      result.Refused.push_back(key->FullPath());
      continue;
    }
    // The store is addressed by section name, not by the full key path used for the comparison.
    const std::string section = rest.empty() ? jobSection : jobSection + "\\" + rest;
    for (const auto &value : key->Values()) {
      const std::string where = key->FullPath() + "\\" + value->Name;
      bool written = false;
      // Deletions and values without a name fall through with written still false and so end up in
      // Refused, as do the kinds the switch does not handle.
      if (!value->Deleted && !value->Name.empty()) {
        switch (value->Type) {
        case platform::regString: {
          std::string text = value->Data;
          // Registry strings may carry their terminator in the data; the text ends at the first
          // zero.
          if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
          written = store->WriteString(section, value->Name, text);
          break;
        }
        case platform::regDWord:
          if (value->Data.size() == 4) {
            const auto *b = reinterpret_cast<const uint8_t *>(value->Data.data());
            // The bytes are stored lowest first: 2A 00 00 00 gives 42 and FF FF FF FF gives -1.
            // Widening to unsigned before the shift keeps a high top byte from overflowing int.
            written = store->WriteInteger(
                section, value->Name,
                int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24));
          }
          break;
        case platform::regBinary:
          // The job keeps its numbers and flags as 8- and 1-byte binaries.
          if (value->Data.size() <= 8)
            written = store->WriteBinary(section, value->Name, value->Data.data(), value->Data.size());
          break;
        default:
          break;
        }
      }
      if (written)
        ++result.Imported;
      else
        result.Refused.push_back(where);
    }
  }
  return true;
}

bool IsRecentJob(TRegistryCtrl *store, const std::string &name) {
  if (!store) return false;
  std::vector<std::string> names;
  store->GetValueNames(navjobs::kNavRoot, names);
  for (const std::string &value : names) {
    // The index shares the prefix of the name slots but holds a number, so it is left out.
    if (value == "MostRecentJobIndex" || !StartsWithText(value, "MostRecentJob")) continue;
    if (store->ReadString(navjobs::kNavRoot, value, "") == name) return true;
  }
  return false;
}

int NextRecentJobIndex(TRegistryCtrl *store) {
  // Slots count from 1: a missing index or store gives 1, index 3 gives 4, and an index at the
  // last slot wraps to 1.
  int n = (store ? store->ReadInteger(navjobs::kNavRoot, "MostRecentJobIndex", 0) : 0) + 1;
  return n > navjobs::kRecentSlots || n < 1 ? 1 : n;
}

void AddRecentJob(TRegistryCtrl *store, const std::string &name, const std::string &path) {
  if (!store || name.empty() || path.empty() || IsRecentJob(store, name)) return;
  const int n = NextRecentJobIndex(store);
  const std::string slot = std::to_string(n);
  // Once all ten slots exist the list stays; new jobs from the wizard move
  // it on.
  if (store->ValueExists(navjobs::kNavRoot, "MostRecentJob" + slot)) return;
  store->WriteString(navjobs::kNavRoot, "MostRecentJob" + slot, name);
  store->WriteString(navjobs::kNavRoot, "MostRecentPath" + slot, path);
  // The index moves only once the slot is filled; a taken slot returns above and leaves it alone.
  store->WriteInteger(navjobs::kNavRoot, "MostRecentJobIndex", n);
}

void PutJobGPSInForce(const TGPSInfo &gps, TConGlobals &globals) {
  globals.SetLatLonMsg(gps.LatLonMsg);
  globals.SetCogSogMsg(gps.CogSogMsg);
  globals.SetHeadingMsg(gps.HeadingMsg);
  globals.SetSetTimeMsg(gps.SetTimeMsg);
  globals.SetEllipsoid(gps.Ellipsoid);
  globals.SetIsUTM(gps.IsUTM);
  globals.SetLLtoEN(gps.LLtoEN);
}

} // namespace navjobfiles
