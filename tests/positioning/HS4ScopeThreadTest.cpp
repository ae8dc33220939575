// The oscilloscope component against its test library: what is called
// when it opens and is set up, one capture at a time, a time-out and a late
// record, destruction with a record still queued. These tests also run under
// ThreadSanitizer (hs4scope_tsan_tests), for the capture thread.
#include "positioning/head/HS4Scope.h"

#include "HS4FakeAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using hs4fake_access::Fake;
using hs4fake_access::FakePath;
using hs4fake_access::FakeReset;
using testing_support::WaitFor;

std::vector<std::string> Starting(const std::vector<std::string> &calls, const std::string &name) {
  const auto it = std::find(calls.begin(), calls.end(), name);
  return std::vector<std::string>(it, calls.end());
}

// The scope opened on the test library with records of 100 samples ready
// on its four channels (channel c holds 1000 (c + 1)), its starts, records
// handed over and time-outs counted.
void OpenCounting(THS4_Scope &scope, int &starts, int &done, int &timeouts) {
  scope.LibraryName = FakePath();
  ASSERT_EQ(scope.Open(), 0);
  scope.SetRecordLength(100);
  for (size_t c = 0; c < 4; ++c) Fake().Record[c].assign(100, uint16_t(1000 * (c + 1)));
  scope.OnStart = [&starts](QObject *) { ++starts; };
  scope.OnScopeDone = [&done](QObject *) { ++done; };
  scope.OnScopeTmo = [&timeouts](QObject *) { ++timeouts; };
}

TEST(HS4Scope, OpeningAndSettingUp) {
  FakeReset reset;
  {
    THS4_Scope missing;
    missing.LibraryName = "/nonexistent/libHS4.so";
    EXPECT_EQ(missing.Open(), THS4_Scope::kNoLibrary);
    EXPECT_FALSE(missing.Opened());
    missing.Start(); // nothing happens while closed
  }
  THS4_Scope scope;
  scope.LibraryName = FakePath();
  int inits = 0;
  scope.OnInit = [&](QObject *) { ++inits; };
  ASSERT_EQ(scope.Open(), 0);
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(scope.SerialNumber(), 4711u);
  const std::vector<std::string> expected = {
      "InitInstrument(0)",    "GetSerialNumber()",     "GetAvailableSensitivities()", "GetAvailableResolutions()",
      "SetResolution(12)",    "GetResolution()",       "GetMaxSampleFrequency()",     "GetMaxRecordLength()",
      "GetSampleFrequency()", "GetRecordLength()",     "SetPostSamples(0)",           "SetRecordLength(1024)",
      "GetRecordLength()",    "SetPostSamples(1024)",  "SetTransferMode(0)",          "SetSensitivity(1,4.00)",
      "SetAutoRanging(1,0)",  "SetCoupling(1,1)",      "SetDcLevel(1,0.00)",          "SetSensitivity(2,4.00)",
      "SetAutoRanging(2,0)",  "SetCoupling(2,1)",      "SetDcLevel(2,0.00)",          "SetSensitivity(3,4.00)",
      "SetAutoRanging(3,0)",  "SetCoupling(3,1)",      "SetDcLevel(3,0.00)",          "SetSensitivity(4,4.00)",
      "SetAutoRanging(4,0)",  "SetCoupling(4,1)",      "SetDcLevel(4,0.00)",          "SetMeasureMode(15)",
      "SetTriggerSource(4)",  "SetTriggerTimeOut(10)", "SetTriggerLevel(1,0.00)",     "SetTriggerMode(1)",
      "SetTriggerHys(1,0.04)"};
  EXPECT_EQ(Fake().Take(), expected);

  scope.SetRecordLength(5000);
  EXPECT_EQ(Fake().Take(), (std::vector<std::string>{"SetPostSamples(0)", "SetRecordLength(5000)", "GetRecordLength()",
                                                     "SetPostSamples(5000)"}));
  EXPECT_EQ(scope.RecordLength(), 5000u);
  // A length beyond the buffers is held to them.
  Fake().MaxRecordLength = 1u << 20;
  scope.SetRecordLength(600000);
  EXPECT_EQ(scope.RecordLength(), THS4_Scope::kBufferLength);
  Fake().MaxRecordLength = 131072;
}

