#include "core/images/SvgProbe.h"

#include <QHash>
#include <QRectF>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>
#include <zlib.h>

namespace {

// Text past this many bytes is not read.
constexpr qsizetype kTextBound = qsizetype(kMaxSvgBytes);

// A packed file's text, unpacked to one byte past the bound at most (null
// when it is no whole gzip stream).
QByteArray Unpack(QFile &file, bool &tooLarge) {
  tooLarge = false;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  QByteArray out;
  char chunk[16384];
  int status = Z_OK;
  file.seek(0);
  while (status != Z_STREAM_END) {
    const QByteArray in = file.read(65536);
    if (in.isEmpty()) break;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    while (z.avail_in > 0 && status != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef *>(chunk);
      z.avail_out = sizeof chunk;
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        inflateEnd(&z);
        return {};
      }
      out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
      if (out.size() > kTextBound) {
        inflateEnd(&z);
        tooLarge = true;
        return {};
      }
    }
  }
  inflateEnd(&z);
  return status == Z_STREAM_END ? out : QByteArray();
}

// One element of the document: what drawing it alone takes, its children,
// and the element it uses (a <use>).
struct Node {
  int64_t Own = 0;
  // What drawing it alone covers, in kWholeCover parts of the picture a
  // shape (the whole picture where its size is not known).
  int64_t Cover = 0;
  // Drawn through a transform (or a nested viewport, a pattern, a marker):
  // all it holds and uses is charged as covering the whole picture.
  bool Whole = false;
  // A basic shape's box in user units, its stroke not counted.
  std::optional<QRectF> Box;
  // Its outline may turn sharp corners (a path, a polyline or polygon),
  // whose miters reach past its stroke.
  bool Joins = false;
  // Text or a span of it placed by its text's position alone: where it
  // begins, and the characters the text holds.
  std::optional<QPointF> Text;
  int64_t Chars = 0;
  // It or an element it is in names a font size.
  bool Sized = false;
  std::vector<int> Children;
  QString Uses; // the id referred to, empty: none
  bool Style = false;
};

// A shape's own work: one covering of the picture, and a share for the
// length of its outline or text.
bool IsShape(QStringView name) {
  static const char *const kShapes[] = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
                                        "text", "tspan", "textArea", "tref"};
  return std::any_of(std::begin(kShapes), std::end(kShapes), [name](const char *s) { return name == QLatin1String(s); });
}

constexpr int64_t kSaturated = INT64_MAX / 4;

int64_t Add(int64_t a, int64_t b) { return std::min(kSaturated, a + b); }

// A length in user units (a plain number, or one in pixels); nullopt for
// any other unit or text.
std::optional<double> Length(QStringView text) {
  QStringView t = text.trimmed();
  if (t.endsWith(QLatin1String("px"))) t.chop(2);
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok && std::isfinite(v) && v >= -1e9 && v <= 1e9 ? std::optional<double>(v) : std::nullopt;
}

// The user units of the picture's own space: its view box's, else its width
// and height's; nullopt when they are not known.
std::optional<QRectF> UserSpace(const QXmlStreamAttributes &root) {
  const QList<QStringView> box =
      QStringView(root.value(QLatin1String("viewBox"))).split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                                              Qt::SkipEmptyParts);
  if (box.size() == 4) {
    std::optional<double> v[4];
    for (int i = 0; i < 4; ++i) v[i] = Length(box[i]);
    if (v[0] && v[1] && v[2] && v[3] && *v[2] > 0 && *v[3] > 0) return QRectF(*v[0], *v[1], *v[2], *v[3]);
    return std::nullopt;
  }
  const std::optional<double> w = Length(root.value(QLatin1String("width")));
  const std::optional<double> h = Length(root.value(QLatin1String("height")));
  if (w && h && *w > 0 && *h > 0) return QRectF(0, 0, *w, *h);
  return std::nullopt;
}

