// Fuzz target: configuration files and the records they hold. The input is
// taken as a ".UserBBCfg" file into a unit's record (any size: only exactly
// 250 bytes of the same board and head type may change the record, and
// never the unit's length word), then its first 250 bytes (padded with
// zeros) are shown in each configuration dialog and the Comms Setup dialog
// and stored back as OK stores them. Storing untouched controls must never
// be refused and may change only the bytes that the dialogs normalise or
// derive. The input is also read as a bathymetric coefficient file: what
// is read is written and read again to the same text.

#include "fuzz/FuzzSupport.h"
#include "heads/dialogs/AttSensCfgSetup.h"
#include "heads/dialogs/BathyCfgSetup.h"
#include "heads/dialogs/BathyCoeffFile.h"
#include "heads/dialogs/BrakkaV4CfgSetup.h"
#include "heads/dialogs/CommsSetup.h"
#include "heads/dialogs/DigBatCfgSetup.h"
#include "heads/dialogs/DigSonV4CfgSetup.h"
#include "heads/dialogs/DigTransceiverCfgSetup.h"
#include "heads/dialogs/DopplerCfgSetup.h"
#include "heads/dialogs/GenTransponderV4CfgSetup.h"
#include "heads/dialogs/Kor100ModemCfgSetup.h"
#include "heads/dialogs/MultiHeadCfgSetup.h"
#include "heads/dialogs/NavAHRSCfgSetup.h"
#include "heads/dialogs/PellixINSCfgSetup.h"
#include "heads/dialogs/PlintCfgSetup.h"
#include "heads/dialogs/QelCfgSetup.h"
#include "heads/dialogs/SonarCfgSetup.h"
#include "heads/dialogs/TalmiraCfgSetup.h"
#include "heads/dialogs/TransponderV4CfgSetup.h"
#include "heads/dialogs/UserCfgFile.h"
#include "heads/dialogs/WexelCfgSetup.h"
#include "heads/dialogs/ZephModemV2CfgSetup.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

using fuzz_support::Require;

void EnsureApplication() {
  fuzz_support::EnsureApplication("fuzz_cfg_record", fuzz_support::TApplicationKind::Widgets);
}

// The numbers from .. to added to more.
std::set<int> Range(int from, int to, std::set<int> more = {}) {
  for (int i = from; i <= to; ++i) more.insert(i);
  return more;
}

// Shows the record in a dialog and stores it back: only the allowed bytes
// may differ.

