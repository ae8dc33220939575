// The library's version: the number text "%d.%02d.%02d" and the banner.
#pragma once

#include <string>

namespace talmira {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 0;

std::string VersionNumberText();
std::string BannerText();
// The text getters' rule: dst holds dstLen + 1 bytes; it receives the text
// and its terminator, or an empty string when dstLen is less than the
// text's length. Nothing when dst is null or dstLen is negative.
void CopyText(const std::string &text, char *dst, int dstLen);

} // namespace talmira
