#pragma once
// An INS frame that a head passes in its aux data (the INS on the head's
// aux port) goes on to the INS node as node messages of at most 100 text
// bytes: source 120, destination 255, the head's node byte, type
// mtSolvaneData (mtSolvaneMsgFlag for a text of 4 bytes or fewer), the
// sequence counting the parts from 0 with bit 7 on the last. The sequence
// byte counts 127 parts (0..126; 255 would abort the message): a longer
// text is no INS frame and goes nowhere.

#include "core/base/DateTime.h"
#include "core/exchange/ConMsg.h"

#include <string>
#include <vector>

constexpr TNodes kInsAuxNode = 120;
constexpr size_t kInsAuxPart = 100;
constexpr size_t kInsAuxMaxParts = 127;

// The parts of the text; none for an empty text or one beyond
// kInsAuxMaxParts parts.
std::vector<TConMsg> InsAuxParts(const std::string &text, TNodes headNode, TDateTime now);
