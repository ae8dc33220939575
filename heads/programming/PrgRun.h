#pragma once
// One programming run of a head node (a flash, read-out or FPGA operation)
// as a state machine: it sends through its head, waits for the head's
// acknowledge on a single-shot timer ("PrgAckTimer"), paces messages on
// another ("PrgPauseTimer"), reports progress through the head's events and
// ends exactly once with its result. Nothing waits in a loop: the head hands
// each acknowledge and read-out reply to its run as it arrives.
//
// An acknowledge moves a run on only when it carries the code the step waits
// for and, where the step names one, the matching number; a refusal (code 7)
// ends the step at once, and an acknowledge for another number (a late or
// repeated one) is put aside while the wait goes on.

#include "heads/node/ConHead.h"
#include "heads/programming/PrgMessages.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QTimer;

struct TAckWait {
  uint8_t Code = PrgBlk;  // the acknowledge that completes the step
  int32_t Number = -1;    // the number it must carry; -1: any
  int TimeoutMs = 2000;
  bool EraseProgress = false; // code 6 reports progress and starts the wait again
  bool DiscardOthers = false; // other codes are put aside instead of ending the step
};

enum class TAckResult { Ok, NoReply, Refused, BadReply };

// A whole firmware file into out when it exists, can be read and holds at
// most maxSize bytes; otherwise false with the reason.
bool ReadFirmwareFile(const std::string &path, size_t maxSize, std::vector<uint8_t> &out, std::string &error);

class TPrgRun : public QObject {
public:
  using TDone = TConHead::TPrgDone;
  using TAckThen = std::function<void(TAckResult, const TPrgReplyRec &)>;

  TPrgRun(TConHead &head, TDone done);
  ~TPrgRun() override;

  // Called once, by the head, after it has made this its run.
  virtual void Start() = 0;
  // Replies the head hands on while this is its run.
  void Ack(const TPrgReplyRec &ack);
  virtual void CodeInfo(const TConMsg &msg) { (void)msg; }
  virtual void CodeData(const TConMsg &msg) { (void)msg; }
  // The head reported its version record (after a restart, say).
  virtual void VersionReply(const TVersionInfo &version) { (void)version; }
  // Every second tick of the head.
  virtual void Tick() {}
  // Ends the run at once (the head is switched off): a failure, unless the
  // run's work was already done (Succeeded).
  void Abort(const std::string &text);
  bool Finished() const { return finished_; }

protected:
  // The work is done and only a pause is left before the run reports.
  virtual bool Succeeded() const { return false; }
  // The run ends with its result, before its caller hears it.
  virtual void Ended(bool ok) { (void)ok; }
  // An erase went to the head and was not refused: its flash may have
  // changed, whatever the run's end.
  bool FlashChanged() const { return flashChanged_; }
  void SetFlashChanged() { flashChanged_ = true; }
  // Arms the wait, then sends msg (an acknowledge that arrives while the
  // message is being sent finds the wait armed).
  void SendAndExpect(const TConMsg &msg, const TAckWait &wait, TAckThen then);
  void Send(const TConMsg &msg);
  void Pause(int ms, std::function<void()> then);
  void CancelPause();
  // A step's report: its text, and with a non-zero high the range its
  // progress runs over. The position reported before an item is the item
  // itself, so a range runs to one past its last item: the item in hand
  // never reads as done, and a step that fails on it does not read full.
  void Info(const std::string &text, uint16_t low, uint16_t high);
  void Progress(uint16_t position);
  // A step finished: its text, and its progress full.
  void Done(const std::string &text);
  void Finish(bool ok);

  // Erases sectors first..first+count-1 of the block-programmed flash one
  // by one (each acknowledged with code 1 and its number within 7000 ms).
  void EraseSectors(TNodes nd, uint16_t first, uint16_t count, std::function<void(bool)> then);

  TConHead &head_;

private:
  void Complete(TAckResult result, const TPrgReplyRec &ack);
  void EraseNextSector();

  TDone done_;
  QTimer *ackTimer_;
  QTimer *pauseTimer_;
  TAckWait wait_;
  TAckThen then_;
  std::function<void()> afterPause_;
  bool finished_ = false;
  bool flashChanged_ = false;
  // The low end of the progress range last reported: a failed run's bar
  // goes back to it.
  int32_t rangeLow_ = -1;
  TNodes eraseNode_ = 0;
  uint16_t eraseSector_ = 0;
  uint16_t eraseLast_ = 0;
  std::function<void(bool)> eraseThen_;
};
