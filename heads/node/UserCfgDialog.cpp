/*
 * Chooses the configuration dialog for a device and gives the text name of a dialog class. Board
 * type decides first, and board type 15 goes on to a table indexed by head type. The names come
 * from a second table indexed by the enumerator's value. Both lookups read constant data, keep no
 * state and answer input beyond their tables with None or an empty string.
 */
#include "heads/node/UserCfgDialog.h"

namespace {
using C = TUserCfgDialogClass;

// Board type 15: the dialog by head type (0..48; none beyond).
constexpr C kByHeadType[] = {
    C::None,                     // 0
    C::DigSonV4CfgSetup,         // 1
    C::DigSonV4CfgSetup,         // 2
    C::DigSonV4CfgSetup,         // 3
    C::MultiHeadCfgSetup,        // 4
    C::DigSonV4CfgSetup,         // 5
    C::DigSonV4CfgSetup,         // 6
    C::DopplerCfgSetup,          // 7
    C::DopplerCfgSetup,          // 8
    C::None,                     // 9
    C::DigEchosounderV4CfgSetup, // 10
    C::MultiHeadCfgSetup,        // 11
    C::DigOstrelV4CfgSetup,      // 12
    C::BrakkaV4CfgSetup,         // 13
    C::MultiHeadCfgSetup,        // 14
    C::DigSonV4CfgSetup,         // 15
    C::DigEchosounderV4CfgSetup, // 16
    C::GenTransponderV4CfgSetup, // 17
    C::GenTransponderV4CfgSetup, // 18
    C::BrakkaV4CfgSetup,         // 19
    C::None,                     // 20
    C::WexelCfgSetup,            // 21
    C::Kor100ModemCfgSetup,      // 22
    C::AttSensCfgSetup,          // 23
    C::MultiHeadCfgSetup,        // 24
    C::DigSonV4CfgSetup,         // 25
    C::DigEchosounderV4CfgSetup, // 26
    C::BrakkaV4CfgSetup,         // 27
    C::ZephModemV2CfgSetup,      // 28
    C::ZephModemV2CfgSetup,      // 29
    C::DigSonV4CfgSetup,         // 30
    C::None,                     // 31
    C::DigSonV4CfgSetup,         // 32
    C::DigSonV4CfgSetup,         // 33
    C::TalmiraCfgSetup,          // 34
    C::DigSonV4CfgSetup,         // 35
    C::DigSonV4CfgSetup,         // 36
    C::PellixINSCfgSetup,        // 37
    C::TalmiraCfgSetup,          // 38
    C::DigSonV4CfgSetup,         // 39
    C::DigBatCfgSetup,           // 40
    C::TalmiraCfgSetup,          // 41
    C::NavAHRSCfgSetup,          // 42
    C::TalmiraCfgSetup,          // 43
    C::DigSonV4CfgSetup,         // 44
    C::None,                     // 45
    C::None,                     // 46
    C::None,                     // 47
    C::BrakkaV4CfgSetup,         // 48
};

// Indexed by the value of TUserCfgDialogClass, so the order must follow the enumerators exactly:
// SonarCfgSetup has value 2 and finds "TfrmSonarCfgSetup" in entry 2. An enumerator added in the
// middle needs its name at the same place, or each later class gets its neighbour's name.
constexpr const char *kNames[] = {
    "",
    "TfrmQelCfgSetup",
    "TfrmSonarCfgSetup",
    "TfrmBathyV3CfgSetup",
    "TfrmBathyV4CfgSetup",
    "TfrmAttitudeCfgSetup",
    "TfrmPlintCfgSetup",
    "TfrmTransponderV4CfgSetup",
    "TfrmDigSonV4CfgSetup",
    "TfrmMultiHeadCfgSetup",
    "TfrmDopplerCfgSetup",
    "TfrmDigEchosounderV4CfgSetup",
    "TfrmDigOstrelV4CfgSetup",
    "TfrmBrakkaV4CfgSetup",
    "TfrmGenTransponderV4CfgSetup",
    "TfrmWexelCfgSetup",
    "TfrmKor100ModemCfgSetup",
    "TfrmAttSensCfgSetup",
    "TfrmZephModemV2CfgSetup",
    "TfrmTalmiraCfgSetup",
    "TfrmPellixINSCfgSetup",
    "TfrmDigBatCfgSetup",
    "TfrmNavAHRSCfgSetup",
};
} // namespace

TUserCfgDialogClass UserCfgDialogClassFor(uint8_t boardType, uint8_t headType) {
  switch (boardType) {
  case 0:
  case 6:
    return C::QelCfgSetup;
  case 1:
    return C::SonarCfgSetup;
  case 2:
    return C::BathyV3CfgSetup;
  case 4:
    return C::BathyV4CfgSetup;
  case 5:
    return C::AttitudeCfgSetup;
  case 8:
    return C::PlintCfgSetup;
  case 10:
  case 11:
    return C::TransponderV4CfgSetup;
  // The bounds check keeps head types from 49 up out of the table: 11 gives MultiHeadCfgSetup, 49
  // gives None.
  case 15:
    return headType < std::size(kByHeadType) ? kByHeadType[headType] : C::None;
  default:
    return C::None;
  }
}

// The result is never null and points to a string literal, so the caller must not free it.
const char *UserCfgDialogClassName(TUserCfgDialogClass cls) {
  const size_t i = size_t(cls);
  return i < std::size(kNames) ? kNames[i] : "";
}
