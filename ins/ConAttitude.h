#pragma once
// The maker's attitude head and a light listener for its records.
//
// TConAttitude is the head node: it keeps the head's parameter block (four
// bytes, "Params"), hands it to the head and to the other nodes at its
// address, requests data itself and keeps each 18-byte attitude record with
// a history of the roll value (4000 entries). TConAttitudeClient sits at
// node 60 and passes on the attitude records delivered there, so that a
// window can show them without owning the head.

#include "core/globals/GlobalRecords.h"
#include "heads/node/ConHead.h"

#include <array>
#include <cstdint>
#include <functional>

class TConAttitude;
class TConAttitudeClient;

using TAttitudeDataEvent = std::function<void(TConAttitude *Sender, const TAttData &Rec)>;
// Body: the message body as delivered, valid for the call (an attitude
// record is its first 18 bytes: read it with TAttData::Load).
using TAttitudeClientDataEvent = std::function<void(TConAttitudeClient *Sender, ByteSpan Body)>;

class TConAttitude : public TConHead {
  Q_OBJECT

public:
  static constexpr size_t kParamsLen = 4;
  static constexpr uint16_t kParamsMsgLen = kMsgHdrLen + kParamsLen; // 19
  static constexpr size_t kHistorySize = 4000;

  // One entry of the history: the record's time (ms) and roll (degrees).
  struct THistoryEntry {
    int32_t Time = 0;
    float Value = 0;
  };

  explicit TConAttitude(QObject *owner = nullptr);
  ~TConAttitude() override;

  // On: the settings are read (unless StopLoadSettings); without a settings
  // store or key the node stays unregistered. Once active, the head is
  // rebooted.
  void SetActive(bool value) override;
  // Attitude records go to HeadData; everything else as any head.
  void Write(const TConMsg &msg) override;
  // Keeps the record, adds it to the history, fires OnAttitudeData, logs it
  // and asks for the next one.
  void HeadData(TConMsg &msg) override;
  // The parameter message to the head and to the other nodes at the
  // address (active, master and sending allowed).
  void DoParams() override;
  // A node that stays master gives the parameters to the new slaves.
  void ConNodeListChanged(TNodes nd) override;

  // The parameter block; changing it hands it on.
  const std::array<uint8_t, kParamsLen> &Params() const { return params_; }
  void SetParams(const std::array<uint8_t, kParamsLen> &params);
  const TConMsg &ParamsMsg() const { return paramsMsg_; }
  // Writes "Params" under the node's key.
  void SaveParams();

  // The last record (18 bytes as received) and the decoded one.
  const std::array<uint8_t, TAttData::kSize> &AttRec() const { return attRec_; }
  TAttData Attitude() const;
  // Attitude messages too short to hold a record (not passed on).
  uint32_t ShortRecords() const { return shortRecords_; }

  // The history ring: entries in order of arrival, the write index, the
  // newest, the one before it and the oldest entry's index.
  const THistoryEntry &History(size_t index) const { return history_[index % kHistorySize]; }
  size_t HistoryCount() const { return historyCount_; }
  size_t HistoryWriteIndex() const { return historyWrite_; }
  size_t HistoryNewest() const { return historyNewest_; }
  size_t HistoryPrevious() const { return historyPrevious_; }
  size_t HistoryOldest() const { return historyOldest_; }

  TAttitudeDataEvent OnAttitudeData;

private:
  bool LoadSettings();
  void PrepareParamsMsg();
  void AddHistory(int32_t time, float value);

  std::array<uint8_t, kParamsLen> params_{};
  TConMsg paramsMsg_;
  std::array<uint8_t, TAttData::kSize> attRec_{};
  uint32_t shortRecords_ = 0;
  std::array<THistoryEntry, kHistorySize> history_{};
  size_t historyWrite_ = 0, historyNewest_ = 0, historyPrevious_ = 0, historyOldest_ = 0, historyCount_ = 0;
};

class TConAttitudeClient : public TConPublishedNode {
  Q_OBJECT

public:
  static constexpr TNodes kNode = 60;

  explicit TConAttitudeClient(QObject *owner = nullptr);
  ~TConAttitudeClient() override;

  // Attitude records fire OnAttitudeData before the node's own handling.
  void Write(const TConMsg &msg) override;
  // Looks for the attitude head node registered at this address.
  void ConNodeListChanged(TNodes nd) override;

  // The attitude head node at this address, if one is registered there.
  TConAttitude *Attitude() const { return attitude_; }

  TAttitudeClientDataEvent OnAttitudeData;

private:
  QPointer<TConAttitude> attitude_;
};

// The data module's attitude node: a TConAttitude owned by owner whose
// records go to onAttitude.
TConNode *NewDataModAttitude(QObject *owner, std::function<void(const TAttData &)> onAttitude);
