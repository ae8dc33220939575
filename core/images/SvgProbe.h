#pragma once
// The SVG part of a picture file's probe (PictureProbe.h): its text, read
// (unpacked when it comes packed) to a bound, and the shapes its drawing
// takes, counted from its XML before anything is drawn.

#include "core/images/PictureProbe.h"

#include <QByteArray>
#include <QFile>

// Whether the first bytes of a file are those of an SVG document's text.
bool LooksLikeSvg(const QByteArray &head);
// Whether they may be those of an XML document of any encoding (an SVG
// picture whose root element comes after a long prolog, or in UTF-16).
bool MayBeXml(const QByteArray &head);
// Fills the probe from the open file (gzip-packed when `packed`): its text,
// its shapes, or why it is refused; a packed file that holds no SVG picture
// leaves the format empty, and so does, with `rootSvg`, an XML document
// whose root element is not "svg".
void ProbeSvg(QFile &file, bool packed, TPictureProbe &p, bool rootSvg = false);
