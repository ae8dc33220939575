#pragma once
// The USBL signal processor: one ping's record from the four hydrophones of
// the positioning head becomes a first-arrival sample, three direction
// angles from inter-channel phase differences, a slant range, a
// least-squares position in the array frame, the same position in the unit
// and vessel frames, and quality figures, packed into a TUSBLResult.
//
// Frames. The array frame is the baseline frame: X along baseline 2, Y along
// baseline 3, Z along baseline 1 (hydrophone 0 at the origin), so that
// (cos theta2, cos theta3, cos theta1) * R is the raw position. The fixed
// array rotation takes the array's axis of symmetry, (1, 1, 1)/sqrt 3, to
// the unit frame's third axis.
//
// The unit and vessel frames stored in the result are (x, y, z) =
// (component 2, component 1, -component 3) of the rotated vector: x
// starboard, y forward, z up, so that a unit below the head has a negative
// z, as the grid heights the fix calculation adds it to. Swapping the first
// two components alone would make the frame left-handed; negating the third
// as well keeps it a proper rotation (the half turn about (1, 1, 0)/sqrt 2),
// so roll, pitch and heading turn it as they turn any vessel vector. Every
// producer of navigation records (this processor and the oscilloscope USBL
// receiver) hands the fix calculation this one frame: equal phases on three
// baselines whose direction ratios are 1/sqrt 3 give (0, 0, -R).

#include "positioning/processing/NavLSQProcessor.h"
#include "positioning/processing/USBLResult.h"

#include "platform/SignalLib.h"

#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <vector>

// Raw records: four channels per sample, channel 0 first; and channel 0
// alone (with the modem's extra samples after it).
using TChanReals = std::vector<std::array<double, 4>>;
using TChan0Reals = std::vector<double>;

// The alignment rotation of a transducer at roll a, pitch b and heading c
// (radians), M_align = Rz(c) Ry(-b) Rx(-a), acting on vectors of the rotated
// array frame (before the swap of SwappedFrame).
Eigen::Matrix3d ArrayAlignment(double a, double b, double c);
// Components 2, 1 and -3 of a vector: the rotated array frame into the unit
// or vessel frame, and back (the swap is its own inverse).
Eigen::Vector3d SwappedFrame(const Eigen::Vector3d &v);
// A position of the unit frame turned by an alignment: the vessel frame,
// which is what the fix calculation reads of every navigation record.
Eigen::Vector3d AlignedPosition(const Eigen::Matrix3d &alignment, const Eigen::Vector3d &unit);

// The default 82-byte user-configuration payload of the USBL head; the
// processor reads the hydrophone positions (singles x, y, z of hydrophones
// 0 to 3 at bytes 16..63) from it.
std::array<uint8_t, 82> DefaultUSBLUserConfig();

class TUSBLProcessor {
public:
  struct TChannelRec {
    int32_t Arrival = -1;
    double Level = 0;
    int32_t PeakSample = 0; // relative to the arrival
    double PeakValue = 0;
    double FinePeak = 0;
    int32_t FinePeakSample = 0;
    double NoiseMax = 0;
    int32_t NoiseMaxSample = 0;
    double SNR = 0;
  };
  struct TBaselineRec {
    double Theta = 0;
    double Phase = 0;
    double CrossRe = 0;
    double CrossIm = 0;
    double PhaseDeg = 0;
    double Length = 0;
    double Weight = 0;
  };
  struct TDetectionRec {
    int32_t FirstArrival = 0;
    int32_t FirstArrivalWork = 0;
    double LevelAtF = 0;
    int32_t FirstArrivalCopy = 0;
    double FinePeak = 0;
    int32_t FinePeakSample = 0;
    double NoiseMax = 0;
    int32_t NoiseMaxSample = 0;
    double MinSNR = 1e9;
    double SpreadTime = 0;
    int32_t ArrivalCount = 0;
    std::array<TChannelRec, 4> Channels;
    std::array<double, 4> RangeDiffs{};
  };

  TUSBLProcessor();

  void SetBandLow(double f1);
  void SetBandHigh(double f2);
  void SetPulseLength(double seconds);
  void SetSoundVelocity(double c);
  void SetResponderTurnAround(double ms);
  void SetThresholdFactor(double factor);
  void SetWindowedReplicas(bool on);
  void SetClippedReplica(bool on);
  bool GetClippedReplica() const { return ClippedReplica; }
  void SetResponderRange(bool twoWay) { TwoWayRange = twoWay; }
  // Radians; M_align = Rz(C) Ry(-B) Rx(-A).
  void SetArrayAlignment(double a, double b, double c);
  // Clears the four-channel array and sizes it to n samples.
  void SetChannelSampleCount(int n);
  int GetChannelSampleCount() const { return int(Samples.size()); }
  // Sizes the channel-0 array, keeping its contents.
  void SetSampleCount(int n);
  int GetSampleCount() const { return int(Chan0.size()); }

