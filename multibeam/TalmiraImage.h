// Image post-processing classes exported by TalmiraComms for C++ hosts:
// mapping an angle to a beam index, finding the beams a roll-shifted sector
// covers, blanking the beams outside it, the intensity at which a return
// saturates, and marking saturated beams. They work on image frames
// (CQynDMGData, multibeam/TalmiraComms.h) in place.
#pragma once

#include "multibeam/TalmiraComms.h"

#include <cstdint>
#include <vector>

#define TALMIRA_CLASS __attribute__((visibility("default")))

class TALMIRA_CLASS IMapSectorHandleAngleToBeamIndex {
public:
  virtual int32_t map(double angle) = 0;
  virtual ~IMapSectorHandleAngleToBeamIndex() = default;
  // Beams of the map.
  virtual int32_t BeamCount() const = 0;
};

// Beam angles (radians, ascending) split into the negative half (the first
// N / 2) and the rest.
class TALMIRA_CLASS CMapSectorHandleAngleToBeamIndex : public IMapSectorHandleAngleToBeamIndex {
public:
  CMapSectorHandleAngleToBeamIndex(const double *angles, int32_t count);
  CMapSectorHandleAngleToBeamIndex(const CMapSectorHandleAngleToBeamIndex &other);
  CMapSectorHandleAngleToBeamIndex &operator=(const CMapSectorHandleAngleToBeamIndex &other);
  // The beam at or below a negative angle, at or above a non-negative one;
  // -1 outside the beams.
  int32_t map(double angle) override;
  ~CMapSectorHandleAngleToBeamIndex() override;
  int32_t BeamCount() const override { return Count_; }

  // Equal tangent steps across +-65 degrees: atan(tan 65 x (2i - (N-1)) /
  // (N-1)), the angles of the image frames.
  static std::vector<double> FrameAngles(int32_t beams);

private:
  int32_t Count_ = 0;
  std::vector<double> Negative_, Positive_;
};

class TALMIRA_CLASS IActiveRollCompensationStrategy {
public:
  virtual void ApplyRollToSectorHandleAndGetBeamIndexes(float startDeg, float endDeg, double roll, int32_t &first,
                                                        int32_t &last) = 0;
  virtual ~IActiveRollCompensationStrategy() = default;
};

class TALMIRA_CLASS CActiveRollCompensationStrategy : public IActiveRollCompensationStrategy {
public:
  explicit CActiveRollCompensationStrategy(IMapSectorHandleAngleToBeamIndex *map);
  CActiveRollCompensationStrategy(const CActiveRollCompensationStrategy &other);
  CActiveRollCompensationStrategy &operator=(const CActiveRollCompensationStrategy &other);
  // The beams of the sector (degrees) shifted by the roll (radians),
  // mirrored to the frame's beam order; -1 where an end falls off the beams.
  void ApplyRollToSectorHandleAndGetBeamIndexes(float startDeg, float endDeg, double roll, int32_t &first,
                                                int32_t &last) override;
  ~CActiveRollCompensationStrategy() override;

private:
  IMapSectorHandleAngleToBeamIndex *Map_;
};

class TALMIRA_CLASS IDMGDataRollCompensationStrategy {
public:
  virtual int32_t ModifyDmgDataWithRollCompensation(float startDeg, float endDeg, double roll, CQynDMGData *frame,
                                                    int32_t count) = 0;
  virtual int32_t MarkIndexesInDmgDataStructure(CQynDMGData *frame, int32_t count, int32_t first, int32_t last) = 0;
  virtual ~IDMGDataRollCompensationStrategy() = default;
};

