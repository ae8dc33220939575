// The gain-coefficient object of a Yub-class sonar: turns the operator's
// gain settings into three gain curves over range (the residual the firmware
// applies, and the two hardware stages), codes each with its codec into a
// run-length table and packs it into the 4096 bytes the sonar takes.
#pragma once

#include "multibeam/GainCodecs.h"
#include "multibeam/Bytes.h"

#include <array>
#include <cstdint>
#include <mutex>

// What users of the gain tables see: settings go in through the setters and the ping
// configuration, TakeChange tells once that something has changed, ComputeTables renews the tables
// and GetTable returns the packed bytes of one. Recomputing is a separate call, so GetTable
// returns the old contents until ComputeTables or SetMainGainDb has run.
class IGainCoefficient {
public:
  virtual ~IGainCoefficient() = default;
  virtual bool ComputeTables(double sampleRate) = 0;
  virtual void SetMainGainDb(double db) = 0;
  virtual void SetAttenuation(double db) = 0;
  virtual std::array<uint8_t, 4096> GetTable(int index) const = 0;
  virtual int GetTableSize() const = 0;
  virtual void TakePingConfiguration(const talmira::Message &ping) = 0;
  // Returns true once per change: reading clears the flag and sets the transfer state to 1.
  virtual bool TakeChange() = 0;
  virtual void SetGainStateBit(bool bit) = 0;
  virtual void MarkForResend() = 0;
  virtual void SetPercentGain(uint16_t percent) = 0;
  virtual void SetGainBoost(int16_t minimum, int16_t first, int16_t second) = 0;
  virtual void PreviewGainBoost(int16_t minimum, int16_t first, int16_t second, int boostLength, int16_t percent,
                                int16_t *out1, int16_t *out2) const = 0;
  virtual void SetGainClamp(int16_t db) = 0;
  virtual void SetTransferState(int state) = 0;
  virtual int GetTransferState() const = 0;
  virtual uint16_t GetEndRange() const = 0;
  virtual uint16_t GetTXLength() const = 0;
  virtual uint16_t GetSpeedOfSound10() const = 0;
  virtual uint16_t GetAbsorbGain() const = 0;
  virtual uint16_t GetSpreadGain() const = 0;
  virtual int16_t GetGainBoostMinimum() const = 0;
  virtual int16_t GetGainBoostFirst() const = 0;
  virtual int16_t GetGainBoostSecond() const = 0;
};

// Keeps the settings, the three tables and the state of their transfer behind one mutex. Each
// table is held both as runs and as packed bytes, and SetRuns renews the two together.
class GainCoefficients : public IGainCoefficient {
public:
  static constexpr int kTableBytes = 4096;
  // One pair takes four bytes, so 1024 pairs fill kTableBytes exactly.
  static constexpr int kPairs = 1024;

  // Gain split between the two stages of a desired gain in dB.
  struct Split {
    double Stage1, Stage2;
  };
  static Split SplitGain(double db);

  GainCoefficients();

  bool ComputeTables(double sampleRate) override;
  void SetMainGainDb(double db) override;
  void SetAttenuation(double db) override;
  std::array<uint8_t, 4096> GetTable(int index) const override;
  int GetTableSize() const override { return kTableBytes; }
  void TakePingConfiguration(const talmira::Message &ping) override;
  bool TakeChange() override;
  void SetGainStateBit(bool bit) override;
  void MarkForResend() override;
  void SetPercentGain(uint16_t percent) override;
  void SetGainBoost(int16_t minimum, int16_t first, int16_t second) override;
  void PreviewGainBoost(int16_t minimum, int16_t first, int16_t second, int boostLength, int16_t percent,
                        int16_t *out1, int16_t *out2) const override;
  void SetGainClamp(int16_t db) override;
  void SetTransferState(int state) override;
  int GetTransferState() const override;
  uint16_t GetEndRange() const override;
  uint16_t GetTXLength() const override;
  uint16_t GetSpeedOfSound10() const override;
  uint16_t GetAbsorbGain() const override;
  uint16_t GetSpreadGain() const override;
  int16_t GetGainBoostMinimum() const override;
  int16_t GetGainBoostFirst() const override;
  int16_t GetGainBoostSecond() const override;

  uint16_t GetPercentGain() const;
  int16_t GetGainClamp() const;
  double GetAttenuation() const;
  // The range (metres) where the residual gain first exceeds 1 dB; 0 when
  // it never does.
  double GetResidualRange() const;
  double GetSourceLevel() const;
  // The run-length table (value, count) of table 0, 1 or 2.
  std::vector<talmira::GainRun> GetRuns(int index) const;

private:
  struct Table {
    std::array<talmira::GainRun, kPairs> Runs{};
    int Codec = 0;
    std::array<uint8_t, kTableBytes> Packed{};
  };
  // Must follow each change of Runs, since GetTable hands out Packed as it is.
  void Pack(Table &t);
  void SetRuns(Table &t, const std::vector<talmira::GainRun> &runs);
  // Takes the outcome of a comparison made before the new value is stored, and passes it back.
  bool MarkIfChanged(bool changed);

  mutable std::mutex Lock_;
  uint16_t SpreadGain_ = 20;
  uint16_t AbsorbGain_ = 90;
  double SourceLevel_ = 0;
  double SourceOffset_ = -200.8;
  double Constant_ = 5;
  double ResidualRange_ = 0;
  double BlankingRange_ = 0.2;
  // Metres; the curves run to this range whatever EndRange_ holds.
  double MaximumRange_ = 120;
  // Tenths of a metre per second; while it is 0 ComputeTables returns false.
  uint16_t SpeedOfSound10_ = 0;
  double Attenuation_ = 0;
  uint16_t EndRange_ = 0;
  uint16_t TXLength_ = 0;
  // 1 after TakeChange, 0 again when the gain state bit toggles in state 3; SetTransferState
  // cannot leave 3.
  int TransferState_ = 0;
  bool Changed_ = false;
  // Until a first bit is seen, LastGainState_ holds nothing to compare with.
  bool GainStateSeen_ = false;
  bool LastGainState_ = false;
  uint16_t PercentGain_ = 0;
  int16_t BoostMinimum_ = 6, BoostFirst_ = 12, BoostSecond_ = 30;
  int16_t GainClamp_ = 95;
  double SourceLevelBase_ = 153.4;
  // These set the ends of the source level, about 200.4 and 176.3 dB, so attenuation beyond some
  // 24 dB has no further effect.
  double TransducerMax_ = 24, TransducerMin_ = 1.5, TransducerGain_ = 9.333333333333334;
  // 0 is the residual with Firmware_, 1 the first stage with Tgc_, 2 the second with Vmag_.
  std::array<Table, 3> Tables_;
  FirmwareGainCodec Firmware_;
  TgcGainCodec Tgc_;
  VmagGainCodec Vmag_;
};
