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

// Widens `widest` to the strokes a style (an element's style attribute, a
// style sheet) names; nullopt once one is not a plain length.
void WidenStroke(QStringView style, std::optional<double> &widest) {
  static const QRegularExpression kStroke(QStringLiteral("stroke-width\\s*:\\s*([^;\"'\\s}!]*)"));
  for (auto it = kStroke.globalMatch(style); it.hasNext() && widest;) {
    const std::optional<double> w = Length(it.next().capturedView(1));
    widest = w ? std::optional<double>(std::max(*widest, std::abs(*w))) : std::nullopt;
  }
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
  std::optional<double> stroke = 1; // the widest the document draws
  bool boxes = true;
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
      if (const QStringView w = attributes.value(QLatin1String("stroke-width")); !w.isEmpty() && stroke) {
        const std::optional<double> width = Length(w);
        stroke = width ? std::optional<double>(std::max(*stroke, std::abs(*width))) : std::nullopt;
      }
      WidenStroke(attributes.value(QLatin1String("style")), stroke);
      static const char *const kWhole[] = {"pattern", "marker", "symbol", "mask", "clipPath", "filter"};
      node.Whole = attributes.hasAttribute(QLatin1String("transform")) || (index > 0 && name == QLatin1String("svg")) ||
                   std::any_of(std::begin(kWhole), std::end(kWhole),
                               [name](const char *s) { return name == QLatin1String(s); });
      if (attributes.value(QLatin1String("style")).contains(QLatin1String("transform"))) boxes = false;
      if (IsShape(name)) {
        const qsizetype outline =
            attributes.value(QLatin1String("d")).size() + attributes.value(QLatin1String("points")).size();
        node.Own = 1 + outline / 256;
        node.Box = ShapeBox(name, attributes);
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
      if (!open.empty()) open.pop_back();
    } else if (token == QXmlStreamReader::Characters && !open.empty()) {
      Node &node = nodes[size_t(open.back())];
      if (node.Own > 0) node.Own = Add(node.Own, xml.text().size() / 16);
      if (node.Style) {
        rules += xml.text().count(u'{');
        if (xml.text().contains(QLatin1String("transform"))) boxes = false;
        WidenStroke(xml.text(), stroke);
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
  // What each shape covers: its box with the widest stroke, in the
  // picture's own space; the whole picture where that cannot be told.
  for (Node &n : nodes) {
    n.Cover = n.Own * kWholeCover;
    if (!boxes || !space || !stroke || !n.Box) continue;
    const QRectF shown = n.Box->adjusted(-*stroke, -*stroke, *stroke, *stroke).intersected(*space);
    const double part = shown.width() * shown.height() / (space->width() * space->height());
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
