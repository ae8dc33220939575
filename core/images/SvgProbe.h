#pragma once
// The SVG part of a picture file's probe (PictureProbe.h): its text, read
// (unpacked when it comes packed) to a bound, and the shapes its drawing
// takes, counted from its XML before anything is drawn.

#include "core/images/PictureProbe.h"

#include <QByteArray>
#include <QFile>

// Whether the first bytes of a file are those of an SVG document's text.
bool LooksLikeSvg(const QByteArray &head);
// Fills the probe from the open file (gzip-packed when `packed`): its text,
// its shapes, or why it is refused; a packed file that holds no SVG picture
// leaves the format empty.
void ProbeSvg(QFile &file, bool packed, TPictureProbe &p);