// The box of a basic shape in user units; nullopt when it cannot be told
// from its own attributes (a path, text, a length in other units).
std::optional<QRectF> ShapeBox(QStringView name, const QXmlStreamAttributes &a) {
  const auto value = [&a](const char *key, double otherwise) -> std::optional<double> {
    const QStringView v = a.value(QLatin1String(key));
    return v.isEmpty() ? std::optional<double>(otherwise) : Length(v);
  };
  QRectF box;
  if (name == QLatin1String("rect")) {
    const auto x = value("x", 0), y = value("y", 0), w = value("width", -1), h = value("height", -1);
    if (!x || !y || !w || !h || *w < 0 || *h < 0) return std::nullopt;
    box = QRectF(*x, *y, *w, *h);
  } else if (name == QLatin1String("circle") || name == QLatin1String("ellipse")) {
    const bool circle = name == QLatin1String("circle");
    const auto x = value("cx", 0), y = value("cy", 0);
    const auto rx = value(circle ? "r" : "rx", -1), ry = value(circle ? "r" : "ry", -1);
    if (!x || !y || !rx || !ry || *rx < 0 || *ry < 0) return std::nullopt;
    box = QRectF(*x - *rx, *y - *ry, 2 * *rx, 2 * *ry);
  } else if (name == QLatin1String("line")) {
    const auto x1 = value("x1", 0), y1 = value("y1", 0), x2 = value("x2", 0), y2 = value("y2", 0);
    if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
    box = QRectF(QPointF(*x1, *y1), QPointF(*x2, *y2)).normalized();
  } else if (name == QLatin1String("polyline") || name == QLatin1String("polygon")) {
    const QList<QStringView> numbers = QStringView(a.value(QLatin1String("points")))
                                           .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (numbers.size() < 2) return std::nullopt;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
      const auto x = Length(numbers[i]), y = Length(numbers[i + 1]);
      if (!x || !y) return std::nullopt;
      x0 = std::min(x0, *x), x1 = std::max(x1, *x), y0 = std::min(y0, *y), y1 = std::max(y1, *y);
    }
    box = QRectF(QPointF(x0, y0), QPointF(x1, y1));
  } else {
    return std::nullopt;
  }
  return box;
}

