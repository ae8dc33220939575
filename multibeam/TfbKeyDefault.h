#pragma once
// The built-in key of scrambled multibeam firmware images: the library's own
// default, also the default of the program's setting that reads the version
// in such an image's header. Images scrambled with another key need that key
// configured.

namespace talmira {

inline constexpr char kDefaultTfbKey[] =
    "Drosna/Talmira default image key: set TALMIRA_TFB_KEY to your images' own key!!!";

} // namespace talmira
