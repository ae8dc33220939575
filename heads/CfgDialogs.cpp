#include "heads/CfgDialogs.h"

#include "heads/PlintCfgSetup.h"
#include "heads/QelCfgSetup.h"
#include "heads/SonarCfgSetup.h"
#include "heads/TalmiraCfgSetup.h"

std::unique_ptr<TUserCfgDialog> MakeUserCfgDialog(TUserCfgDialogClass cls, TConHead &head) {
  switch (cls) {
  case TUserCfgDialogClass::QelCfgSetup: return std::make_unique<TfrmQelCfgSetup>(&head);
  case TUserCfgDialogClass::SonarCfgSetup: return std::make_unique<TfrmSonarCfgSetup>(&head);
  case TUserCfgDialogClass::PlintCfgSetup: return std::make_unique<TfrmPlintCfgSetup>(&head);
  case TUserCfgDialogClass::TalmiraCfgSetup: return std::make_unique<TfrmTalmiraCfgSetup>(&head);
  default: return nullptr;
  }
}
