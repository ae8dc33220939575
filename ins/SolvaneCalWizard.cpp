/*
 * Runs the calibration as a state machine: buttons, ticks and INS statuses come in as events, and
 * each change of state passes through Enter. The normal path is Start, then TakeButton and Sample
 * in turn for 16 samples, then polling until a score arrives and a last TakeButton to finish.
 * expected_ numbers the sample to be taken next and advances only in Sample. From Finished, only
 * Reset or Abort leads back to Idle, where Start works again.
 */
#include "ins/SolvaneCalWizard.h"

#include "core/base/Arith.h"

#include <cmath>

namespace {

// take, take / retry / start / save / exit enabled, exit-calibration caption, status
constexpr TCalView kViews[] = {
    {TCalState::Idle, "Take Sample #%d", false, false, true, true, true, "Exit Calibration",
     "Press 'Start Calibration' to begin..."},
    {TCalState::Ready, "Take Sample #%d", true, false, false, false, false, "Abort Calibration", ""},
    {TCalState::Acquiring, "In Progress...", false, false, false, false, false, "Abort Calibration", ""},
    {TCalState::NoSample, "In Progress...", false, true, false, false, false, "Abort Calibration",
     "No sample produced. Ensure unit is stationary then press 'Retry'."},
    {TCalState::FinalPoll, "In Progress...", false, false, false, false, false, "Abort Calibration",
     "Acquiring final Sample and awaiting final score calculation..."},
    {TCalState::Scored, "Click to End", true, false, false, false, false, "Abort Calibration", ""},
    {TCalState::Finished, "Take Sample #%d", false, false, false, false, true, "Exit Calibration", ""},
};

std::string WithNumber(const char *pattern, int n) {
  std::string s = pattern;
  const size_t at = s.find("%d");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(n));
  return s;
}

} // namespace

const TCalView &TSolvaneCalWizard::View() const {
  for (const TCalView &v : kViews)
    if (v.state == state_) return v;
  return kViews[0];
}

std::string TSolvaneCalWizard::TakeCaption() const { return WithNumber(View().take, expected_); }

void TSolvaneCalWizard::Enter(TCalState s, std::string status) {
  // Set first, since View below looks up the row of state_. Zeroing the wait count gives each
  // sample, retries included, its full waiting time.
  state_ = s;
  waitTicks_ = 0;
  status_ = status.empty() ? WithNumber(View().status, expected_) : std::move(status);
}

void TSolvaneCalWizard::Reset() {
  expected_ = 1;
  score_ = 0.0;
  lastSample_ = 0;
  Enter(TCalState::Idle);
}

void TSolvaneCalWizard::Start() {
  if (state_ != TCalState::Idle) return;
  expected_ = 1;
  score_ = 0.0;
  Enter(TCalState::Ready, WithNumber("Set unit at start heading then press 'Take Sample #%d' to begin.", 1));
  if (actions_.Enter) actions_.Enter();
}

void TSolvaneCalWizard::TakeSample() {
  if (actions_.Take) actions_.Take();
  Enter(TCalState::Acquiring, expected_ == kSamples ? "Acquiring final Sample and awaiting final score calculation..."
                                                    : "Acquiring Sample... ");
}

void TSolvaneCalWizard::TakeButton() {
  switch (state_) {
  case TCalState::Ready:
    TakeSample();
    break;
  case TCalState::Scored:
    // Judges the latest score, as Sample goes on updating score_ in this state; exactly 2.0 counts
    // as too high.
    Enter(TCalState::Finished, score_ >= kGoodScore ? "Press 'Exit Calibration' and recycle power before next attempt."
                                                    : "Calibration complete. Press 'Exit Calibration' to exit.");
    break;
  default:
    break;
  }
}

void TSolvaneCalWizard::Retry() {
  if (state_ == TCalState::NoSample) TakeSample();
}

void TSolvaneCalWizard::Tick() {
  if (state_ == TCalState::FinalPoll) {
    // Asked on each tick, without a limit, until Sample receives a score.
    if (actions_.RequestStatus) actions_.RequestStatus();
    return;
  }
  if (state_ != TCalState::Acquiring) return;
  ++waitTicks_;
  // The equality asks once per wait, at tick 2; tick 5 is the first above kWaitTicks and offers
  // "Retry".
  if (waitTicks_ == kStatusTick && actions_.RequestStatus) actions_.RequestStatus();
  if (waitTicks_ > kWaitTicks) Enter(TCalState::NoSample);
}

void TSolvaneCalWizard::Sample(double number, double score) {
  // NaN has no int value, so it counts as sample 0, below every expected number.
  const int s = std::isnan(number) ? 0 : int(Round(number));
  lastSample_ = s;
  score_ = score;
  if (state_ == TCalState::Idle || state_ == TCalState::Finished || state_ == TCalState::Scored) return;
  // Once sample 16 is awaited, any status ends the sampling, even one still numbered 15.
  const bool lastTaken = expected_ == kSamples && (state_ == TCalState::Acquiring || state_ == TCalState::NoSample);
  if (s > kSamples - 1 || lastTaken || state_ == TCalState::FinalPoll) {
    // Written as a negation so that NaN, like zero or less, means no score yet.
    if (!(score > 0.0)) {
      Enter(TCalState::FinalPoll);
      return;
    }
    Enter(TCalState::Scored, score >= kGoodScore ? "Calibration Score too high. Press 'Click to End' to Restart"
                                                 : "Valid Calibration Score. Press 'Click to End' to end.");
    return;
  }
  // An older status is ignored and the wait goes on: with 5 expected, 4 changes nothing, 5 leads
  // to 6, and 7 leads to 8, following the INS's count.
  if (s < expected_) return;
  expected_ = s + 1;
  Enter(TCalState::Ready, WithNumber("Rotate unit to new heading, then press 'Take Sample #%d'.", expected_));
}

// Acts in any state and, unlike Reset, tells the INS and keeps the last sample number and score.
void TSolvaneCalWizard::Abort() {
  if (actions_.Exit) actions_.Exit(false);
  expected_ = 1;
  Enter(TCalState::Idle);
}
