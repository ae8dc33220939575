#pragma once
// The oscilloscope library's test stand-in as the tests reach it: its path
// beside the test program's build folder, its state, and a reset of that
// state before each test.
#include "tools/hs4fake/HS4Fake.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace hs4fake_access {

inline std::string FakePath() {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/../../tools/hs4fake/libHS4Fake.so")
      .absoluteFilePath()
      .toStdString();
}

// The fake's state, from the library the component loads. The test holds
// the library open itself, so that a component letting its binding go does
// not take the state with it.
inline HS4FakeState &Fake() {
  static HS4FakeState *state = HS4FakeStateAt(FakePath());
  EXPECT_NE(state, nullptr) << dlerror();
  return *state;
}

struct FakeReset {
  FakeReset() {
    HS4FakeState &f = Fake();
    f.Take();
    f.ReadyAfter = 3;
    f.InitStatus = 0;
    f.SampleFrequency = 1000000;
    f.RecordLength = 1024;
    for (auto &r : f.Record) r.clear();
  }
};

} // namespace hs4fake_access
