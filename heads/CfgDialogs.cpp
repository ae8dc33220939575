#include "heads/CfgDialogs.h"

#include "heads/BrakkaV4CfgSetup.h"
#include "heads/DigSonV4CfgSetup.h"
#include "heads/GenTransponderV4CfgSetup.h"
#include "heads/NavAHRSCfgSetup.h"
#include "heads/PellixINSCfgSetup.h"
#include "heads/PlintCfgSetup.h"
#include "heads/QelCfgSetup.h"
#include "heads/SonarCfgSetup.h"
#include "heads/TalmiraCfgSetup.h"
#include "heads/ZephModemV2CfgSetup.h"

std::unique_ptr<TUserCfgDialog> MakeUserCfgDialog(TUserCfgDialogClass cls, TConHead &head) {
  switch (cls) {
  case TUserCfgDialogClass::QelCfgSetup: return std::make_unique<TfrmQelCfgSetup>(&head);
  case TUserCfgDialogClass::SonarCfgSetup: return std::make_unique<TfrmSonarCfgSetup>(&head);
  case TUserCfgDialogClass::PlintCfgSetup: return std::make_unique<TfrmPlintCfgSetup>(&head);
  case TUserCfgDialogClass::TalmiraCfgSetup: return std::make_unique<TfrmTalmiraCfgSetup>(&head);
  case TUserCfgDialogClass::DigSonV4CfgSetup: return std::make_unique<TfrmDigSonV4CfgSetup>(&head);
  case TUserCfgDialogClass::GenTransponderV4CfgSetup: return std::make_unique<TfrmGenTransponderV4CfgSetup>(&head);
  case TUserCfgDialogClass::ZephModemV2CfgSetup: return std::make_unique<TfrmZephModemV2CfgSetup>(&head);
  case TUserCfgDialogClass::PellixINSCfgSetup: return std::make_unique<TfrmPellixINSCfgSetup>(&head);
  case TUserCfgDialogClass::NavAHRSCfgSetup: return std::make_unique<TfrmNavAHRSCfgSetup>(&head);
  case TUserCfgDialogClass::BrakkaV4CfgSetup: return std::make_unique<TfrmBrakkaV4CfgSetup>(&head);
  default: return nullptr;
  }
}
