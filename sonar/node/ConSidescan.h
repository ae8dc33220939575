#pragma once
// The node of a sidescan head: a sonar node fixed to a two-sided scan. The
// direction chooses the side (port above 180 degrees, starboard below, both
// at 0), and each reply can carry the towfish layback as a relative-position
// section for the sidescan plot.

#include "sonar/node/ConSonar.h"

class TConSidescan : public TConSonar {
  Q_OBJECT
  Q_PROPERTY(int32_t ParamAltOffset READ ParamAltOffset WRITE SetParamAltOffset)
  Q_PROPERTY(bool AppendRelPosition READ AppendRelPosition WRITE SetAppendRelPosition)

public:
  static constexpr uint8_t kRelPositionTag = 10;
  static constexpr size_t kRelPositionLen = 25;

  explicit TConSidescan(QObject *owner = nullptr);
  ~TConSidescan() override;

  bool CheckParamsValid() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  // With AppendRelPosition on, a reply without a relative-position section
  // gets one holding the negated layback.
  void PreprocessHeadData(TConMsg &msg) override;
  bool LoadSettings() override;
  void SaveSettings() override;
  // Chooses the side; the limits stay 1600..4800.
  void SetScanDir(int32_t degrees) override;
  // A scan of both sides (ping-pong or interleaved) names in each reply the
  // side it holds by the channel bit; the parameters keep their own channel
  // (and the frequency shown with it), as they do live.
  uint16_t ReplayedHeadControls(uint16_t reply) const override;
  // Knob: 0 gain 0, 1 dynamic range 0, 2 range, 3 gain 1, 4 dynamic range 1
  // (the last two a quarter of the turn).
  void AdjustParam(int kind, int delta) override;
  void LoadFormSettings(TRegistryCtrl *reg, const std::string &section) override;
  void SaveFormSettings(TRegistryCtrl *reg, const std::string &section) override;
  void RestoreForms(TRegistryCtrl *reg, const std::string &section) override;

  void SetDualChannel(bool on);
  bool DualChannel() const { return dualChannel_; }
  int32_t ParamAltOffset() const { return paramAltOffset_; }
  // Millimetres the sidescan window adds to the measured altitude.
  void SetParamAltOffset(int32_t mm) {
    if (mm != paramAltOffset_) paramAltOffset_ = mm;
  }
  bool AppendRelPosition() const { return appendRelPosition_; }
  void SetAppendRelPosition(bool on) { appendRelPosition_ = on; }

  float LaybackOffset = 0; // metres

protected:
  std::string PopupSettingName(TSonarPopupKind kind) const override;

private:
  int32_t paramAltOffset_ = 0;
  bool appendRelPosition_ = false;
  bool dualChannel_ = false;
};
