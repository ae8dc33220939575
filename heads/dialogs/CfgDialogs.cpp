/*
 * Turns a dialog class value into a newly built configuration dialog for one head. The switch does
 * all the work: each case constructs the concrete form with the head's address as its single
 * argument and returns it as a TUserCfgDialog, so the caller handles every form through that one
 * interface. Nothing is kept between calls, so asking twice for the same class gives two
 * independent dialogs.
 */
#include "heads/dialogs/CfgDialogs.h"

#include "heads/dialogs/AttSensCfgSetup.h"
#include "heads/dialogs/BathyCfgSetup.h"
#include "heads/dialogs/BrakkaV4CfgSetup.h"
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
#include "heads/dialogs/WexelCfgSetup.h"
#include "heads/dialogs/ZephModemV2CfgSetup.h"

// The caller owns the result, and the head is passed by reference because a dialog cannot be built
// without one. No widget parent is passed here; TfrmBrakkaV4CfgSetup, for one, then takes its
// default null parent.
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
  // A value with no case ends here, so the caller must test the pointer before using it. Because
  // of this default a compiler does not normally warn about a newly added class value; a new
  // dialog needs its own case above as well as its header.
  default: return nullptr;
  }
}