void RoundTrip(TBasicUserCfgSetupForm &d, const TUserCfgRecord &record, const std::set<int> &allowed) {
  d.UserCfg = record;
  d.LoadControls();
  try {
    d.StoreControls();
  } catch (const std::exception &) {
    std::abort(); // an untouched control is never refused
  }
  for (int i = 0; i < int(record.size()); ++i)
    if (!allowed.count(i)) Require(d.UserCfg[size_t(i)] == record[size_t(i)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  EnsureApplication();
  const ByteSpan input(data, size);

  // The file into a unit's record.
  TUserCfgRecord unit{};
  for (size_t i = 0; i < unit.size(); ++i) unit[i] = uint8_t(i * 7);
  unit[6] = size > 6 ? data[6] : 15;
  unit[46] = size > 46 && size % 2 ? data[46] : 33;
  const TUserCfgRecord before = unit;
  const TUserCfgFileResult result = TakeUserCfgFile(unit, input);
  if (result != TUserCfgFileResult::Taken) Require(unit == before);
  Require((result == TUserCfgFileResult::WrongSize) == (size != kUserCfgFileSize));
  Require(unit[4] == before[4] && unit[5] == before[5]);

  // The bytes as a record in the dialogs.
  TUserCfgRecord record{};
  std::copy_n(data, std::min(size, record.size()), record.begin());
  static auto *sonar = new TfrmSonarCfgSetup(nullptr);
  static auto *qel = new TfrmQelCfgSetup(nullptr);
  static auto *plint = new TfrmPlintCfgSetup(nullptr);
  static auto *comms = new TfrmCommsSetup;
  static auto *hub = new TfrmBrakkaV4CfgSetup(nullptr);
  RoundTrip(*sonar, record, {46, 48, 50, 58, 72, 74, 80, 82, 84, 86, 176, 184, 185});
  qel->Node = record[0];
  RoundTrip(*qel, record, {46, 47, 49, 50, 68, 69, 70, 71, 72});
  RoundTrip(*plint, record, {});
  // Multibeam sonar: the port bytes become flags, a known baud rate and
  // zero spares.
  static auto *talmira = new TfrmTalmiraCfgSetup(nullptr);
  std::set<int> ports;
  for (int i = 74; i <= 87; ++i) ports.insert(i);
  RoundTrip(*talmira, record, ports);
  // Digital sonar: flags, the held frequencies and axis gains, the power
  // level held to its list, channel 1's receive values derived in PSBP
  // mode and channel 2's shared filter length.
  static auto *digSon = new TfrmDigSonV4CfgSetup(nullptr);
  std::set<int> digSonBytes{89, 133, 134, 135, 136, 158, 161, 214, 215};
  for (auto [first, last] : {std::pair{47, 58}, std::pair{76, 83}, std::pair{90, 101}, std::pair{119, 126}})
    for (int i = first; i <= last; ++i) digSonBytes.insert(i);
  RoundTrip(*digSon, record, digSonBytes);
  // Generic transponder: flags, DDS transmit mode, no LUT pulse fields.
  static auto *genTp = new TfrmGenTransponderV4CfgSetup(nullptr);
  std::set<int> genTpBytes{177, 178, 179, 180, 181, 194, 195, 196, 197, 198};
  for (int i = 201; i <= 209; ++i) genTpBytes.insert(i);
  RoundTrip(*genTp, record, genTpBytes);
  // Modem: flags, and the packet bits and unit identifier held to the
  // identifier bits.
  static auto *zeph = new TfrmZephModemV2CfgSetup(nullptr);
  RoundTrip(*zeph, record, {49, 56, 57, 58, 59, 60, 61});
  // Inertial unit: shown only.
  static auto *pellix = new TfrmPellixINSCfgSetup(nullptr);
  RoundTrip(*pellix, record, {});
  // Digital bathy: flags, half duplex for RS485, the constants after the
  // coefficients.
  static auto *bathy = new TfrmDigBatCfgSetup(nullptr);
  RoundTrip(*bathy, record, {66, 67, 68, 69, 74, 95, 208, 209, 210, 211, 212, 213, 214, 215});
  // AHRS: the option flags as flags to set and to clear, the output format
  // in its own form.
  static auto *ahrs = new TfrmNavAHRSCfgSetup(nullptr);
  RoundTrip(*ahrs, record, {155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 184});
  // The hub dialog derives the UART and flag bytes, folds the responder
  // connection into the port bytes and holds the 0/1 and spin bytes to
  // their ranges.
  RoundTrip(*hub, record, {48, 50, 51, 52, 53, 54, 69, 71, 135});

  // The dialogs of the later devices: flags store 1 or 0; derived values,
  // rates worked out from filters, the first entry of lists that offer no
  // other, and (V3) coefficients holding no number may change.
  static auto *doppler = new TfrmDopplerCfgSetup(nullptr);
  RoundTrip(*doppler, record, Range(47, 54, Range(80, 83, {122})));
  static auto *multi = new TfrmMultiHeadCfgSetup(nullptr);
  std::set<int> enabled{71};
  for (int i = 0; i < 8; ++i) enabled.insert(49 + 3 * i);
  RoundTrip(*multi, record, enabled);
  static auto *transponder = new TfrmTransponderV4CfgSetup(nullptr);
  std::set<int> rates = Range(235, 236, Range(240, 246));
  for (int p = 0; p < 5; ++p) rates = Range(58 + 22 * p, 61 + 22 * p, rates);
  RoundTrip(*transponder, record, rates);
  static auto *echo = new TfrmDigEchosounderV4CfgSetup(nullptr);
  RoundTrip(*echo, record, Range(106, 109, {90, 93, 95, 96, 116, 120}));
  static auto *ostrel = new TfrmDigOstrelV4CfgSetup(nullptr);
  RoundTrip(*ostrel, record, {});
  static auto *wexel = new TfrmWexelCfgSetup(nullptr);
  RoundTrip(*wexel, record, {});
  static auto *att = new TfrmAttSensCfgSetup(nullptr);
  RoundTrip(*att, record, Range(47, 50));
  static auto *kor = new TfrmKor100ModemCfgSetup(nullptr);
  kor->UserCfg = record;
  kor->show(); // the firmware flags come with showing
  RoundTrip(*kor, record, Range(55, 62, {65}));
  kor->hide();
  static auto *v3 = new TfrmBathyV3CfgSetup(nullptr);
  RoundTrip(*v3, record, Range(50, 169, Range(174, 249)));
  static auto *v4 = new TfrmBathyV4CfgSetup(nullptr);
  RoundTrip(*v4, record, Range(106, 109, Range(154, 189, {190, 222, 224})));

  // The bytes as a coefficient file.
  const TBathyCoeffsRead coeffs = ReadBathyCoeffs(std::string_view(reinterpret_cast<const char *>(data), size));
  if (coeffs.Found) {
    const std::string once = WriteBathyCoeffs(coeffs.Coeffs);
    const TBathyCoeffsRead again = ReadBathyCoeffs(once);
    Require(again.Found && again.Error.empty());
    Require(WriteBathyCoeffs(again.Coeffs) == once);
  }

  std::copy_n(record.begin() + 12, comms->Block.size(), comms->Block.begin());
  const auto block = comms->Block;
  comms->HeadType = record[46];
  comms->show();
  comms->done(QDialog::Accepted);
  for (size_t i = 0; i < block.size(); ++i)
    if (i != 10 && i != 12 && i != 22 && i != 24) Require(comms->Block[i] == block[i]);
  // What showing and hiding posted (layout and window events) runs now, as
  // the event loop would, instead of piling up.
  QCoreApplication::processEvents();
  return 0;
}
