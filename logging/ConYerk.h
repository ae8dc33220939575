#pragma once
// TConYerk: the node of the hand-held control panel (five knobs, twelve
// keys) on the interface card. It turns the card's panel reports into knob
// and key events for the window that owns it, and answers the card's
// requests with the panel's fixed request record. Every such node sits at
// address 253; the window that is activated brings its node to the front
// of that list (MakeActive), so that its node is the one that answers.

#include "core/exchange/ConNode.h"

#include <cstdint>
#include <functional>

// The twelve keys, by bit number.
enum TButCodes : uint8_t { bcLeft, bcDown, bcRight, bcUp, bcCentre, bcF6, bcF5, bcF4, bcF3, bcF2, bcF1, bcF7 };
constexpr int kButCodeCount = 12;
using TButCodeSet = uint16_t; // bit n set = key n

enum TPotCodes : uint8_t { pcGain, pcThreshold, pcRange, pcDirection, pcWidth, pcBallX, pcBallY };
constexpr int kReportedKnobs = 5;

class TConYerk;
using TYerkKnobEvent = std::function<void(TConYerk *Sender, TPotCodes Knob, int Change)>;
using TYerkKeyEvent = std::function<void(TConYerk *Sender, TButCodes Key)>;
using TYerkKeyStateEvent =
    std::function<void(TConYerk *Sender, TButCodeSet KeyStat, TButCodeSet KeyDn, TButCodeSet KeyUp)>;
using TYerkNotifyEvent = std::function<void(TConYerk *Sender)>;

class TConYerk : public TConPublishedNode {
  Q_OBJECT

public:
  static constexpr TNodes kYerkNode = 253;
  static constexpr uint16_t kPanelSync = 0x5678;
  // Panel report body: sync, KeyStat, KeyDn, KeyUp, five knob changes.
  static constexpr size_t kPanelDataLen = 18;
  static constexpr size_t kRequestLen = 37;

  explicit TConYerk(QObject *owner = nullptr);
  ~TConYerk() override;

  // Arms the node (it answers requests from now on), then registers.
  void SetActive(bool value) override;
  // Alive with the request bit, panel data, time-out; then the base Write.
  void Write(const TConMsg &msg) override;

  // Sends the request record to the links while armed and connected; the
  // first request ever sent carries the start flag.
  void SendRequest();
  // Brings this node to the front of the hand-controller address.
  void MakeActive();

  // The request record as it goes out next (checksum filled in on sending).
  const TConMsg &Request() const { return request_; }
  bool Armed() const { return armed_; }

  TYerkKnobEvent OnYerkKnob;
  TYerkKeyEvent OnYerkKey;
  TYerkKeyEvent OnYerkKeyUp;
  TYerkKeyStateEvent OnYerkKeyState;
  TYerkNotifyEvent OnTimeout;

private:
  void ProcessPanelData(const TConMsg &msg);

  bool armed_ = false;
  TConMsg request_;
};
