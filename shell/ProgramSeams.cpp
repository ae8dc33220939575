#include "shell/ProgramSeams.h"

#include "ins/ConAttitude.h"
#include "ins/ConSolvaneComms.h"
#include "positioning/head/ConKorNavDulmarHsComms.h"
#include "positioning/head/ConKorNavScopeHS4.h"
#include "sonar/node/ConSonarSound.h"
#include "video/VideoLogHub.h"

TDataModSeams ProgramSeams() {
  TDataModSeams seams;
  // The sonification node; with no MIDI output it says so once and stays quiet.
  seams.SonarSound = [](QObject *owner) -> TConNode * { return new TConSonarSound(owner); };
  // The attitude head node; its records go to the global state.
  seams.Attitude = NewDataModAttitude;
  // The INS link of the link group's "Comms" entries of kind 21.
  seams.LinkMakers[21] = NewInsLink;
  // The oscilloscope USBL receiver (kind 7) and the navigation hub's fast
  // output (kind 8).
  seams.LinkMakers[7] = NewScopeReceiver;
  seams.LinkMakers[8] = NewNavHubLink;
  // The video windows' recordings, as the logger sees them; one for the
  // program's whole run.
  static TVideoLogHub videoHub;
  seams.Video = &videoHub;
  return seams;
}
