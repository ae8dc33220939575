/*
 * Works out the state and the identity text of one instrument's row from the programming node's
 * records of it. NodeRowState compares firmware and FPGA versions with their files.
 * NetworkRowState takes such a state and may replace it, because the address is off this
 * computer's subnets or because a multibeam sonar's FPGA files differ from its status. Text and
 * colour are looked up from the resulting state, while CpuIdText reads the version records on its
 * own.
 */
#include "heads/setup/SetupRows.h"

#include "core/base/Bytes.h"
#include "core/globals/ConGlobals.h"
#include "heads/programming/ConSetup.h"
#include "heads/setup/SetupRules.h"

#include <array>
#include <filesystem>

namespace {

constexpr uint32_t kClassC = 0xFFFFFF00u;

// A multibeam FPGA file's version differs from the one the sonar reports
// (a version of 0, or a file that is not there, is not compared).
bool FpgaFilesDiffer(TConHead &head, uint16_t first, uint16_t second, const std::string &key) {
  const std::pair<std::string, uint16_t> files[] = {{head.GetBFFpgaFileName(), first},
                                                    {head.GetDAFpgaFileName(), second}};
  for (const auto &[name, version] : files) {
    if (name.empty() || version == 0) continue;
    const std::string path = head.GetBinFilePath() + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    // A file whose header can't be read gives no version and so counts as no difference.
    const auto fileVersion = MultibeamFpgaFileVersion(path, key);
    if (fileVersion && *fileVersion != version) return true;
  }
  return false;
}

} // namespace

const char *NodeRowStateText(TNodeRowState state) {
  static const char *const texts[] = {"Unknown",     "Update",        "OK",           "Timeout",
                                      "Update Fpga", "Update D_Fpga", "Change IP Addr"};
  // The texts stand in the order of the enum; a value past its end gives an empty text instead of
  // a read beyond the array.
  return state <= nrsChangeIpAddr ? texts[state] : "";
}

QColor NodeRowStateColour(TNodeRowState state) {
  switch (state) {
  case nrsUnknown: return QColor(255, 255, 0);
  case nrsOK: return QColor(0, 255, 0);
  case nrsTimeout: return QColor(128, 128, 128);
  default: return QColor(255, 0, 0);
  }
}

TNodeRowState NodeRowState(TConSetup &s, TNodes n, bool timedOut) {
  if (timedOut) return nrsTimeout;
  // Later tests override earlier ones. A main FPGA mismatch replaces even Update, but the daughter
  // FPGA is looked at only from OK, so firmware and main FPGA are dealt with first.
  TNodeRowState state = nrsUnknown;
  if (s.IsConfigured(n)) state = nrsUpdate;
  if (s.FirmwareMatches(n)) state = nrsOK;
  if (s.FpgaVersionValid(n) && s.FpgaFileExists(n) && !s.FpgaFileMatches(n)) state = nrsUpdateFpga;
  if (state == nrsOK && s.DaughterFpgaValid(n) && s.DaughterFpgaFileExists(n) && !s.DaughterFpgaMatches(n))
    state = nrsUpdateDaughterFpga;
  return state;
}

TNodeRowState NetworkRowState(TConSetup &s, TNodes n, TNodeRowState state, uint32_t address,
                              const TTalmiraStatusTable &status, const std::string &firmwareKey) {
  if (state == nrsTimeout) return state;
  // No mask is known here, so the first three octets decide. An address of 0 means none was
  // announced and leaves the state alone.
  if (!s.IsConfigured(n)) return address != 0 && !OnLocalSubnet(address, kClassC) ? nrsChangeIpAddr : state;
  const std::string type = NodeTypeName(n);
  if (type != "Talmira" && type != "Talmira Profiler") {
    std::array<uint8_t, 250> cfg{};
    s.GetUserConfigRec(n, cfg);
    const uint8_t headType = cfg[46];
    if ((headType == 39 || headType == 40 || headType == 44) && address != 0 && !OnLocalSubnet(address, kClassC))
      return nrsChangeIpAddr;
    return state;
  }
  const TTalmiraSelection &selection = CurrentGlobals->TalmiraSelection();
  for (size_t k = 0; k < selection.size() && k < status.size(); ++k) {
    if (selection[k].Node != n) continue;
    const ByteSpan packet(status[k].Status);
    // The sonar reports its own mask, so that is used in place of the class C one. A wrong address
    // wins over an FPGA difference.
    const uint32_t sonarAddress = GetBE<uint32_t>(packet, 16), mask = GetBE<uint32_t>(packet, 58);
    if (!OnLocalSubnet(sonarAddress, mask)) {
      state = nrsChangeIpAddr;
    } else if (TConHead *head = s.NodeHead(n);
               head && FpgaFilesDiffer(*head, GetLE<uint16_t>(packet, 8), GetLE<uint16_t>(packet, 110), firmwareKey)) {
      state = nrsUpdateFpga;
    }
  }
  return state;
}

QString CpuIdText(TConSetup &s, TNodes n, bool hubVariant) {
  const uint32_t word = s.GetVersionWord(n);
  // The low byte is the software version: a word ending in 12 hex gives "S18".
  const unsigned software = word & 0xff;
  if (s.FpgaVersionValid(n)) {
    std::array<uint8_t, 14> fpga{};
    s.GetFpgaVersionRec(n, fpga);
    // The bracketed byte is hex padded with a space, so 5 shows as "[ 5]".
    QString text = QString::asprintf("S%u F%u[%2x]", software, unsigned(fpga[9]), unsigned(fpga[0]));
    if (hubVariant) {
      std::array<uint8_t, 250> cfg{};
      s.GetUserConfigRec(n, cfg);
      if (s.GetBoardType(n) == 15 && (cfg[46] == 19 || cfg[46] == 48) && (cfg[54] & 1))
        text += QString::asprintf(" D%u[%2x]", unsigned(cfg[64]), unsigned(cfg[55]));
    }
    return text;
  }
  const uint8_t board = s.GetBoardType(n);
  if (board == 15 || board == 1) return QString::asprintf("S%u", software);
  return QString::asprintf("%8.8x", word);
}
