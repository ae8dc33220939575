#pragma once
// The class table of the shell: which window class an application class
// (`TAppClasses`, stored per window as "AppClass") creates. Eighteen classes
// have a window class; the subsystems that build those windows register
// them here when the program starts (app/main.cpp), and a class without one
// creates no window: its dock stays empty.

#include "appform/BasicAppForm.h"
#include "core/exchange/AppClasses.h"

#include <array>

class TAppClassTable {
public:
  // The application classes that have a window class.
  static bool HasWindowClass(TAppClasses cls);

  // Registers the window class of an application class; false (nothing
  // registered) for a class that has no window.
  bool Register(TAppClasses cls, TAppFormClass formClass);
  // The window class; empty when none is registered.
  TAppFormClass FormClass(TAppClasses cls) const;

private:
  std::array<TAppFormClass, 256> classes_;
};
