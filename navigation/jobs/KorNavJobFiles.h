#pragma once
// Job folders and the recent-job list of the navigation window: a job's
// "job.reg" written as registry-editor text, found in a folder whatever
// its letter case, and read back into the settings, taking only what
// belongs to the job it names (its own key, the value kinds a job keeps)
// and reporting what was refused.

#include <QString>
#include <string>
#include <vector>

class TConGlobals;
class TRegistryCtrl;
struct TGPSInfo;

namespace navjobfiles {

// Writes the job's key ("NavV4\NavJobs\" + name) with its sub-keys into
// fileName, first line "Windows Registry Editor Version 5.00". False with
// the reason in error.
bool WriteJobRegFile(TRegistryCtrl *store, const std::string &jobName, const std::string &fileName, std::string &error);

// The job file in a folder, "job.reg" in any letter case; empty when none.
QString FindJobRegFile(const QString &folder);

struct TJobImport {
  int Imported = 0;                 // values written
  std::vector<std::string> Refused; // "key\value" or "key" of each refusal
};
// Reads a job file and writes into the store only the values below the
// job's own key whose kind is one a job keeps (string, 32-bit number,
// binary); key and value deletions are refused too. False when the file
// cannot be read or parsed (nothing written), with the reason in error.
bool ImportJobRegFile(TRegistryCtrl *store, const std::string &jobName, const std::string &fileName, TJobImport &result,
                      std::string &error);

// The recent-job list in "NavV4".
bool IsRecentJob(TRegistryCtrl *store, const std::string &name);
int NextRecentJobIndex(TRegistryCtrl *store);
// Records the job in the next slot unless it is listed already or that
// slot is taken (the list then stays as it is).
void AddRecentJob(TRegistryCtrl *store, const std::string &name, const std::string &path);

// Puts a job's GPS choices (the sentences shown, the grid conversion, its
// projection and ellipsoid) in force in the global GPS settings. The job
// dialog takes its GPS page from those settings and saves it into the job,
// so a job made or loaded with choices other than the ones in force would
// lose them at its next "Save".
void PutJobGPSInForce(const TGPSInfo &gps, TConGlobals &globals);

} // namespace navjobfiles
