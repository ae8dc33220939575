/*
 * Maps a head type number to its model code and long name through one constant table. Both lookups
 * share the same linear search and return pointers to string literals, which stay valid for the
 * whole run and must not be freed.
 */
#include "multibeam/HeadTypes.h"

namespace talmira {
namespace {

struct Model {
  int Type;
  const char *Code;
  const char *Name;
};

constexpr Model kModels[] = {
    {0, "TMI-120", "Talmira Imaging Sonar 120"},
    {1, "TMI-120N", "Talmira Narrow-Beam Imaging Sonar"},
    {2, "TMI-130", "Talmira Imaging Sonar 130"},
    {3, "TMP-130", "Talmira Profiling Sonar"},
    {4, "TMI-120C", "Talmira Chirp Imaging Sonar"},
    {5, "TMP-130C", "Talmira Chirp Profiling Sonar"},
    {6, "TMP-130N", "Talmira Non-Chirp Profiling Sonar"},
    {7, "TMI-120S", "Talmira Non-Chirp Imaging Sonar"},
    {30, "YUB-3D", "Talmira 3-D Demonstrator"},
    {33, "YUB-I120", "Yub-Class Imaging Sonar"},
    {37, "YUB-I120L", "Yub-Class Low-Frequency Imaging Sonar"},
    {38, "YUB-I120C", "Yub-Class Chirp Imaging Sonar"},
    {208, "OEM-P130", "OEM Profiling Sonar"},
};

// Null for a type without a row, which the callers pass on; type 32, for instance, is Yub-class
// but has no name here.
const Model *Find(int type) {
  for (const auto &m : kModels)
    if (m.Type == type) return &m;
  return nullptr;
}

} // namespace

const char *ModelCode(int headType) {
  const Model *m = Find(headType);
  return m ? m->Code : nullptr;
}

const char *ModelName(int headType) {
  const Model *m = Find(headType);
  return m ? m->Name : nullptr;
}

} // namespace talmira
