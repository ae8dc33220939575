/*
 * Decides which application classes may own a window and keeps the form class registered for each
 * of them.
 */
#include "shell/AppClassTable.h"

bool TAppClassTable::HasWindowClass(TAppClasses cls) {
  switch (cls) {
  case atSonar:
  case atProfiler:
  case atBathy:
  case atSpectrum:
  case atSetup:
  case atTestSonar:
  case atSidescan:
  case atDoppler:
  case atVideo3DSim:
  case atAttitude:
  case atSBProfiler:
  case atAcoZoomDock:
  case atAltimeter:
  case atKorNav:
  case atVideo:
  case atSideBar:
  case atUpdate:
  case atTrevanix:
    return true;
  default:
    return false;
  }
}

bool TAppClassTable::Register(TAppClasses cls, TAppFormClass formClass) {
  if (!HasWindowClass(cls)) return false;
  // Registering a class again replaces its earlier form class; FormClass hands out whatever was
  // stored last.
  classes_[cls] = std::move(formClass);
  return true;
}

TAppFormClass TAppClassTable::FormClass(TAppClasses cls) const { return classes_[cls]; }