// The box the data of a path covers in user units: every point it names,
// curves' control points included (a curve keeps within them), an arc's
// points widened by the most its ellipse may reach; nullopt when the data
// cannot be read whole. One pass over the text: its work is its length.
std::optional<QRectF> PathBox(QStringView d) {
  qsizetype at = 0;
  const auto skip = [&] {
    while (at < d.size() && (d[at].isSpace() || d[at] == u',')) ++at;
  };
  // A number as path data writes it ("-1.5e2", ".5.5" is two of them).
  const auto number = [&]() -> std::optional<double> {
    skip();
    const qsizetype start = at;
    if (at < d.size() && (d[at] == u'+' || d[at] == u'-')) ++at;
    bool digits = false, dot = false;
    while (at < d.size() && (d[at].isDigit() || (d[at] == u'.' && !dot))) {
      digits = digits || d[at].isDigit();
      dot = dot || d[at] == u'.';
      ++at;
    }
    if (!digits) return std::nullopt;
    if (at < d.size() && (d[at] == u'e' || d[at] == u'E')) {
      qsizetype e = at + 1;
      if (e < d.size() && (d[e] == u'+' || d[e] == u'-')) ++e;
      if (e < d.size() && d[e].isDigit()) {
        while (e < d.size() && d[e].isDigit()) ++e;
        at = e;
      }
    }
    bool ok = false;
    const double v = d.mid(start, at - start).toDouble(&ok);
    return ok && std::isfinite(v) && std::abs(v) <= 1e9 ? std::optional<double>(v) : std::nullopt;
  };
  // An arc's flag: one digit, 0 or 1, which may touch what follows.
  const auto flag = [&]() -> bool {
    skip();
    if (at < d.size() && (d[at] == u'0' || d[at] == u'1')) return ++at, true;
    return false;
  };
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  const auto take = [&](double x, double y, double reach = 0) {
    x0 = std::min(x0, x - reach), x1 = std::max(x1, x + reach);
    y0 = std::min(y0, y - reach), y1 = std::max(y1, y + reach);
  };
  double cx = 0, cy = 0, sx = 0, sy = 0; // the current point, the subpath's start
  // The last curve's last control point (a smooth curve's first is its
  // reflection), and whether it was cubic or quadratic ('c', 'q', none).
  double kx = 0, ky = 0;
  char16_t curve = 0;
  QChar command;
  skip();
  if (at >= d.size()) return std::nullopt;
  while (true) {
    skip();
    if (at >= d.size()) break;
    if (d[at].isLetter()) {
      command = d[at++];
    } else if (command.isNull() || command == u'z' || command == u'Z') {
      return std::nullopt; // numbers with no command to take them
    }
    const char16_t c = command.toLower().unicode();
    const bool relative = command.isLower();
    const double bx = relative ? cx : 0, by = relative ? cy : 0;
    char16_t was = 0;
    if (c == u'z') {
      cx = sx, cy = sy;
    } else if (c == u'm' || c == u'l') {
      const auto x = number(), y = number();
      if (!x || !y) return std::nullopt;
      cx = bx + *x, cy = by + *y;
      if (c == u'm') {
        sx = cx, sy = cy;
        command = relative ? QChar(u'l') : QChar(u'L'); // pairs after a move are lines
      }
      take(cx, cy);
    } else if (c == u'h' || c == u'v') {
      const auto v = number();
      if (!v) return std::nullopt;
      (c == u'h' ? cx : cy) = (c == u'h' ? bx : by) + *v;
      take(cx, cy);
    } else if (c == u'c' || c == u's' || c == u'q' || c == u't') {
      was = c == u'c' || c == u's' ? u'c' : u'q';
      // A smooth curve's first control point: the last one reflected
      // through the current point, or the current point itself.
      if (c == u's' || c == u't') {
        const bool reflected = curve == was;
        kx = reflected ? 2 * cx - kx : cx, ky = reflected ? 2 * cy - ky : cy;
        take(kx, ky);
      }
      const int pairs = c == u'c' ? 3 : c == u't' ? 1 : 2;
      for (int i = 0; i < pairs; ++i) {
        const auto x = number(), y = number();
        if (!x || !y) return std::nullopt;
        const double px = bx + *x, py = by + *y;
        take(px, py);
        if (i == pairs - 2) kx = px, ky = py;
        if (i == pairs - 1) cx = px, cy = py;
      }
    } else if (c == u'a') {
      const auto rx = number(), ry = number(), rotation = number();
      if (!rx || !ry || !rotation || !flag() || !flag()) return std::nullopt;
      const auto x = number(), y = number();
      if (!x || !y) return std::nullopt;
      const double nx = bx + *x, ny = by + *y;
      const double large = std::max(std::abs(*rx), std::abs(*ry)), small = std::min(std::abs(*rx), std::abs(*ry));
      // The ellipse through both ends with these radii, scaled up where
      // they cannot span them: within its widest diameter of either end.
      double reach = 0;
      if (small > 0) reach = std::max(2 * large, std::hypot(nx - cx, ny - cy) / 2 * large / small);
      take(cx, cy, reach);
      take(nx, ny, reach);
      cx = nx, cy = ny;
    } else {
      return std::nullopt;
    }
    curve = was;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        std::max(x1 - x0, y1 - y0) > 1e12)
      return std::nullopt;
  }
  if (x0 > x1) return std::nullopt;
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// The most a length property (a stroke's width, its miter limit, a font's
// size) is anywhere in the document: nullopt once one is not a plain length.
struct TWidest {
  TWidest(const char *name, double least)
      : Name(name), Most(least), Property(Name + QStringLiteral("\\s*:\\s*([^;\"'\\s}!]*)")) {}
  QLatin1String Name;
  std::optional<double> Most;
  QRegularExpression Property;
  // Widens it to a value of the property.
  void Take(QStringView value) {
    if (value.isEmpty() || !Most) return;
    const std::optional<double> v = Length(value);
    Most = v ? std::optional<double>(std::max(*Most, std::abs(*v))) : std::nullopt;
  }
  // Widens it to the values a style (an element's style attribute, a style
  // sheet) names.
  void TakeStyle(QStringView style) {
    if (!style.contains(Name)) return;
    for (auto it = Property.globalMatch(style); it.hasNext() && Most;) Take(it.next().capturedView(1));
  }
  void TakeElement(const QXmlStreamAttributes &attributes) {
    Take(attributes.value(Name));
    TakeStyle(attributes.value(QLatin1String("style")));
  }
};

// What moves or stretches glyphs beyond their text's position and font
// size. Spacing and the like pass from an element to all it holds: a
// document naming any of them (as an attribute, in a style or a style
// sheet) has all its text charged the whole picture.
bool SpacesGlyphs(QStringView style) {
  static const char *const kSpacing[] = {"letter-spacing", "word-spacing", "writing-mode",  "font:",
                                         "font :",         "font-stretch", "glyph-orientation", "baseline-shift",
                                         "textLength"};
  return std::any_of(std::begin(kSpacing), std::end(kSpacing),
                     [style](const char *s) { return style.contains(QLatin1String(s)); });
}