class TALMIRA_CLASS CDMGDataRollCompensationStrategy : public IDMGDataRollCompensationStrategy {
public:
  explicit CDMGDataRollCompensationStrategy(IActiveRollCompensationStrategy *strategy);
  CDMGDataRollCompensationStrategy(const CDMGDataRollCompensationStrategy &other);
  CDMGDataRollCompensationStrategy &operator=(const CDMGDataRollCompensationStrategy &other);
  // Keeps the beams of the rolled sector, clears the rest and marks the
  // sector's ends; 1 when both ends lie on the beams.
  int32_t ModifyDmgDataWithRollCompensation(float startDeg, float endDeg, double roll, CQynDMGData *frame,
                                            int32_t count) override;
  // Marks the rolled sector's ends without changing the data.
  int32_t MarkIndexesInDmgithRollCompensation(float startDeg, float endDeg, double roll, CQynDMGData *frame,
                                              int32_t count);
  ~CDMGDataRollCompensationStrategy() override;

private:
  int32_t MarkIndexesInDmgDataStructure(CQynDMGData *frame, int32_t count, int32_t first, int32_t last) override;
  void FindRolledIndexes(float startDeg, float endDeg, double roll, int32_t &e0, int32_t &f0, int32_t &e1,
                         int32_t &f1);
  void FindNewDmgDataIndexesForSectorAfterRoll(CQynDMGData *frame, int32_t count, int32_t keepFirst,
                                               int32_t keepLast);
  void ShiftRolledDataIntoNormativeSector(CQynDMGData *frame, int32_t count, int32_t first, int32_t last);
  void ShiftRolledDataIntoNormativeSectorWithOverRoll(CQynDMGData *frame, int32_t count, int32_t first,
                                                      int32_t last);

  IActiveRollCompensationStrategy *Strategy_;
};

// The terms of the saturation point (48 bytes).
struct TALMIRA_CLASS CNonSaturationPointCalculationVariables {
  double K = 0;
  uint16_t GainWord = 0; // bits 14-15 the gain range type
  double h = 0;
  int32_t g = 0;
  double b = 0;
  uint16_t SpreadGain = 0;
  CNonSaturationPointCalculationVariables() = default;
  CNonSaturationPointCalculationVariables(const CNonSaturationPointCalculationVariables &) = default;
  CNonSaturationPointCalculationVariables &operator=(const CNonSaturationPointCalculationVariables &other);
};
static_assert(sizeof(CNonSaturationPointCalculationVariables) == 48, "saturation terms are 48 bytes");

class TALMIRA_CLASS ICalculateNonSaturationPoint {
public:
  virtual double CalculateNonSaturationPoint(double x) = 0;
  virtual ~ICalculateNonSaturationPoint() = default;
};

class TALMIRA_CLASS CCalculateNonSaturationPoint : public ICalculateNonSaturationPoint {
public:
  explicit CCalculateNonSaturationPoint(const CNonSaturationPointCalculationVariables &v);
  CCalculateNonSaturationPoint(const CCalculateNonSaturationPoint &other);
  CCalculateNonSaturationPoint &operator=(const CCalculateNonSaturationPoint &other);
  // The level in dB above which a return at x saturates.
  double CalculateNonSaturationPoint(double x) override;

private:
  CNonSaturationPointCalculationVariables V_;
};

class TALMIRA_CLASS IIntensitySaturationDetector {
public:
  virtual int32_t IsSaturated(double x, uint16_t intensity, bool &saturated) = 0;
  virtual ~IIntensitySaturationDetector() = default;
};

class TALMIRA_CLASS CIntensitySaturationDetector : public IIntensitySaturationDetector {
public:
  explicit CIntensitySaturationDetector(ICalculateNonSaturationPoint *calculate);
  CIntensitySaturationDetector(const CIntensitySaturationDetector &other);
  CIntensitySaturationDetector &operator=(const CIntensitySaturationDetector &other);
  int32_t IsSaturated(double x, uint16_t intensity, bool &saturated) override;

private:
  double CovertIntensityToDbIntensity(uint16_t intensity);
  ICalculateNonSaturationPoint *Calculate_;
};

class TALMIRA_CLASS IIntensitySaturationIndicationStrategy {
public:
  virtual int32_t UpdateIntensityData(CQynDMGData *frame, int32_t count) = 0;
  virtual ~IIntensitySaturationIndicationStrategy() = default;
};

class TALMIRA_CLASS CIntensitySaturationIndicationStrategy : public IIntensitySaturationIndicationStrategy {
public:
  static constexpr uint16_t IntensityDefaultValue = 0xFFFF;
  explicit CIntensitySaturationIndicationStrategy(IIntensitySaturationDetector *detector);
  CIntensitySaturationIndicationStrategy(const CIntensitySaturationIndicationStrategy &other);
  CIntensitySaturationIndicationStrategy &operator=(const CIntensitySaturationIndicationStrategy &other);
  // Replaces the intensity of every saturated entry with
  // IntensityDefaultValue; 1 when every entry was examined.
  int32_t UpdateIntensityData(CQynDMGData *frame, int32_t count) override;

private:
  IIntensitySaturationDetector *Detector_;
};
