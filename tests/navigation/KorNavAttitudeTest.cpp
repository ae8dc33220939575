// The attitude sensors in the navigation window: the job's corrections,
// the gyro hold after an interrogation, the transducer's sound velocity by
// the sensor's serial number, the calibration captures, and the responder
// head's time-out.
#include "navigation/window/KorNavAttitude.h"

#include "KorNavRig.h"
#include "core/widgets/LED.h"
#include "ins/ConZephAttSen.h"
#include "logging/CompassProcessor.h"
#include "navbase/NavJobs.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/head/ConResponder.h"
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/USBLProcessor.h"
#include "sonar/controls/AttitudeDisplay.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using attcorr::CorrectAttitude;
using kornav_test::AttitudeJob;
using kornav_test::KorNavRig;

TCompassRec Att(double heading, double roll, double pitch) { return kornav_test::AttitudeRec(heading, roll, pitch); }

TEST(KorNavAttitude, TheJobCorrectsTheSensorsAttitude) {
  struct Case {
    const char *what;
    TNavJobRec job;
    TCompassRec in;
    TCompassRec out;
  };
  TNavJobRec invalid = AttitudeJob(1, 1, 5, 5, 5);
  invalid.Valid = false;
  const Case cases[] = {
      {"no valid job: as the sensor says", invalid, Att(350, 10, 95), Att(350, 10, 95)},
      {"no own sensor: the alignment alone", AttitudeJob(0, 1, 2.5, 0, 0), Att(100, 10, 4), Att(100, -2.5, 0)},
      {"pitch 95 folds to -85", AttitudeJob(1, 1, 0, 0, 0), Att(100, 0, 95), Att(100, 0, -85)},
      {"roll beyond 180", AttitudeJob(1, 1, -20, 0, 0), Att(100, 170, 0), Att(100, -170, 0)},
      {"heading 350 + 20", AttitudeJob(1, 1, 0, 0, 20), Att(350, 0, 0), Att(10, 0, 0)},
      {"heading source 0: the yaw alone", AttitudeJob(1, 0, 0, 0, 370), Att(123, 0, 0), Att(10, 0, 0)},
      {"heading source 2: the ship compass", AttitudeJob(1, 2, 0, 0, 20), Att(123, 0, 0), Att(77, 0, 0)},
      {"heading source 3: the GPS", AttitudeJob(1, 3, 0, 0, 20), Att(123, 0, 0), Att(88, 0, 0)},
      {"another source keeps it", AttitudeJob(1, 7, 0, 0, 20), Att(123, 0, 0), Att(123, 0, 0)},
  };
  for (const Case &c : cases) {
    const TCompassRec r = CorrectAttitude(c.job, c.in, 77, 88);
    EXPECT_DOUBLE_EQ(r.Heading, c.out.Heading) << c.what;
    EXPECT_DOUBLE_EQ(r.Roll, c.out.Roll) << c.what;
    EXPECT_DOUBLE_EQ(r.Pitch, c.out.Pitch) << c.what;
    EXPECT_EQ(r.Flags, 7) << c.what;
  }
  EXPECT_EQ(attcorr::Wrap90(-100), 80);
  EXPECT_EQ(attcorr::Wrap180(-190), 170);
}

