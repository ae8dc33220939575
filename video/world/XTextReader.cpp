#include "video/world/XTextReader.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace {

enum class XTextKind { End, Name, String, Number, Guid, OBrace, CBrace, Separator, Bracket, Bad };

struct XTextToken {
  XTextKind Kind = XTextKind::End;
  std::string_view Text;
};

bool XTextNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool XTextNameChar(char c) { return XTextNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool XTextDigit(char c) { return c >= '0' && c <= '9'; }

class XTextTokens {
public:
  explicit XTextTokens(std::string_view s) : s_(s) {}

  XTextToken Next() {
    SkipBlanks();
    if (at_ >= s_.size()) return {XTextKind::End, {}};
    const size_t from = at_;
    const char c = s_[at_];
    switch (c) {
    case '{':
      ++at_;
      return {XTextKind::OBrace, s_.substr(from, 1)};
    case '}':
      ++at_;
      return {XTextKind::CBrace, s_.substr(from, 1)};
    case ',':
    case ';':
      ++at_;
      return {XTextKind::Separator, s_.substr(from, 1)};
    case '[':
    case ']':
      ++at_;
      return {XTextKind::Bracket, s_.substr(from, 1)};
    case '"': {
      const size_t end = s_.find('"', at_ + 1);
      if (end == std::string_view::npos) return {XTextKind::Bad, {}};
      at_ = end + 1;
      return {XTextKind::String, s_.substr(from + 1, end - from - 1)};
    }
    case '<': {
      const size_t end = s_.find('>', at_ + 1);
      if (end == std::string_view::npos || end - at_ > 64) return {XTextKind::Bad, {}};
      at_ = end + 1;
      return {XTextKind::Guid, s_.substr(from, end + 1 - from)};
    }
    default:
      break;
    }
    if (s_.substr(at_, 3) == "...") { // an open template's restriction, "[...]"
      at_ += 3;
      return {XTextKind::Bracket, s_.substr(from, 3)};
    }
    if (XTextNameStart(c)) {
      while (at_ < s_.size() && XTextNameChar(s_[at_])) ++at_;
      return {XTextKind::Name, s_.substr(from, at_ - from)};
    }
    if (XTextDigit(c) || c == '-' || c == '+' || c == '.') {
      if (c == '-' || c == '+') ++at_;
      size_t digits = 0;
      while (at_ < s_.size() && XTextDigit(s_[at_])) ++at_, ++digits;
      if (at_ < s_.size() && s_[at_] == '.') {
        ++at_;
        while (at_ < s_.size() && XTextDigit(s_[at_])) ++at_, ++digits;
      }
      if (digits > 0 && at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
        ++at_;
        if (at_ < s_.size() && (s_[at_] == '-' || s_[at_] == '+')) ++at_;
        size_t exponent = 0;
        while (at_ < s_.size() && XTextDigit(s_[at_])) ++at_, ++exponent;
        if (exponent == 0) return {XTextKind::Bad, {}};
      }
      if (digits == 0) return {XTextKind::Bad, {}};
      return {XTextKind::Number, s_.substr(from, at_ - from)};
    }
    return {XTextKind::Bad, {}};
  }

private:
  void SkipBlanks() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0') {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '/')) {
        const size_t end = s_.find('\n', at_);
        at_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  std::string_view s_;
  size_t at_ = 0;
};

// An object's numbers before they are told apart: a whole number from 0 to
// 4294967295 as it is, anything else as a float.
struct XTextNumbers {
  std::vector<uint32_t> Bits;
  std::vector<uint8_t> IsFloat;

  bool Add(std::string_view text) {
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    if (integral && text[0] != '-') {
      const std::string_view digits = text[0] == '+' ? text.substr(1) : text;
      uint32_t v = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
        Bits.push_back(v);
        IsFloat.push_back(0);
        return true;
      }
    }
    // Read straight into a float: the shortest text of a float reads back
    // to that float (through a double it could round twice).
    const std::string_view number = text[0] == '+' ? text.substr(1) : text;
    float f = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), f);
    if (r.ptr != number.data() + number.size() || r.ec != std::errc()) return false; // beyond a float's range too
    Bits.push_back(std::bit_cast<uint32_t>(f));
    IsFloat.push_back(1);
    return true;
  }
  size_t Size() const { return Bits.size(); }
  float AsFloat(size_t i) const { return IsFloat[i] ? std::bit_cast<float>(Bits[i]) : float(Bits[i]); }
  bool AsInt(size_t i, uint32_t &v) const {
    if (!IsFloat[i]) {
      v = Bits[i];
      return true;
    }
    const float f = std::bit_cast<float>(Bits[i]);
    if (!(f >= 0 && f <= 4294967040.0f) || std::floor(f) != f) return false;
    v = uint32_t(f);
    return true;
  }
};

