/*
 * Turns a solver status code into its short text by table lookup, so the texts must stay in the
 * order of TLSQStatus.
 */
#include "positioning/processing/PLTypes.h"

#include <array>

const char *LSQStatusText(uint8_t status) {
  static constexpr std::array<const char *, 9> texts = {"OK",        "BadPLIdx",      "BadPLType",
                                                        "BadMatrix", "BadConverge",   "BadDiverge",
                                                        "BadInvert", "BadLSQNumeric", "BadSigmaInv"};
  return status < texts.size() ? texts[status] : "";
}
