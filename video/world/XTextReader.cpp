#include "video/world/XTextReader.h"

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

// The tokens of the text, whole, or unpacked as they are read: then a
// window of the text at a time is held (what is read is let go), and a
// token may be at most kXTextLookahead long.
class XTextTokens {
public:
  static constexpr size_t kXTextLookahead = 64 * 1024;
  explicit XTextTokens(std::string_view s) : s_(s) {}
  explicit XTextTokens(TXUnpacker &packed) : packed_(&packed), more_(true) {}

  XTextToken Next() {
    SkipBlanks();
    if (at_ >= s_.size()) return {XTextKind::End, {}};
    Fill(kXTextLookahead);
    const XTextToken t = Scan();
    // A token that runs to the end of what is held while more follows is
    // longer than any token may be.
    if (more_ && at_ >= s_.size()) return {XTextKind::Bad, {}};
    return t;
  }

private:
  XTextToken Scan() {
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

  // At least `need` bytes held from the token's start while the text has
  // them (false when it has not); what was read before it is let go now
  // and then.
  bool Fill(size_t need) {
    while (s_.size() - at_ < need && more_) {
      if (at_ >= 4 * kXTextLookahead) {
        held_.erase(held_.begin(), held_.begin() + long(at_));
        at_ = 0;
      }
      more_ = packed_->Next(held_);
      s_ = std::string_view(reinterpret_cast<const char *>(held_.data()), held_.size());
    }
    return s_.size() - at_ >= need;
  }

  void SkipBlanks() {
    while (at_ < s_.size() || Fill(1)) {
      const char c = s_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0') {
        ++at_;
      } else if (c == '#' || (c == '/' && Fill(2) && s_[at_ + 1] == '/')) {
        // To the end of the line, however much more of the text that takes.
        for (;;) {
          const size_t end = s_.find('\n', at_);
          if (end != std::string_view::npos) {
            at_ = end + 1;
            break;
          }
          at_ = s_.size();
          if (!Fill(1)) break;
        }
      } else {
        return;
      }
    }
  }

  std::string_view s_;
  size_t at_ = 0;
  TXUnpacker *packed_ = nullptr;
  bool more_ = false;
  std::vector<uint8_t> held_;
};

// A number where an integer stands: a whole number from 0 to 4294967295
// (written with a point or an exponent too).
bool XTextInt(std::string_view text, uint32_t &v) {
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  if (number.find_first_of(".eE-") == std::string_view::npos) {
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec == std::errc() && r.ptr == number.data() + number.size()) return true;
  }
  float f = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), f);
  if (r.ptr != number.data() + number.size() || r.ec != std::errc()) return false;
  if (!(f >= 0 && f <= 4294967040.0f) || std::floor(f) != f) return false;
  v = uint32_t(f);
  return true;
}

// A number where a float stands, read straight into a float: the shortest
// text of a float reads back to that float (through a double it could round
// twice). False beyond a float's range.
bool XTextFloat(std::string_view text, float &f) {
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), f);
  return r.ptr == number.data() + number.size() && r.ec == std::errc();
}

// An object's numbers into its integers and floats as they are read, by
// where they stand in the standard templates; numbers carry no type in
// text. The counts of a mesh, its normals, texture coordinates and material
// list are held to the bounds of a model as soon as each is read, and their
// indices to their lists, so that a file that passes a bound or says more
// than its counts is stopped there, not after millions of numbers. Objects
// the model is not built from keep no numbers; every object is held to
// kXMaxObjectNumbers.
class XTextMembers {
public:
  XTextMembers(XObject &o, XReadStop &stop) : o_(o), stop_(stop) {
    if (o.Type == "Mesh")
      layout_ = Layout::Mesh;
    else if (o.Type == "MeshNormals")
      layout_ = Layout::Normals;
    else if (o.Type == "MeshTextureCoords")
      layout_ = Layout::TexCoords;
    else if (o.Type == "MeshMaterialList")
      layout_ = Layout::MaterialList;
    else if (o.Type == "Material" || o.Type == "FrameTransformMatrix" || o.Type == "Matrix4x4")
      layout_ = Layout::Floats;
  }

