#pragma once
// A settings store on a registry file of its own, installed as the
// program's registry for the helper's lifetime. Header-only: only the test
// programs that link the core library include it.

#include "core/settings/RegistryCtrl.h"

#include "TestSupport.h"

namespace testing_support {

struct TempSettings {
  TempRegistry file;
  TRegistryCtrl reg;
  TempSettings() { reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna"); }
};

} // namespace testing_support
