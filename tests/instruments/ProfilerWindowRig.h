#pragma once
// The profiler's rigs: the window on its pair of heads, master "Profiler
// 20" and slave "Profiler 21", and the simulated pair on a head line (the
// window tests and the head popup tests); the plot alone on a window of its
// own (the plot popup tests).

#include "instruments/profiler/PopupProfilerMaker.h"
#include "instruments/profiler/PrfPlot.h"
#include "instruments/profiler/ProfilerForm.h"
#include "tests/instruments/InstrumentWindowRig.h"
#include "tools/headsim/ProfilerHead.h"

#include <QWidget>

#include <optional>
#include <string>

namespace prf_test {

inline const std::string kPrfWindow = "Apps\\P\\Profiler";

struct PrfPairRig : instrument_test::InstrumentWindowRig<TbaProfilerForm, TProfilerFormContext> {
  std::optional<headsim::ProfilerSim> master, slave;

  PrfPairRig() : InstrumentWindowRig("Profiler", kPrfWindow, QSize(640, 420)) {
    globals.SetVOS(1475);
    WriteHeadPair("Head", "Head1", 20);
  }
  static std::string HeadKey(int node) { return "Heads\\Profiler " + std::to_string(node); }
  // A master "Profiler <node>" and its slave, the next node, as the
  // window's heads of the two keys, each in the store as a head of its own.
  void WriteHeadPair(const char *masterKey, const char *slaveKey, int node) {
    settings.reg.WriteString(kPrfWindow, masterKey, "Profiler " + std::to_string(node));
    settings.reg.WriteString(kPrfWindow, slaveKey, "Profiler " + std::to_string(node + 1));
    for (int n : {node, node + 1}) {
      const std::string k = HeadKey(n);
      settings.reg.WriteInteger(k, "Node", n);
      settings.reg.WriteInteger(k, "Priority", n == node ? 1 : 0);
      settings.reg.WriteString(k, "Name", "Profiler " + std::to_string(n));
      settings.reg.WriteString(k, "RangesDM", "50,100,200,300");
      settings.reg.WriteInteger(k, "RangeIdx", 2);
      settings.reg.WriteString(k, "Steps", "32,16,8,4");
      settings.reg.WriteString(k, "TxPulse", "10,200,20,5");
    }
  }
  // The simulated pair on the head line linked as `name`; the test starts
  // the link group once it has placed them.
  void StartPair(const std::string &name) {
    ASSERT_TRUE(StartHeadLine(name));
    master.emplace(headsim::ProfilerKind(), 20, line);
    slave.emplace(headsim::ProfilerSlaveKind(), 21, line);
  }
};

// The plot on a window of its own, its popups made as the program makes
// them.
struct PrfPlotPopupRig : ::testing::Test {
  TConGlobals globals;
  QWidget window;
  TPrfPlot *plot = nullptr;

  PrfPlotPopupRig() {
    window.resize(900, 700);
    plot = new TPrfPlot(&window, &globals);
    plot->resize(900, 700);
    plot->OnMakePopup = MakeProfilerPlotPopup;
    window.show();
    plot->Loaded();
  }
  template <class T> T *Open(TPrfPlotPopup kind) {
    plot->SetPopupVisible(kind, true);
    return qobject_cast<T *>(plot->Popup(kind));
  }
};

} // namespace prf_test