TEST(HS4Scope, OneCaptureAtATime) {
  FakeReset reset;
  THS4_Scope scope;
  int starts = 0, done = 0, timeouts = 0;
  ASSERT_NO_FATAL_FAILURE(OpenCounting(scope, starts, done, timeouts));
  Fake().Take();

  Fake().ReadyAfter = -1;
  scope.Start();
  scope.Start(); // while the first runs: nothing
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(Fake().Take(), (std::vector<std::string>{"ADC_Start()"})) << "no second start, no forced trigger";
  // The record completes.
  Fake().ReadyAfter = 0;
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  EXPECT_EQ(scope.Buffer(2)[99], 3000);
  EXPECT_EQ(timeouts, 0);

  // A time-out, then the record completes late: nothing is delivered.
  Fake().ReadyAfter = -1;
  scope.SetTimeOut(30);
  scope.ForceTrig = true;
  scope.Start();
  EXPECT_EQ(Starting(Fake().Take(), "ADC_Start()"), (std::vector<std::string>{"ADC_Start()", "ADC_ForceTrig()"}));
  ASSERT_TRUE(WaitFor([&] { return timeouts == 1; }));
  Fake().ReadyAfter = 0;
  ASSERT_TRUE(WaitFor([&] { return !scope.Capturing(); }));
  WaitFor([] { return false; }, 50);
  EXPECT_EQ(done, 1);
  // The next start arms a new capture, which delivers.
  scope.Start();
  ASSERT_TRUE(WaitFor([&] { return done == 2; }));
}

// A start asked for while the thread's record waits for the main thread
// (on a loaded machine, the head's data request on an alive can come
// first) starts nothing: the record is handed over. It was dropped for a
// new capture, and its fix never came.
TEST(HS4Scope, AStartWhileTheRecordWaitsKeepsTheRecord) {
  FakeReset reset;
  THS4_Scope scope;
  int starts = 0, done = 0, timeouts = 0;
  ASSERT_NO_FATAL_FAILURE(OpenCounting(scope, starts, done, timeouts));
  Fake().ReadyAfter = 0;
  scope.Start();
  // The thread reads the record and leaves it; the event loop does not run.
  for (int i = 0; i < 2000 && !scope.RecordWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(scope.RecordWaiting());
  EXPECT_TRUE(scope.Capturing()) << "its record not handed over yet";
  scope.Start();
  EXPECT_EQ(starts, 1) << "no second capture over the first's record";
  ASSERT_TRUE(WaitFor([&] { return done == 1; }));
  EXPECT_FALSE(scope.Capturing());
  // Handed over, the next start arms a capture of its own.
  scope.Start();
  EXPECT_EQ(starts, 2);
  ASSERT_TRUE(WaitFor([&] { return done == 2; }));
  EXPECT_EQ(timeouts, 0);
}

TEST(HS4Scope, DestroyedWithARecordQueued) {
  FakeReset reset;
  int done = 0;
  {
    auto scope = std::make_unique<THS4_Scope>();
    scope->LibraryName = FakePath();
    ASSERT_EQ(scope->Open(), 0);
    scope->OnScopeDone = [&](QObject *) { ++done; };
    Fake().ReadyAfter = 0;
    scope->Start();
    // The thread hands the record over; the event loop does not run yet.
    for (int i = 0; i < 2000 && !scope->RecordWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(scope->RecordWaiting());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(done, 0);
  EXPECT_FALSE(hs4::HS4Loaded()) << "the last component lets the library go";
}

} // namespace