bool SpacesGlyphs(const QXmlStreamAttributes &attributes) {
  static const char *const kSpacing[] = {"letter-spacing",
                                         "word-spacing",
                                         "writing-mode",
                                         "font",
                                         "font-stretch",
                                         "glyph-orientation-vertical",
                                         "glyph-orientation-horizontal",
                                         "baseline-shift"};
  return SpacesGlyphs(attributes.value(QLatin1String("style"))) ||
         std::any_of(std::begin(kSpacing), std::end(kSpacing),
                     [&attributes](const char *s) { return attributes.hasAttribute(QLatin1String(s)); });
}

// A text's or span's own placing of its glyphs one by one (a span's x and
// y move it from where its text's glyphs are).
bool PlacesGlyphs(const QXmlStreamAttributes &attributes, bool span) {
  static const char *const kPlacing[] = {"dx", "dy", "rotate", "textLength", "lengthAdjust"};
  if (span && (attributes.hasAttribute(QLatin1String("x")) || attributes.hasAttribute(QLatin1String("y"))))
    return true;
  return std::any_of(std::begin(kPlacing), std::end(kPlacing),
                     [&attributes](const char *s) { return attributes.hasAttribute(QLatin1String(s)); });
}

} // namespace

bool MayBeXml(const QByteArray &head) {
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || head.startsWith(QByteArray("<\0", 2)) ||
      head.startsWith(QByteArray("\0<", 2)))
    return true;
  qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && QByteArray(" \t\r\n").contains(head[at])) ++at;
  return at < head.size() && head[at] == '<';
}

bool LooksLikeSvg(const QByteArray &head) {
  qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && QByteArray(" \t\r\n").contains(head[at])) ++at;
  return at < head.size() && head[at] == '<' && head.contains("<svg");
}

