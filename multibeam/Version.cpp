#include "multibeam/Version.h"

#include <cstdio>
#include <cstring>

namespace talmira {

std::string VersionNumberText() {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d.%02d", kVersionMajor, kVersionMinor, kVersionBuild);
  return text;
}

std::string BannerText() { return "TalmiraComms " + VersionNumberText(); }

// dst holds dstLen + 1 bytes; no byte past the text's terminator is
// written.
void CopyText(const std::string &text, char *dst, int dstLen) {
  if (!dst || dstLen < 0) return;
  if (static_cast<size_t>(dstLen) < text.size()) {
    dst[0] = '\0';
    return;
  }
  std::memcpy(dst, text.c_str(), text.size() + 1);
}

} // namespace talmira
