// The library's version: the number text "%d.%02d.%02d" and the banner.
#pragma once

#include <string>

namespace talmira {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 0;

std::string VersionNumberText();
std::string BannerText();
// Copies text into dst when it fits with its terminator in dstLen bytes;
// otherwise dst receives an empty string. Nothing when dst is null or
// dstLen < 1.
void CopyText(const std::string &text, char *dst, int dstLen);

} // namespace talmira
