#pragma once
// Application classes (the kind of an application window, and the class a
// node serves) and the kinds of remote peer. Both are one byte on the wire
// and in the settings. They are registered with the meta-object system so
// that published properties of these types read and write as names.

#include <QObject>
#include <cstdint>

namespace AppEnums {
Q_NAMESPACE

enum TAppClasses : uint8_t {
  atNull,
  atSonar,
  atProfiler,
  atBathy,
  atSpectrum,
  atSetup,
  atAppSetup,
  atTestSonar,
  atSidescan,
  atDoppler,
  atVideo3DSim,
  atPlint,
  atAttitude,
  atComms,
  atQel,
  atGeneric,
  atStream,
  atGlobals,
  atSBProfiler,
  atBlankDock,
  atDASBProfiler,
  atYerk,
  atTransponder,
  atAcoZoomDock,
  atMultiHead,
  atAltimeter,
  atKorNav,
  atGarnok,
  atVideoRay,
  atEchosounder,
  atLorvask,
  atPluvexG,
  atZephModem,
  atZephAttSen,
  atPellixNav,
  atVideo,
  atSideBar,
  atUpdate,
  atTrevanix,
  atResponderHd,
  atPellixINS
};
Q_ENUM_NS(TAppClasses)

enum TRemoteConnectTypes : uint8_t {
  rctBasic,
  rctHead,
  rctSonarGhost,
  rctSidescanGhost,
  rctStream,
  rctLog,
  rctQel,
  rctKorNav
};
Q_ENUM_NS(TRemoteConnectTypes)

} // namespace AppEnums

using AppEnums::TAppClasses;
using AppEnums::TRemoteConnectTypes;
using enum AppEnums::TAppClasses;
using enum AppEnums::TRemoteConnectTypes;

constexpr int kAppClassCount = 41;
constexpr int kRemoteConnectTypeCount = 8;