void ProbeSvg(QFile &file, bool packed, TPictureProbe &p, bool rootSvg) {
  QByteArray text;
  if (packed) {
    bool tooLarge = false;
    text = Unpack(file, tooLarge);
    if (tooLarge) {
      p.Format = "svgz";
      p.Refusal = "it unpacks to more than the " + std::to_string(kMaxSvgBytes) + " bytes of SVG text read";
      return;
    }
    if (!LooksLikeSvg(text.left(4096))) return; // some other packed file
    p.Format = "svgz";
  } else {
    if (rootSvg && file.size() > kMaxSvgBytes) return; // no SVG text told by its start
    p.Format = "svg";
    if (file.size() > kMaxSvgBytes) {
      p.Refusal = "its " + std::to_string(file.size()) + " bytes of SVG text are more than the " +
                  std::to_string(kMaxSvgBytes) + " read";
      return;
    }
    file.seek(0);
    text = file.readAll();
  }
  // Its elements, each with what drawing it alone takes.
  std::vector<Node> nodes;
  QHash<QString, int> ids;
  std::vector<int> open;
  int64_t rules = 0;
  QXmlStreamReader xml(text);
  // A shape's cover is told from its box where nothing scales what it
  // draws: in the picture's own space, with the widest stroke.
  std::optional<QRectF> space;
  TWidest stroke("stroke-width", 1); // the widest the document draws
  TWidest miter("stroke-miterlimit", 4);
  // Font sizes given, and whether a text takes the reader's own (one not
  // sized by itself, the elements it is in or, maybe, a style sheet).
  TWidest font("font-size", 0);
  bool unsized = false;
  bool boxes = true, textBoxes = true;
  // The text element open (-1: none), where it begins, the characters it
  // and its spans hold, and whether its glyphs are placed by it alone.
  int textAt = -1;
  double textX = 0, textY = 0;
  int64_t textChars = 0;
  bool textPlaced = true;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringView name = xml.name();
      if (name == QLatin1String("image")) {
        p.Refusal = "it draws a picture of its own (an image element), which a vector picture may not here";
        return;
      }
      if (int(open.size()) >= kMaxSvgDepth) {
        p.Refusal = "its elements nest more than " + std::to_string(kMaxSvgDepth) + " deep";
        return;
      }
      const int index = int(nodes.size());
      if (index == 0 && rootSvg && name != QLatin1String("svg")) {
        p.Format.clear(); // some other XML document
        return;
      }
      nodes.emplace_back();
      Node &node = nodes.back();
      const QXmlStreamAttributes attributes = xml.attributes();
      if (index == 0) space = UserSpace(attributes);
      stroke.TakeElement(attributes);
      miter.TakeElement(attributes);
      font.TakeElement(attributes);
      node.Sized = attributes.hasAttribute(QLatin1String("font-size")) ||
                   attributes.value(QLatin1String("style")).contains(QLatin1String("font-size")) ||
                   (!open.empty() && nodes[size_t(open.back())].Sized);
      static const char *const kWhole[] = {"pattern", "marker", "symbol", "mask", "clipPath", "filter"};
      node.Whole = attributes.hasAttribute(QLatin1String("transform")) || (index > 0 && name == QLatin1String("svg")) ||
                   std::any_of(std::begin(kWhole), std::end(kWhole),
                               [name](const char *s) { return name == QLatin1String(s); });
      if (attributes.value(QLatin1String("style")).contains(QLatin1String("transform"))) boxes = false;
      if (SpacesGlyphs(attributes)) textBoxes = false;
      if (IsShape(name)) {
        const qsizetype outline =
            attributes.value(QLatin1String("d")).size() + attributes.value(QLatin1String("points")).size();
        node.Own = 1 + outline / 256;
        node.Box = ShapeBox(name, attributes);
        node.Joins = name == QLatin1String("path") || name == QLatin1String("polyline") ||
                     name == QLatin1String("polygon");
        if (name == QLatin1String("path")) node.Box = PathBox(attributes.value(QLatin1String("d")));
        if (name == QLatin1String("text") && textAt < 0) {
          textAt = index, textChars = 0;
          unsized = unsized || !node.Sized;
          const QStringView x = attributes.value(QLatin1String("x")), y = attributes.value(QLatin1String("y"));
          const std::optional<double> tx = x.isEmpty() ? 0.0 : Length(x), ty = y.isEmpty() ? 0.0 : Length(y);
          textPlaced = tx && ty && !PlacesGlyphs(attributes, false);
          if (textPlaced) textX = *tx, textY = *ty;
        } else if (textAt >= 0) {
          // A span within a text continues where the text's glyphs are;
          // any other shape there is read by no rule here.
          textPlaced = textPlaced && name == QLatin1String("tspan") && !PlacesGlyphs(attributes, true);
        }
      } else if (textAt >= 0) {
        textPlaced = false;
      }
      if (name == QLatin1String("use")) {
        QStringView href = attributes.value(QLatin1String("xlink:href"));
        if (href.isEmpty()) href = attributes.value(QLatin1String("href"));
        if (href.startsWith(u'#')) node.Uses = href.mid(1).toString();
      }
      if (const QStringView id = attributes.value(QLatin1String("id")); !id.isEmpty())
        if (!ids.contains(id.toString())) ids.insert(id.toString(), index);
      node.Style = name == QLatin1String("style");
      if (!open.empty()) nodes[size_t(open.back())].Children.push_back(index);
      open.push_back(index);
    } else if (token == QXmlStreamReader::EndElement) {
      if (!open.empty() && open.back() == textAt) {
        // Its box is told once the whole document's font sizes are known.
        if (textPlaced)
          for (size_t i = size_t(textAt); i < nodes.size(); ++i)
            if (nodes[i].Own > 0) nodes[i].Text = QPointF(textX, textY), nodes[i].Chars = textChars;
        textAt = -1;
      }
      if (!open.empty()) open.pop_back();
    } else if (token == QXmlStreamReader::Characters && !open.empty()) {
      Node &node = nodes[size_t(open.back())];
      if (node.Own > 0) node.Own = Add(node.Own, xml.text().size() / 16);
      if (textAt >= 0) textChars = Add(textChars, xml.text().size());
      if (node.Style) {
        rules += xml.text().count(u'{');
        if (xml.text().contains(QLatin1String("transform"))) boxes = false;
        if (SpacesGlyphs(xml.text())) textBoxes = false;
        stroke.TakeStyle(xml.text());
        miter.TakeStyle(xml.text());
        font.TakeStyle(xml.text());
      }
    }
  }
  if (xml.hasError()) {
    p.Refusal = "it is no whole SVG document (" + xml.errorString().toStdString() + ")";
    return;
  }
  if (nodes.empty()) {
    p.Refusal = "it is no whole SVG document (it has no elements)";
    return;
  }
  // A style sheet is matched against every element.
  constexpr int64_t kMostMatches = int64_t(1) << 24;
  if (rules > 0 && rules * int64_t(nodes.size()) > kMostMatches) {
    p.Refusal = "its style rules (" + std::to_string(rules) + ") over its " + std::to_string(nodes.size()) +
                " elements are more than its reader may match";
    return;
  }
  // The size text takes where none is named.
  constexpr double kReadersFontSize = 16;
  if (unsized && font.Most) font.Most = std::max(*font.Most, kReadersFontSize);
  // What each shape covers: its box with the widest stroke, in the
  // picture's own space; the whole picture where that cannot be told.
  for (Node &n : nodes) {
    n.Cover = n.Own * kWholeCover;
    // A text's box: every character it holds at most two of the largest
    // font size wide on either side of where it begins (whichever way it
    // is anchored), two above its baseline and one below.
    if (n.Text && textBoxes && font.Most) {
      const double size = *font.Most, wide = 2 * size * double(std::max<int64_t>(1, n.Chars));
      n.Box = QRectF(n.Text->x() - wide, n.Text->y() - 2 * size, 2 * wide, 3 * size);
    }
    if (!boxes || !space || !stroke.Most || !miter.Most || !n.Box) continue;
    // Sharp corners may reach past the stroke as far as the miter limit
    // lets them.
    const double reach = n.Joins ? *stroke.Most * std::max(1.0, *miter.Most / 2) : *stroke.Most;
    // Its whole box, though part may fall outside the picture: a use may
    // move it in.
    const QRectF drawn = n.Box->adjusted(-reach, -reach, reach, reach);
    const double part = std::min(1.0, drawn.width() / space->width()) * std::min(1.0, drawn.height() / space->height());
    n.Cover = std::clamp<int64_t>(int64_t(std::ceil(part * kWholeCover)), kLeastCover, kWholeCover) * n.Own;
  }
  // What drawing each element takes with all it holds and uses, in one walk
  // that never follows a use twice: an element that uses itself, however
  // far round, is refused.
  std::vector<int64_t> total(nodes.size(), -1), cover(nodes.size(), 0);
  std::vector<char> state(nodes.size(), 0); // 0 not begun, 1 begun, 2 done
  const auto target = [&](const Node &n) -> int {
    if (n.Uses.isEmpty()) return -1;
    return ids.value(n.Uses, -1);
  };
  struct Step {
    int Node;
    size_t Next; // the next child (Children.size(): its use)
  };
  std::vector<Step> walk{{0, 0}};
  state[0] = 1;
  while (!walk.empty()) {
    Step &step = walk.back();
    const Node &n = nodes[size_t(step.Node)];
    int child = -1;
    if (step.Next < n.Children.size()) {
      child = n.Children[step.Next++];
    } else if (step.Next == n.Children.size()) {
      ++step.Next;
      child = target(n);
    } else {
      int64_t sum = n.Own, covered = n.Cover;
      for (const int c : n.Children) sum = Add(sum, total[size_t(c)]), covered = Add(covered, cover[size_t(c)]);
      if (const int t = target(n); t >= 0)
        sum = Add(sum, total[size_t(t)]), covered = Add(covered, cover[size_t(t)]);
      total[size_t(step.Node)] = sum;
      cover[size_t(step.Node)] = n.Whole ? Add(0, sum < kSaturated / kWholeCover ? sum * kWholeCover : kSaturated)
                                         : covered;
      state[size_t(step.Node)] = 2;
      walk.pop_back();
      continue;
    }
    if (child < 0) continue;
    if (state[size_t(child)] == 1) {
      p.Refusal = "it uses an element that uses itself";
      return;
    }
    if (state[size_t(child)] == 0) {
      state[size_t(child)] = 1;
      walk.push_back({child, 0});
    }
  }
  p.Shapes = total[0];
  if (p.Shapes > kMaxSvgShapes) {
    p.Refusal = "it draws more than the " + std::to_string(kMaxSvgShapes) + " shapes a vector picture may (" +
                (p.Shapes >= kSaturated ? std::string("uses within uses past counting") : std::to_string(p.Shapes)) +
                ", its uses counted)";
    return;
  }
  p.Cover = cover[0];
  p.Vector = true;
  p.ScaledRead = true;
  p.Text = std::move(text);
}
