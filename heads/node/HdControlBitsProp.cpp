/*
 * Gives control words two ways of being changed: bit by bit through the TBitProp base, or whole
 * through SetWord. The words themselves are not stored here; reads and writes go through functions
 * supplied at construction. Each whole-word write calls the setter first and Changed afterwards,
 * so whoever reacts to the change finds the new value already handed over.
 */
#include "heads/node/HdControlBitsProp.h"

THdControlBitsProp::THdControlBitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord,
                                       TSetWord setWord)
    : TBitProp(owner, std::move(getBit), std::move(setBit)), getWord_(std::move(getWord)),
      setWord_(std::move(setWord)) {}

void THdControlBitsProp::SetWord(uint16_t value) {
  // Without a setter nothing was changed, so Changed is not called either.
  if (!setWord_) return;
  setWord_(value);
  Changed();
}

THdControl2BitsProp::THdControl2BitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord,
                                         TSetWord setWord)
    : TBitProp(owner, std::move(getBit), std::move(setBit)), getWord_(std::move(getWord)),
      setWord_(std::move(setWord)) {}

// The same path for a control word of only 8 bits.
void THdControl2BitsProp::SetWord(uint8_t value) {
  if (!setWord_) return;
  setWord_(value);
  Changed();
}

TPrfHdControlBitsProp::TPrfHdControlBitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord,
                                             TSetWord setWord, TChangeBits changeBits)
    : TBitProp(owner, std::move(getBit), std::move(setBit)), getWord_(std::move(getWord)),
      setWord_(std::move(setWord)), changeBits_(std::move(changeBits)) {}

void TPrfHdControlBitsProp::SetWord(uint16_t value) {
  if (!setWord_) return;
  setWord_(value);
  Changed();
}

void TPrfHdControlBitsProp::ChangeBits(uint16_t setMask, uint16_t clearMask) {
  if (!changeBits_) return;
  // Both masks go over in one call, so bits can be set and cleared together with a single Changed.
  changeBits_(setMask, clearMask);
  Changed();
}

TPrfControl2BitsProp::TPrfControl2BitsProp(QObject *owner, TGetBit getBit, TSetBit setBit, TGetWord getWord,
                                           TSetWord setWord)
    : TBitProp(owner, std::move(getBit), std::move(setBit)), getWord_(std::move(getWord)),
      setWord_(std::move(setWord)) {}

void TPrfControl2BitsProp::SetWord(uint16_t value) {
  if (!setWord_) return;
  setWord_(value);
  Changed();
}