TEST(KorNavAttitude, TheTransducersSoundVelocityBySerialNumber) {
  struct Case {
    uint32_t serial;
    int32_t fromSerial;
    bool applyAltC;
    double vos;
  };
  const Case cases[] = {
      {0, 4000, true, 1605.0},     {0, 4000, false, 1605.0},   {5000, 4000, true, 1525.0}, {4000, 4000, true, 1525.0},
      {5000, 4000, false, 1605.0}, {3999, 4000, true, 1605.0}, {5000, 0, true, 1605.0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(attcorr::TransducerSoundVelocity(c.serial, c.fromSerial, c.applyAltC, 15250), c.vos) << c.serial;
}

// A data message of the sensor: packet type and twelve channels.
TConMsg SensorData(uint8_t type, std::array<int16_t, 12> channels) {
  TConMsg msg(kMsgHdrLen + attcorr::kSensorPacketLen);
  MutableByteSpan b = msg.MutableBytes();
  b[kMsgHdrLen] = type;
  for (size_t i = 0; i < 12; ++i) StoreLE<int16_t>(b, kMsgHdrLen + 5 + 2 * i, channels[i]);
  return msg;
}

std::string GyroText(const QLabel *dbg1) {
  const QString t = dbg1->text();
  return t.mid(t.indexOf("Gyro")).toStdString();
}

TEST(KorNavAttitude, TheGyrosHoldOverThreeMessagesAfterAnInterrogation) {
  KorNavRig rig;
  auto w = rig.Window();
  TKorNavAttitude &att = w->Attitude();
  att.ConZephAttSen1Data(SensorData(2, {1, 2, 3, 4, 5, 6, 100, 200, 300, 0, 0, 0}));
  EXPECT_EQ(att.lbl_Dbg1()->text(), "Cmd:2   Grv X=1 Y=2 Z=3    Mag X=4 Y=5 Z=6  Gyro X=100 Y=200 Z=300");
  // A transponder ping arms the hold; the responder's does not.
  w->ConKorNav1NavPingID(w->ConKorNav1(), 0);
  att.ConZephAttSen1Data(SensorData(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  EXPECT_EQ(GyroText(att.lbl_Dbg1()), "Gyro X=7 Y=8 Z=9");
  att.ConZephAttSen1Data(SensorData(2, {1, 2, 3, 4, 5, 6, 100, 200, 300, 0, 0, 0}));
  w->ConKorNav1NavPingID(w->ConKorNav1(), 3);
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    att.ConZephAttSen1Data(SensorData(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
    seen.push_back(GyroText(att.lbl_Dbg1()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Gyro X=100 Y=200 Z=300", "Gyro X=100 Y=200 Z=300",
                                            "Gyro X=100 Y=200 Z=300", "Gyro X=7 Y=8 Z=9", "Gyro X=7 Y=8 Z=9"}));
  EXPECT_EQ(w->GyroHoldCount, 0);
  // A message too short for a packet still counts down the hold.
  w->ConKorNav1NavPingID(w->ConKorNav1(), 3);
  att.ConZephAttSen1Data(TConMsg(20));
  EXPECT_EQ(w->GyroHoldCount, 2);
}

TEST(KorNavAttitude, ReportsArePublishedCorrectedAsTheAttitudeSensorCompass) {
  KorNavRig rig;
  auto w = rig.Window();
  w->CurrentJob = AttitudeJob(0, 1, 2.5, 0, 20);
  // The first sensor's processed report.
  w->ConZephAttSen1()->CompassProcessor().Rec = Att(350, 10, 95);
  w->Attitude().ConZephAttSen1GenericData(75);
  const TCompassRec &pub = rig.globals.AttSensorShipCompass();
  EXPECT_DOUBLE_EQ(pub.Heading, 10);
  EXPECT_DOUBLE_EQ(pub.Roll, -2.5);
  EXPECT_DOUBLE_EQ(pub.Pitch, 0);
  EXPECT_EQ(w->Attitude().lbl_Dbg2()->text(), "Pitch 95.0  Roll 10.0  Yaw 350.0");
  // The second sensor's, with the test graph told the texts.
  QString told;
  w->Attitude().OnDebugText = [&](const QString &, const QString &t2) { told = t2; };
  w->CurrentJob.Acoustic.AttSensor = 1;
  w->AHRSSens()->CompassProcessor().Rec = Att(100, 10, 95);
  w->Attitude().ConZephAttSen1GenericData(76);
  EXPECT_DOUBLE_EQ(rig.globals.AttSensorShipCompass().Roll, 7.5);
  EXPECT_DOUBLE_EQ(rig.globals.AttSensorShipCompass().Pitch, -85);
  EXPECT_EQ(told, "Pitch 95.0  Roll 10.0  Yaw 100.0");
  // Another node's generic data is not the sensors'.
  w->AHRSSens()->CompassProcessor().Rec = Att(1, 1, 1);
  w->Attitude().ConZephAttSen1GenericData(77);
  EXPECT_DOUBLE_EQ(rig.globals.AttSensorShipCompass().Roll, 7.5);
}

// The ship attitude that every fix takes: a ship's compass (or any source
// but the attitude sensor) is turned by the platform compass's alignment;
// the attitude sensor's report, which the job aligned already, is not; the
// tilt is the head's own sensor's when the job uses it, and stays as it was
// when a sensor the job does not use reports.
TEST(KorNavAttitude, TheShipAttitudeTakesThePlatformAlignmentOnlyFromOtherSources) {
  struct Case {
    const char *what;
    uint8_t ownSensor, compass;
    bool sensorReports; // else the ship's compass
    TCompassRec shipAttitude;
  };
  const Case cases[] = {
      // Heading 100 + 5, less the compass's yaw again without a sensor of
      // the head's own; the tilt aligned.
      {"the ship's compass, no sensor of the head's", 0, 2, false, Att(100, 4, 2)},
      {"the ship's compass, the tilt from the head's sensor", 1, 2, false, Att(105, 7, 8)},
      {"the head's sensor: aligned by the job alone", 1, 1, true, Att(200, 6, -3)},
      {"a sensor the job does not use keeps the tilt", 0, 1, true, Att(195, 1.5, -0.5)},
  };
  for (const Case &c : cases) {
    KorNavRig rig;
    TNavJobRec job = AttitudeJob(c.ownSensor, c.compass, 0, 0, 0);
    job.GPSRead = job.PlatformRead = true;
    job.Platform.CompassOffset.Roll = 1;
    job.Platform.CompassOffset.Pitch = -2;
    job.Platform.CompassOffset.Heading = 5;
    rig.WriteJob("Survey", job);
    auto w = rig.Window();
    ASSERT_TRUE(w->CurrentJob.Valid) << c.what;
    TKORNAVCalcProcessor &calc = w->ConKorNav1()->KorNavCalcProc();
    // What the processor held before: a tilt of 1.5, -0.5.
    calc.SetShipAttitude(Att(0, 1.5, -0.5));
    // What the head's sensor said last, a moment ago (the ship's compass is
    // the heading).
    if (!c.sensorReports) {
      w->ConZephAttSen1()->CompassProcessor().Rec = Att(0, 7, 8);
      w->Attitude().ConZephAttSen1GenericData(75);
    }
    if (c.sensorReports) {
      w->ConZephAttSen1()->CompassProcessor().Rec = Att(200, 6, -3);
      w->Attitude().ConZephAttSen1GenericData(75);
    } else {
      rig.globals.SetShipCompass(Att(100, 3, 4));
    }
    EXPECT_FALSE(calc.AttitudeUpdate) << c.what;
    const TCompassRec &ship = calc.ShipCompass;
    EXPECT_NEAR(ship.Heading, c.shipAttitude.Heading, 1e-9) << c.what;
    EXPECT_NEAR(ship.Roll, c.shipAttitude.Roll, 1e-9) << c.what;
    EXPECT_NEAR(ship.Pitch, c.shipAttitude.Pitch, 1e-9) << c.what;
    EXPECT_EQ(ship.Flags, 7) << c.what;
    EXPECT_NEAR(w->AttDisp()->Roll(), c.shipAttitude.Roll, 1e-9) << c.what;
  }
}

TEST(KorNavAttitude, TheSensorsConfigurationSetsTheTransducersSoundVelocity) {
  KorNavRig rig;
  auto w = rig.Window();
  TUSBLProcessor &usbl = w->ConKorNav1()->USBLProc();
  usbl.TestC = 15250;
  usbl.TestCSerial = 4000;
  usbl.ApplyAltC = true;
  usbl.VOSWater = 1480;
  std::vector<uint8_t> cfg(250);
  {
    // The velocity is a debugger trace, never a line on the program's output.
    testing_support::TraceRecorder traces;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    w->Attitude().ConZephAttSen1BBUser(ByteSpan(cfg));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(traces.Contains("VOSXdcr = 1605.0"));
  }
  EXPECT_EQ(w->Attitude().lbl_VOSXdcr()->text(), "1605.0m/s") << "serial number 0";
  EXPECT_EQ(w->Attitude().lbl_VOSWater()->text(), "1480.0m/s");
  EXPECT_EQ(w->Attitude().labAttSer()->text(), "0");
  StoreLE<uint32_t>(MutableByteSpan(cfg), 52, 5000);
  w->Attitude().ConZephAttSen1BBUser(ByteSpan(cfg));
  EXPECT_EQ(usbl.VOSXdcr, 1525.0);
  EXPECT_EQ(w->Attitude().lbl_VOSXdcr()->text(), "1525.0m/s");
  EXPECT_EQ(w->Attitude().labAttSer()->text(), "5000");
}

TEST(KorNavAttitude, ACalibrationCaptureReachesTheSensor) {
  KorNavRig rig;
  auto w = rig.Window();
  TKorNavAttitude &att = w->Attitude();
  auto *mode = w->findChild<QComboBox *>("cb_ZephAttSenMode");
  mode->setCurrentIndex(5); // CalGrv
  att.cb_ZephAttSenModeChange(5);
  EXPECT_EQ(w->ConZephAttSen1()->RunMode(), 5);
  EXPECT_EQ(att.Processor().CaptureType, 5);
  att.ConZephAttSen1Data(SensorData(5, {-900, 20, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  att.ConZephAttSen1Data(SensorData(5, {800, -30, 1100, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(att.lbl_Dbg2()->text(), "Gra  X-900 800 Y-30 20 Z1000 1100");
  // Back to running: the captured extremes go to the sensor.
  att.cb_ZephAttSenModeChange(1);
  const auto &params = w->ConZephAttSen1()->Params();
  EXPECT_EQ(GetLE<int16_t>(ByteSpan(params), 62), -900);
  EXPECT_EQ(GetLE<int16_t>(ByteSpan(params), 86), 800);
  EXPECT_EQ(GetLE<int16_t>(ByteSpan(params), 86 + 4), 1100);
  EXPECT_EQ(att.Processor().CaptureType, 1);
  EXPECT_EQ(w->ConZephAttSen1()->RunMode(), 1);
}

TEST(KorNavAttitude, AliveTimeOutAndTheResponderHead) {
  KorNavRig rig;
  auto w = rig.Window();
  TKorNavAttitude &att = w->Attitude();
  const bool lit = att.led_ZephAttSenAlive()->Lit();
  att.ConZephAttSen1Alive();
  EXPECT_NE(att.led_ZephAttSenAlive()->Lit(), lit);
  att.Processor().CalibratedOutput = true;
  att.ConZephAttSen1Timeout();
  EXPECT_FALSE(att.Processor().CalibratedOutput) << "no calibration loaded";
  EXPECT_FALSE(w->ConKorNav1()->ResponderActive());
  w->ConResponderHead1()->OnTimeout(w->ConResponderHead1(), 85);
  EXPECT_TRUE(w->ConKorNav1()->ResponderActive());
}

} // namespace
