#pragma once
// The small attitude sensor of the positioning head, on a line of its own
// (node 75 by default). It answers as every head does and takes its
// parameter block (byte 0 the run mode, then the calibration tables); while
// running it sends a data message every period (data requests are
// answered by the next one): the packet type (its run
// mode), four status bytes and twelve 16-bit channels, which are the
// gravity, magnetometer and gyro counts that a sensor at the given heading,
// roll and pitch would read. Its user configuration carries the
// calibration the program's attitude processor needs to turn the counts
// back into angles (gravity +-1000 counts, magnetometer +-3000) and the
// sensor's serial number.

#include "tools/headsim/HeadSim.h"

#include <array>

namespace navscenario {

class AttitudeSensor : public headsim::HeadSim {
  Q_OBJECT

public:
  static constexpr int16_t kGravity = 1000;       // counts of 1 g
  static constexpr int16_t kMagneticField = 3000; // counts of the horizontal field

  explicit AttitudeSensor(TNodes node = 75, QObject *parent = nullptr);

  // Sends a data message every periodMs (0 stops).
  void StartData(int periodMs);
  // The attitude the next messages report (degrees).
  double heading = 0, roll = 0, pitch = 0;
  // The serial number of its configuration.
  void SetSerial(uint32_t serial);
  uint8_t RunMode() const { return runMode_; }

  // The twelve channels of a sensor at a heading, roll and pitch (degrees),
  // as the program's processor reads them back (magnetometer counts as they
  // are, the vertical field left out).
  static std::array<int16_t, 12> Channels(double heading, double roll, double pitch);
  // One data message of the current attitude in the current run mode.
  TConMsg DataMessage() const;
  int messagesSent = 0;

protected:
  void Handle(const TConMsg &cmd) override;

private:
  void SendData();

  QTimer dataTimer_;
  // Running raw from power-up, so that a program that never sets a mode
  // still sees the sensor.
  uint8_t runMode_ = 1;
};

} // namespace navscenario
