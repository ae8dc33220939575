#pragma once
// The head-control words as bit-set properties. A sonar or profiler node owns
// one adapter per control word and publishes it (HeadControls, HeadControls2
// of the sonar nodes, PrfHeadControls, PrfControls2 of the profiler node);
// displays bind to single bits by their element names (TBitDispProp), code
// reads and writes single bits or the whole word, and every change notifies
// the bound displays. What a change does (handing the parameters to the
// head) is the node's business: the adapter only calls the node's
// operations. A missing operation reads as false or 0 and writes nothing.

#include "core/binding/Prop.h"

#include <cstdint>
#include <functional>

class THdControlBitsProp : public TBitProp {
  Q_OBJECT
  Q_PROPERTY(TCtrlFlags Value READ Bits WRITE SetBits)

public:
  // The sonar head-control word (16 bits), named by bit.
  enum THdCtrl : uint32_t {
    adc8on = 1u << 0,
    cont = 1u << 1,
    scanright = 1u << 2,
    invert = 1u << 3,
    motoff = 1u << 4,
    txoff = 1u << 5,
    toggleadcmux = 1u << 6,
    chan2 = 1u << 7,
    raw = 1u << 8,
    hasmot = 1u << 9,
    applyoffset = 1u << 10,
    pingpong = 1u << 11,
    stareLLim = 1u << 12,
    ReplyASL = 1u << 13,
    ReplyThr = 1u << 14,
    IgnoreSensor = 1u << 15
  };
  Q_DECLARE_FLAGS(TCtrlFlags, THdCtrl)
  Q_FLAG(TCtrlFlags)

  using TGetWord = std::function<uint16_t()>;
  using TSetWord = std::function<void(uint16_t)>;

  THdControlBitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord, TSetWord setWord);

  // The node's whole word; 0 without a get-word operation.
  uint16_t GetWord() const { return getWord_ ? getWord_() : 0; }
  // Calls the node's set-word operation, then notifies; nothing without one.
  void SetWord(uint16_t value);

  TCtrlFlags Bits() const { return TCtrlFlags::fromInt(GetWord()); }
  void SetBits(TCtrlFlags value) { SetWord(uint16_t(value.toInt())); }

private:
  TGetWord getWord_;
  TSetWord setWord_;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(THdControlBitsProp::TCtrlFlags)

class THdControl2BitsProp : public TBitProp {
  Q_OBJECT
  Q_PROPERTY(TCtrl2Flags Value READ Bits WRITE SetBits)

public:
  // The sonar's second control byte, named by bit.
  enum TCtrls2 : uint32_t {
    CTL2_SendTime = 1u << 0,
    CTL2_SendDetects = 1u << 1,
    CTL2_ReplyV4 = 1u << 2,
    CTL2_OnParamsGLLim = 1u << 3,
    CTL2_FastScanOn = 1u << 4,
    CTL2_Spare1 = 1u << 5,
    CTL2_Flyback = 1u << 6,
    CTL2_ForceCh2Detects = 1u << 7
  };
  Q_DECLARE_FLAGS(TCtrl2Flags, TCtrls2)
  Q_FLAG(TCtrl2Flags)

  using TGetWord = std::function<uint8_t()>;
  using TSetWord = std::function<void(uint8_t)>;

  THdControl2BitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord, TSetWord setWord);

  uint8_t GetWord() const { return getWord_ ? getWord_() : 0; }
  void SetWord(uint8_t value);

  TCtrl2Flags Bits() const { return TCtrl2Flags::fromInt(GetWord()); }
  void SetBits(TCtrl2Flags value) { SetWord(uint8_t(value.toInt())); }

private:
  TGetWord getWord_;
  TSetWord setWord_;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(THdControl2BitsProp::TCtrl2Flags)

class TPrfHdControlBitsProp : public TBitProp {
  Q_OBJECT
  Q_PROPERTY(TPrfCtrlSet Value READ Bits WRITE SetBits)

public:
  // The profiler head-control word (16 bits), named by bit.
  enum TPrfHdCtrls : uint32_t {
    p_AGC = 1u << 0,
    p_alt = 1u << 1,
    p_right = 1u << 2,
    p_invert = 1u << 3,
    p_motoff = 1u << 4,
    p_txoff = 1u << 5,
    p_t10 = 1u << 6,
    p_chan2 = 1u << 7,
    p_first = 1u << 8,
    p_hasmot = 1u << 9,
    p_PingSync = 1u << 10,
    p_ScanSync = 1u << 11,
    p_stareLLim = 1u << 12,
    p_Master = 1u << 13,
    p_Mirror = 1u << 14,
    p_IgnoreSensor = 1u << 15
  };
  Q_DECLARE_FLAGS(TPrfCtrlSet, TPrfHdCtrls)
  Q_FLAG(TPrfCtrlSet)

  using TGetWord = std::function<uint16_t()>;
  using TSetWord = std::function<void(uint16_t)>;
  // Stores (word | setMask) & ~clearMask as one change.
  using TChangeBits = std::function<void(uint16_t setMask, uint16_t clearMask)>;

  TPrfHdControlBitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord, TSetWord setWord,
                        TChangeBits changeBits);

  uint16_t GetWord() const { return getWord_ ? getWord_() : 0; }
  void SetWord(uint16_t value);
  // Calls the node's change-bits operation, then notifies; nothing without one.
  void ChangeBits(uint16_t setMask, uint16_t clearMask);

  TPrfCtrlSet Bits() const { return TPrfCtrlSet::fromInt(GetWord()); }
  void SetBits(TPrfCtrlSet value) { SetWord(uint16_t(value.toInt())); }

private:
  TGetWord getWord_;
  TSetWord setWord_;
  TChangeBits changeBits_;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPrfHdControlBitsProp::TPrfCtrlSet)

class TPrfControl2BitsProp : public TBitProp {
  Q_OBJECT
  Q_PROPERTY(TPrfCtrl2Set Value READ Bits WRITE SetBits)

public:
  // The profiler's second control word (16 bits); bits 3 to 15 are spare.
  enum TPrfCtrls2 : uint32_t {
    PRF_MaxReturn = 1u << 0,
    PRF_WaitMotorStop = 1u << 1,
    PRF_PingTimes = 1u << 2,
    PRF_SP3 = 1u << 3,
    PRF_SP4 = 1u << 4,
    PRF_SP5 = 1u << 5,
    PRF_SP6 = 1u << 6,
    PRF_SP7 = 1u << 7,
    PRF_SP8 = 1u << 8,
    PRF_SP9 = 1u << 9,
    PRF_SP10 = 1u << 10,
    PRF_SP11 = 1u << 11,
    PRF_SP12 = 1u << 12,
    PRF_SP13 = 1u << 13,
    PRF_SP14 = 1u << 14,
    PRF_SP15 = 1u << 15
  };
  Q_DECLARE_FLAGS(TPrfCtrl2Set, TPrfCtrls2)
  Q_FLAG(TPrfCtrl2Set)

  using TGetWord = std::function<uint16_t()>;
  using TSetWord = std::function<void(uint16_t)>;

  TPrfControl2BitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord, TSetWord setWord);

  uint16_t GetWord() const { return getWord_ ? getWord_() : 0; }
  void SetWord(uint16_t value);

  TPrfCtrl2Set Bits() const { return TPrfCtrl2Set::fromInt(GetWord()); }
  void SetBits(TPrfCtrl2Set value) { SetWord(uint16_t(value.toInt())); }

private:
  TGetWord getWord_;
  TSetWord setWord_;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPrfControl2BitsProp::TPrfCtrl2Set)