  // One fix from the first sampleCount samples of Samples; travel time is
  // counted back from refIndex. 928 zero bytes when the fix fails.
  TUSBLResult Process(int sampleRate, int sampleCount, int refIndex, double timeStamp);

  // The steps of Process, public for the windows and tests.
  bool CheckCalcMemory(int count, int rate);
  bool BuildReplicas();
  bool DetectArrivals(int refIndex);
  bool ComputePosition();

  // Settings.
  double VOSWater = 1485;
  double VOSXdcr = 1605;
  double BandLow = 20000;
  double BandHigh = 24000;
  double PulseLength = 0.05;
  double SampleRate = 0;
  double ResponderTurnAround = 1.0; // ms
  bool TwoWayRange = false;
  double ThresholdFactor = 0.275;
  double AngleSigma = 0.15; // degrees
  double RangeSigma = 0.3;  // m
  bool WindowedReplicas = true;
  bool ClippedReplica = false;
  // Kept for the node and the navigation window ("ApplyAltC", "TestC",
  // "TestCSerial", "RespDelayusecs", "UseAlternativeTATs",
  // "AltXpdrTATusecs", "AltRespTATusecs"); zero until the node loads them.
  bool ApplyAltC = false;
  int32_t TestC = 0;
  int32_t TestCSerial = 0;
  int32_t RespDelayusecs = 0;
  bool UseAlternativeTATs = false;
  int32_t AltXpdrTATusecs = 0;
  int32_t AltRespTATusecs = 0;

  // Derived values.
  double TATx = 0.00267;  // s
  double TATr = 0.001;    // s
  int ReplicaLength = 0;  // N
  int BandPassLength = 0; // B
  int CorrDelay = 0;      // D = N + B div 2
  int NoiseWindow = 0;    // Ln
  double CentreFreq = 0;
  double SweepRate = 0;
  double BaseLevel = 0;
  double AbsThreshold = 0;
  bool Recompute = false;
  int ProcessStart = 0, ProcessEnd = -1, ProcessLength = 0;
  double SlantRange = 0;
  double Quality = 0;
  double SpreadMetres = 0;
  // False when the last fix's solve failed: the error figures of the result
  // are then 0, not those of an older fix.
  bool ErrorFiguresValid = false;

  // Geometry.
  std::array<uint8_t, 82> UserConfig{};
  std::array<std::array<double, 3>, 4> Hydrophones{};
  std::array<double, 3> BaselineLength{}; // d1, d2, d3
  Eigen::Matrix3d MArray = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d MAlign = Eigen::Matrix3d::Identity();
  double AlignA = 0, AlignB = 0, AlignC = 0;

  // Replicas (N values), the band-pass taps (B) and their reversed forms.
  platform::TSignalVector ReplicaI, ReplicaQ, ReplicaIRev, ReplicaQRev, ReplicaClipped, BandPassTaps;

  // Sample arrays, filled by the node.
  TChanReals Samples;
  TChan0Reals Chan0;

  // Working buffers of the last fix; reads past a convolution's end find
  // zeros.
  int BufferSamples = 0;                                        // n
  std::array<platform::TSignalVector, 4> BandPass;              // n + B
  platform::TSignalVector HardLimited;                          // n + B
  platform::TSignalVector MatchedOut, CorrIOut, CorrQOut;       // n + N + B
  platform::TSignalVector Envelope, ChannelCopy;                // n
  std::array<platform::TSignalVector, 4> IOut, QOut, Magnitude; // n

  TDetectionRec Detect;
  std::array<TBaselineRec, 3> Baseline;
  TUSBLResult Result;
  TNavLSQProcessor Solver;

private:
  void ComputeDerived();
  void ComputeTurnArounds();
  void AllocateBuffers(int n);
  bool SolvePosition(Eigen::Vector3d &p, double range);
  void ComputeErrorEllipse();
  void WriteDetection();
  void StoreFrames(const Eigen::Vector3d &p);

  platform::TFftKernel kernelTaps_, kernelI_, kernelQ_, kernelMatched_;
};
