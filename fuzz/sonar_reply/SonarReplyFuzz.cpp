// Fuzz target: head-data decoding. The input is one node message; every
// decoder must refuse it or decode it without reading past its end, and a
// valid line's sections must lie inside the message.

#include "logging/SonarProcessor.h"

#include <cstdlib>

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckSections(const TBasicSonarProcessor &p, const TConMsg &m) {
  if (!p.Valid) return;
  for (int tag = 1; tag <= kSectionTags; ++tag) {
    const uint8_t *s = p.Section(tag);
    if (s) Require(s >= m.Data() && s < m.Data() + m.Size());
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TConMsg msg;
  if (!TConMsg::FromBytes(ByteSpan(data, size), msg)) return 0;
  {
    TConMsg m = msg;
    TSonarProcessor p;
    p.LimitDataBytes = size & 1;
    if (p.ParseReply(m)) {
      Require(p.Samples + p.SampleBytes <= m.Data() + m.Size());
      p.IndexSections();
      CheckSections(p, m);
    }
  }
  {
    TConMsg m = msg;
    TProfileProcessor p;
    p.RollCorrect = true;
    if (p.ParseReply(m)) {
      p.IndexSections();
      CheckSections(p, m);
    }
  }
  {
    TConMsg m = msg;
    TDualSonarSplitter split;
    split.SectionsToBoth = size & 2;
    if (split.Split(m)) {
      for (int ch = 0; ch < 2; ++ch) {
        TConMsg c = *split.GetChannelReply(ch);
        TSonarProcessor p;
        p.ParseReply(c);
      }
    }
  }
  {
    TFastScanProcessor fs;
    fs.SetHeader(msg.Bytes());
    if (fs.BuildReply(msg.Bytes())) Require(fs.GetReply()->Size() == fs.GetReply()->Len());
  }
  return 0;
}