  bool Add(std::string_view text) {
    if (++numbers_ > kXMaxObjectNumbers)
      return stop_.Stop("an object of more than " + std::to_string(kXMaxObjectNumbers) + " numbers");
    switch (layout_) {
    case Layout::Unread: {
      float f = 0;
      return XTextFloat(text, f); // any number, integers too
    }
    case Layout::Floats:
      return Float(text);
    case Layout::Mesh:
    case Layout::Normals:
      return MeshNumber(text);
    case Layout::TexCoords:
      if (stage_ == 0) {
        if (!Count(text, points_, "texture coordinates")) return false;
        o_.Floats.reserve(size_t(points_) * 2);
        stage_ = 1;
        return true;
      }
      if (o_.Floats.size() >= size_t(points_) * 2) return TooMany();
      return Float(text);
    case Layout::MaterialList: {
      uint32_t v = 0;
      if (!XTextInt(text, v)) return false;
      if (o_.Ints.size() == 1 && v > worldlimits::kModelFaces) return Bound(worldlimits::kModelFaces, "faces");
      if (o_.Ints.size() >= 2 && o_.Ints.size() >= size_t(o_.Ints[1]) + 2) return TooMany();
      o_.Ints.push_back(v);
      return true;
    }
    }
    return false;
  }

private:
  enum class Layout { Unread, Floats, Mesh, Normals, TexCoords, MaterialList };

  bool Float(std::string_view text) {
    float f = 0;
    if (!XTextFloat(text, f)) return false;
    o_.Floats.push_back(f);
    return true;
  }
  bool Int(std::string_view text, uint32_t &v) {
    if (!XTextInt(text, v)) return false;
    o_.Ints.push_back(v);
    return true;
  }
  bool Bound(size_t bound, const char *what) { return stop_.Stop("more than " + std::to_string(bound) + " " + what); }
  bool TooMany() { return stop_.Stop({}, o_.Type + " holds more numbers than its counts give"); }
  bool Count(std::string_view text, uint32_t &n, const char *what) {
    if (!Int(text, n)) return false;
    return n <= worldlimits::kModelVertices || Bound(worldlimits::kModelVertices, what);
  }

  // A count of points, the points (three floats each), a count of faces,
  // then per face a count of corners and the corners, each an index into
  // the points.
  bool MeshNumber(std::string_view text) {
    uint32_t v = 0;
    const bool normals = layout_ == Layout::Normals;
    switch (stage_) {
    case 0:
      if (!Count(text, points_, normals ? "normals" : "vertices")) return false;
      o_.Floats.reserve(size_t(points_) * 3);
      stage_ = points_ > 0 ? 1 : 2;
      return true;
    case 1:
      if (!Float(text)) return false;
      if (o_.Floats.size() == size_t(points_) * 3) stage_ = 2;
      return true;
    case 2:
      if (!Int(text, facesLeft_)) return false;
      if (facesLeft_ > worldlimits::kModelFaces) return Bound(worldlimits::kModelFaces, "faces");
      stage_ = facesLeft_ > 0 ? 3 : 5;
      return true;
    case 3:
      if (!Int(text, cornersLeft_)) return false;
      if (cornersLeft_ > worldlimits::kFaceCorners)
        return stop_.Stop("a face of more than " + std::to_string(worldlimits::kFaceCorners) + " corners");
      if (cornersLeft_ >= 3 && (triangles_ += cornersLeft_ - 2) > worldlimits::kModelTriangles)
        return Bound(worldlimits::kModelTriangles, "triangles");
      return cornersLeft_ > 0 ? (stage_ = 4, true) : FaceDone();
    case 4:
      if (!Int(text, v)) return false;
      if (v >= points_)
        return stop_.Stop({}, "a face names " + std::string(normals ? "normal " : "vertex ") + std::to_string(v) +
                                  " of its " + o_.Type + "'s " + std::to_string(points_));
      return --cornersLeft_ > 0 || FaceDone();
    default:
      return TooMany();
    }
  }
  bool FaceDone() {
    stage_ = --facesLeft_ > 0 ? 3 : 5;
    return true;
  }

  XObject &o_;
  XReadStop &stop_;
  Layout layout_ = Layout::Unread;
  size_t numbers_ = 0, triangles_ = 0;
  int stage_ = 0;
  uint32_t points_ = 0, facesLeft_ = 0, cornersLeft_ = 0;
};

class XTextParser {
public:
  XTextParser(std::string_view text, XReadStop &stop) : tokens_(text), stop_(stop) {}
  XTextParser(TXUnpacker &packed, XReadStop &stop) : tokens_(packed), stop_(stop) {}

  bool ReadAll(const XObjectSink &each) {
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
          if (!each(o)) return false;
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
    XTextMembers numbers(o, stop_);
    for (;;) {
      t = tokens_.Next();
      switch (t.Kind) {
      case XTextKind::CBrace:
        return true;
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
  XReadStop &stop_;
  size_t objects_ = 0;
};

} // namespace

bool ReadXText(std::string_view text, const XObjectSink &each, XReadStop *stop) {
  XReadStop own;
  return XTextParser(text, stop ? *stop : own).ReadAll(each);
}

bool ReadXText(TXUnpacker &packed, const XObjectSink &each, XReadStop *stop) {
  XReadStop own;
  // A text that ends early because its unpacking failed is no whole file,
  // whatever it held so far.
  return XTextParser(packed, stop ? *stop : own).ReadAll(each) && !packed.Failed();
}
