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

void CopyText(const std::string &text, char *dst, int dstLen) {
  if (!dst || dstLen < 1) return;
  if (text.size() + 1 > static_cast<size_t>(dstLen)) {
    dst[0] = '\0';
    return;
  }
  std::memcpy(dst, text.c_str(), text.size() + 1);
}

} // namespace talmira
