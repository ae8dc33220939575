/*
 * Holds the rules that a new address, board type or configuration record must pass before it is
 * used on a head, and reads the version in a multibeam FPGA file. Refused input comes back as
 * false or an empty optional. For the version, the file function reads the first bytes and hands
 * them to the header function, with a key such as MultibeamFirmwareKey finds.
 */
#include "heads/setup/SetupRules.h"

#include "core/settings/RegistryCtrl.h"
#include "multibeam/TfbKeyDefault.h"
#include "platform/LocalAddresses.h"

#include <QFile>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kKeyLength = sizeof talmira::kDefaultTfbKey - 1;
constexpr size_t kHeaderLength = 10;
constexpr size_t kScrambled = 9;
} // namespace

// A mask of 0 makes any address agree as soon as one local address exists; with no local address
// the answer is false.
bool OnLocalSubnet(uint32_t address, uint32_t mask) {
  for (uint32_t local : platform::ActiveLocalAddresses().Addresses())
    if ((local & mask) == (address & mask)) return true;
  return false;
}

bool TalmiraAddressValid(uint32_t address, uint32_t current) {
  if (address == current) return true;
  const uint32_t a = address >> 24, d = address & 0xff;
  if (address == 0xC0A802C8u || a == 0 || d == 0 || d == 255 || a == 127 || (a >= 224 && a <= 239)) return false;
  for (uint32_t local : platform::ActiveLocalAddresses().Addresses())
    if (local == address) return false;
  return true;
}

std::optional<TNodes> NewNodeAddress(const QString &text, TNodes current, const std::function<bool(TNodes)> &inUse) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  // This returns before the range tests, so an empty text keeps even a current node in a reserved
  // range, while typing that same number is refused.
  if (!ok) return current;
  if (v <= 0 || v >= 255) return std::nullopt;
  if ((v >= 85 && v <= 90) || (v >= 100 && v <= 109) || (v >= 211 && v <= 253)) return std::nullopt;
  if (v != current && inUse && inUse(TNodes(v))) return std::nullopt;
  return TNodes(v);
}

std::optional<uint8_t> NewBoardType(const QString &text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok || v < 0 || v > 15) return std::nullopt;
  return uint8_t(v);
}

std::string MultibeamFirmwareKey(TRegistryCtrl *store) {
  if (store) {
    // A key of another length is passed over, and the next source is tried.
    const std::string key = store->ReadString("System", "TalmiraFirmwareKey", "");
    if (key.size() == kKeyLength) return key;
  }
  if (const char *env = std::getenv("TALMIRA_TFB_KEY"); env && std::strlen(env) == kKeyLength) return env;
  return talmira::kDefaultTfbKey;
}

std::optional<uint16_t> MultibeamFpgaHeaderVersion(ByteSpan header, const std::string &key) {
  if (header.size() < kHeaderLength || key.size() < kScrambled) return std::nullopt;
  std::array<uint8_t, kHeaderLength> h{};
  std::copy_n(header.begin(), kHeaderLength, h.begin());
  for (size_t i = 0; i < kScrambled; ++i) h[i] ^= uint8_t(key[i]);
  // After the swap the little-endian read takes byte 2 of the file as the high byte: descrambled
  // 01 10 gives 0x0110.
  std::swap(h[2], h[3]);
  return GetLE<uint16_t>(ByteSpan(h), 2);
}

std::optional<uint16_t> MultibeamFpgaFileVersion(const std::string &path, const std::string &key) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.read(qint64(kHeaderLength));
  return MultibeamFpgaHeaderVersion(
      ByteSpan(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), key);
}

bool UserConfigFileFits(ByteSpan fileRecord, ByteSpan unitRecord) {
  // Byte 46 is the last one compared, so both records need at least 47 bytes.
  if (fileRecord.size() <= 46 || unitRecord.size() <= 46) return false;
  if (fileRecord[6] != unitRecord[6]) return false;
  return fileRecord[6] != 15 || fileRecord[46] == unitRecord[46];
}

void KeepUnitValues(MutableByteSpan fileRecord, ByteSpan unitRecord) {
  // A word is copied only when it lies wholly inside both records.
  for (size_t at : {202u, 206u, 210u})
    if (at + 4 <= fileRecord.size() && at + 4 <= unitRecord.size())
      StoreLE<uint32_t>(fileRecord, at, GetLE<uint32_t>(unitRecord, at));
}
