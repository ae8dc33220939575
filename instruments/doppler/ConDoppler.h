#pragma once
// TConDoppler: the head node of the four-beam Doppler log. It keeps the
// head's parameter block in the registry ("Params") and in a parameters
// message, sends it to the head and its slaves, takes it back from the
// head's user configuration, and hands every data record to its window.

#include "heads/node/ConHead.h"
#include "instruments/doppler/DopplerProcessor.h"

#include <functional>

class TConDoppler;
using TDopDataEvent = std::function<void(TConDoppler *Sender, const TDopplerData &Data)>;

class TConDoppler : public TConHead {
  Q_OBJECT

public:
  static constexpr uint16_t kParamsMsgLen = 100;
  static constexpr uint8_t kDopplerImageKind = 15;

  explicit TConDoppler(QObject *owner = nullptr);
  ~TConDoppler() override;

  bool LoadSettings();
  void SaveParams();
  void InitParamsMsg();

  void SetActive(bool value) override;
  void DoParams() override;
  void BBUser(const TConMsg &msg, ByteSpan body) override;
  void Write(const TConMsg &msg) override;
  void ConNodeListChanged(TNodes nd) override;

  const TDopplerParamBlock &ParamBlock() const { return params_; }
  void SetParamBlock(const TDopplerParamBlock &block);
  const TConMsg &ParamsMsg() const { return paramsMsg_; }
  const TDopplerData &LastData() const { return last_; }

  TDopDataEvent OnDopData;

private:
  void DopplerData(const TConMsg &msg);

  TConMsg paramsMsg_;
  TDopplerParamBlock params_ = TDopplerParamBlock::Defaults();
  TDopplerData last_;
};
