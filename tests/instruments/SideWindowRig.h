#pragma once
// A sidescan window with its settings (head at node 10): what the window
// tests and the popup tests open the window with.

#include "instruments/sidescan/SidescanForm.h"
#include "sonar/node/ConSidescan.h"
#include "tests/instruments/InstrumentWindowRig.h"

#include <string>

namespace side_test {

inline constexpr TNodes kSidescanNode = 10;
inline const std::string kSideWindow = "Apps\\Side\\SideScan";
inline const std::string kSideHead = "Heads\\Sidescan 10";

inline void WriteSidescanSettings(TRegistryCtrl &reg) {
  reg.WriteString(kSideWindow, "Head", "Sidescan 10");
  reg.WriteInteger(kSideHead, "Node", kSidescanNode);
  reg.WriteInteger(kSideHead, "Priority", 1);
  reg.WriteString(kSideHead, "Name", "Sidescan 10");
  reg.WriteString(kSideHead, "RangesDM", "250,500,1000");
  reg.WriteInteger(kSideHead, "RangeIdx", 1);
  reg.WriteString(kSideHead, "Steps", "16,16,16,16");
  reg.WriteString(kSideHead, "BinsPerMetre", "10,20,40,80");
  reg.WriteString(kSideHead, "TxPulse", "10,200,20,5");
  reg.WriteInteger(kSideHead, "Resolution", 1);
}

// A sidescan or sub-bottom window's line as its node hands it over,
// decoded by the node first.
template <class Form> void HandLineTo(Form &form, TNodes node, const TConMsg &m) {
  TConSidescan &n = *form.SidescanClient();
  TConMsg copy = m;
  n.Decoder.ParseReply(copy);
  n.Decoder.IndexSections();
  form.SidescanClientData(&n, node, copy);
}

struct SideRig : instrument_test::InstrumentWindowRig<TbaSidescanForm, TSidescanFormContext> {
  SideRig() : InstrumentWindowRig("SideScan", kSideWindow, QSize(420, 300)) {
    globals.SetVOS(1500);
    WriteSidescanSettings(settings.reg);
  }
  void Line(const TConMsg &m) { HandLineTo(*form, kSidescanNode, m); }
};

} // namespace side_test
