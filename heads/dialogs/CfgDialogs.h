#pragma once
// The program's configuration dialogs, made by the class a head node asks
// for: the factory a head node is given (TConHead::CfgDialogFactory).
// Classes without a dialog yet answer none, and the head's edit then counts
// as not accepted.

#include "heads/node/UserCfgDialog.h"

std::unique_ptr<TUserCfgDialog> MakeUserCfgDialog(TUserCfgDialogClass cls, TConHead &head);
