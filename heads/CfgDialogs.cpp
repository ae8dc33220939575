/*
 * Turns a dialog class value into a newly built configuration dialog for one head, so that callers
 * need neither the concrete dialog types nor their headers. Every dialog is built the same way,
 * from a pointer to the head, and is handed back through the common base type.
 */
#include "heads/CfgDialogs.h"

#include "heads/AttSensCfgSetup.h"
#include "heads/BathyCfgSetup.h"
#include "heads/BrakkaV4CfgSetup.h"
#include "heads/DigSonV4CfgSetup.h"
#include "heads/DigTransceiverCfgSetup.h"
#include "heads/DopplerCfgSetup.h"
#include "heads/GenTransponderV4CfgSetup.h"
#include "heads/Kor100ModemCfgSetup.h"
#include "heads/MultiHeadCfgSetup.h"
#include "heads/NavAHRSCfgSetup.h"
#include "heads/PellixINSCfgSetup.h"
#include "heads/DigBatCfgSetup.h"
#include "heads/PlintCfgSetup.h"
#include "heads/QelCfgSetup.h"
#include "heads/SonarCfgSetup.h"
#include "heads/TalmiraCfgSetup.h"
#include "heads/TransponderV4CfgSetup.h"
#include "heads/WexelCfgSetup.h"
#include "heads/ZephModemV2CfgSetup.h"

// The caller owns the returned dialog, while the head stays with the caller and is only lent by
// pointer. A new dialog needs its header above and a case here, and its class must derive from
// TUserCfgDialog or the conversion of the returned pointer will not compile.
std::unique_ptr<TUserCfgDialog> MakeUserCfgDialog(TUserCfgDialogClass cls, TConHead &head) {
  switch (cls) {
  case TUserCfgDialogClass::QelCfgSetup: return std::make_unique<TfrmQelCfgSetup>(&head);
  case TUserCfgDialogClass::SonarCfgSetup: return std::make_unique<TfrmSonarCfgSetup>(&head);
  case TUserCfgDialogClass::PlintCfgSetup: return std::make_unique<TfrmPlintCfgSetup>(&head);
  case TUserCfgDialogClass::DigBatCfgSetup: return std::make_unique<TfrmDigBatCfgSetup>(&head);
  case TUserCfgDialogClass::TalmiraCfgSetup: return std::make_unique<TfrmTalmiraCfgSetup>(&head);
  case TUserCfgDialogClass::DigSonV4CfgSetup: return std::make_unique<TfrmDigSonV4CfgSetup>(&head);
  case TUserCfgDialogClass::GenTransponderV4CfgSetup: return std::make_unique<TfrmGenTransponderV4CfgSetup>(&head);
  case TUserCfgDialogClass::ZephModemV2CfgSetup: return std::make_unique<TfrmZephModemV2CfgSetup>(&head);
  case TUserCfgDialogClass::PellixINSCfgSetup: return std::make_unique<TfrmPellixINSCfgSetup>(&head);
  case TUserCfgDialogClass::NavAHRSCfgSetup: return std::make_unique<TfrmNavAHRSCfgSetup>(&head);
  case TUserCfgDialogClass::BrakkaV4CfgSetup: return std::make_unique<TfrmBrakkaV4CfgSetup>(&head);
  case TUserCfgDialogClass::BathyV3CfgSetup: return std::make_unique<TfrmBathyV3CfgSetup>(&head);
  case TUserCfgDialogClass::BathyV4CfgSetup: return std::make_unique<TfrmBathyV4CfgSetup>(&head);
  case TUserCfgDialogClass::TransponderV4CfgSetup: return std::make_unique<TfrmTransponderV4CfgSetup>(&head);
  case TUserCfgDialogClass::MultiHeadCfgSetup: return std::make_unique<TfrmMultiHeadCfgSetup>(&head);
  case TUserCfgDialogClass::DopplerCfgSetup: return std::make_unique<TfrmDopplerCfgSetup>(&head);
  case TUserCfgDialogClass::DigEchosounderV4CfgSetup: return std::make_unique<TfrmDigEchosounderV4CfgSetup>(&head);
  case TUserCfgDialogClass::DigOstrelV4CfgSetup: return std::make_unique<TfrmDigOstrelV4CfgSetup>(&head);
  case TUserCfgDialogClass::WexelCfgSetup: return std::make_unique<TfrmWexelCfgSetup>(&head);
  case TUserCfgDialogClass::Kor100ModemCfgSetup: return std::make_unique<TfrmKor100ModemCfgSetup>(&head);
  case TUserCfgDialogClass::AttSensCfgSetup: return std::make_unique<TfrmAttSensCfgSetup>(&head);
  // A value with no case of its own gives null, so callers must test the result before using it.
  // Because of this default, compilers that warn about enumerators missing from a switch usually
  // stay silent here: a forgotten case shows up only as a null dialog at run time.
  default: return nullptr;
  }
}