// The numbers into the object's integers and floats, by where they stand
// in the standard templates.
bool XTextSortNumbers(const XTextNumbers &n, XObject &o) {
  const auto ints = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      uint32_t v = 0;
      if (!n.AsInt(i, v)) return false;
      o.Ints.push_back(v);
    }
    return true;
  };
  const auto floats = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) o.Floats.push_back(n.AsFloat(i));
  };
  const size_t size = n.Size();
  if (size == 0) return true;
  // A count, then that many vectors of `width` floats, then integers.
  const auto counted = [&](size_t width, bool restInts) {
    if (!ints(0, 1)) return false;
    const size_t vectors = std::min<size_t>(size_t(o.Ints[0]) * width, size - 1);
    floats(1, 1 + vectors);
    if (restInts) return ints(1 + vectors, size);
    floats(1 + vectors, size);
    return true;
  };
  if (o.Type == "Mesh" || o.Type == "MeshNormals") return counted(3, true);
  if (o.Type == "MeshTextureCoords") return counted(2, false);
  if (o.Type == "MeshMaterialList") return ints(0, size);
  if (o.Type == "Material" || o.Type == "FrameTransformMatrix" || o.Type == "Matrix4x4") {
    floats(0, size);
    return true;
  }
  for (size_t i = 0; i < size; ++i) {
    if (n.IsFloat[i])
      o.Floats.push_back(n.AsFloat(i));
    else
      o.Ints.push_back(n.Bits[i]);
  }
  return true;
}

class XTextParser {
public:
  explicit XTextParser(std::string_view text) : tokens_(text) {}

  bool ReadAll(std::vector<XObject> &out) {
    for (;;) {
      const XTextToken t = tokens_.Next();
      switch (t.Kind) {
      case XTextKind::End:
        return true;
      case XTextKind::Separator:
        break; // stray punctuation between objects
      case XTextKind::Name:
        if (t.Text == "template") {
          if (!SkipTemplate()) return false;
        } else {
          XObject o;
          if (!Object(t.Text, o, 0)) return false;
          out.push_back(std::move(o));
        }
        break;
      default:
        return false;
      }
    }
  }

private:
  bool SkipTemplate() {
    XTextToken t = tokens_.Next();
    if (t.Kind != XTextKind::Name) return false;
    t = tokens_.Next();
    if (t.Kind != XTextKind::OBrace) return false;
    for (int depth = 1; depth > 0;) {
      t = tokens_.Next();
      if (t.Kind == XTextKind::End || t.Kind == XTextKind::Bad) return false;
      if (t.Kind == XTextKind::OBrace) ++depth;
      if (t.Kind == XTextKind::CBrace) --depth;
    }
    return true;
  }

  // After the object's type name: an optional instance name and GUID, the
  // opening brace, members and child objects, the closing brace.
  bool Object(std::string_view type, XObject &o, int depth) {
    if (depth > kXMaxDepth || ++objects_ > kXMaxObjects) return false;
    o.Type = std::string(type);
    XTextToken t = tokens_.Next();
    if (t.Kind == XTextKind::Name) t = tokens_.Next();
    if (t.Kind == XTextKind::Guid) t = tokens_.Next();
    if (t.Kind != XTextKind::OBrace) return false;
    XTextNumbers numbers;
    for (;;) {
      t = tokens_.Next();
      switch (t.Kind) {
      case XTextKind::CBrace:
        return XTextSortNumbers(numbers, o);
      case XTextKind::Number:
        if (!numbers.Add(t.Text)) return false;
        break;
      case XTextKind::String:
        o.Strings.emplace_back(t.Text);
        break;
      case XTextKind::Separator:
      case XTextKind::Guid:
        break;
      case XTextKind::Name: {
        XObject child;
        if (!Object(t.Text, child, depth + 1)) return false;
        o.Children.push_back(std::move(child));
        break;
      }
      case XTextKind::OBrace: // a reference to a named object: { name }
        if (!SkipReference()) return false;
        break;
      default:
        return false;
      }
    }
  }

  bool SkipReference() {
    for (;;) {
      const XTextToken t = tokens_.Next();
      if (t.Kind == XTextKind::CBrace) return true;
      if (t.Kind != XTextKind::Name && t.Kind != XTextKind::Guid) return false;
    }
  }

  XTextTokens tokens_;
  size_t objects_ = 0;
};

} // namespace

bool ReadXText(std::string_view text, std::vector<XObject> &out) {
  out.clear();
  return XTextParser(text).ReadAll(out);
}
