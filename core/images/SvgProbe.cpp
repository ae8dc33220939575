#include "core/images/SvgProbe.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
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

} // namespace

bool LooksLikeSvg(const QByteArray &head) {
  qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < head.size() && QByteArray(" \t\r\n").contains(head[at])) ++at;
  return at < head.size() && head[at] == '<' && head.contains("<svg");
}

void ProbeSvg(QFile &file, bool packed, TPictureProbe &p) {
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
      nodes.emplace_back();
      Node &node = nodes.back();
      const QXmlStreamAttributes attributes = xml.attributes();
      if (IsShape(name)) {
        const qsizetype outline =
            attributes.value(QLatin1String("d")).size() + attributes.value(QLatin1String("points")).size();
        node.Own = 1 + outline / 256;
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
      if (node.Style) rules += xml.text().count(u'{');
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
  // What drawing each element takes with all it holds and uses, in one walk
  // that never follows a use twice: an element that uses itself, however
  // far round, is refused.
  std::vector<int64_t> total(nodes.size(), -1);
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
      int64_t sum = n.Own;
      for (const int c : n.Children) sum = Add(sum, total[size_t(c)]);
      if (const int t = target(n); t >= 0) sum = Add(sum, total[size_t(t)]);
      total[size_t(step.Node)] = sum;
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
  p.Vector = true;
  p.ScaledRead = true;
  p.Text = std::move(text);
}
