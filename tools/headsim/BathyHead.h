#pragma once
// A simulated bathymetric/CTD head in its three board generations: board
// type 2 ("bathy-std"), 4 ("bathy-v4") and 15 ("bathy-v7"). Its user
// configuration carries a quartz pressure sensor's and a CT probe's
// calibration coefficients in the board's layout; each data request is
// answered with one bathy data record (message type 32) of the next
// reading along a descent. The standard and V4 boards send counts, made
// from the chosen pressure, temperature and conductivity by inverting the
// sensor equations with the coefficients; the V7 board sends the digital
// record of engineering values (head type 26).

#include "tools/headsim/HeadSim.h"

#include <array>
#include <cstdint>

namespace headsim {

const HeadKind &BathyStdKind(); // "bathy-std", node 40, board type 2
const HeadKind &BathyV4Kind();  // "bathy-v4", node 40, board type 4
const HeadKind &BathyV7Kind();  // "bathy-v7", node 40, board type 15, head type 40

// Calibration coefficients (quartz sensor: periods in microseconds,
// pressures in psi; CT probe: counts to mS/cm and deg C).
struct BathyCoefficients {
  uint32_t dqSerial = 0x2B01;
  double U0 = 5.8, Y1 = -4000, Y2 = -9000, Y3 = 0;
  double C1 = 90000, C2 = 200, C3 = 0, D1 = 0.03, D2 = 0;
  double T1 = 28.0, T2 = 0.5, T3 = 0.1, T4 = 0, T5 = 0;
  double clockHz = 20000000;
  uint32_t ctSerial = 0x3C02;
  double Tl = -3, Th = 32, Cl = 0, Ch = 70, K = 1.0;
  double tempSpan = 35, condSpan = 70, gain = 1.0;
  uint16_t zeroRef = 100, fullRef = 4000;
  uint32_t tempN = 40000, pressN = 10000;
};

// One reading of the sensor.
struct BathyReading {
  double absPsi = 0;
  double temperature = 0;  // deg C
  double conductivity = 0; // mS/cm
  double dqTemperature = 15;
  uint32_t echo = 0xFFFFFFFF; // altimeter, 0.2 us counts
  int16_t internalTemp = 200;
  uint32_t time = 0;
};

class BathySim : public HeadSim {
public:
  explicit BathySim(const HeadKind &kind = BathyStdKind(), TNodes node = 0, QObject *parent = nullptr);
  BathySim(const HeadKind &kind, TNodes node, HeadLine &line, QObject *parent = nullptr);

  // Writes the coefficients into the user configuration in the board's
  // layout (call again after changing them). A V7 board without its CT
  // probe reports none (and its records no conductivity).
  void SetCoefficients(const BathyCoefficients &c, bool ctFitted = true);
  const BathyCoefficients &Coefficients() const { return coeffs_; }

  // The descent: the n-th record's reading. Pressure grows by psiPerRecord
  // from startPsi up to endPsi, then stays; temperature and conductivity
  // fall linearly with the gauge pressure.
  double startPsi = 20, psiPerRecord = 1.0, endPsi = 120;
  double surfaceTemp = 18, tempPerPsi = -0.01;
  double surfaceCond = 48, condPerPsi = -0.005;
  double barometerMbar = 1000;
  uint32_t echo = 0xFFFFFFFF;
  // Milliseconds a reading takes (the sensor counts its oscillators for a
  // set number of cycles): a data request is answered that long after it
  // came, as a real head does, so that the program's request-after-record
  // loop runs at the sensor's pace. 0 answers at once.
  int measureMs = 0;
  BathyReading Reading(uint32_t n) const;
  // Overrides every reading with this one (when set).
  bool fixedReading = false;
  BathyReading fixed;

  // The record of a reading in this board's layout.
  TConMsg Record(const BathyReading &r) const;
  // The counts of a reading: the quartz sensor's temperature and pressure
  // counts and the CT probe's conductivity and temperature counts.
  std::array<uint32_t, 4> Counts(const BathyReading &r) const;
  uint32_t RecordsSent() const { return sent_; }

  std::vector<TConMsg> DataReply() override;
  // The parameter block the program sent last (empty: none yet).
  std::vector<uint8_t> params;

protected:
  // Takes the bathy parameter block: the head then has its parameters.
  void Handle(const TConMsg &cmd) override;

private:
  // The coefficients as the board holds them (a V4 board keeps 32-bit
  // floats), so that the counts invert exactly what the node reads.
  BathyCoefficients Held() const;

  void Init();

  BathyCoefficients coeffs_;
  bool ctFitted_ = true;
  uint32_t sent_ = 0;
  QTimer measureTimer_;
};

} // namespace headsim
