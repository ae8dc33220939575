#pragma once
// Drawing of the vehicle telemetry window, as pure functions on pictures:
// the rotation that turns the vehicle pictures with the vehicle's pitch and
// roll, the anti-aliased line of the camera-tilt gauge, and the window's
// own pictures of the vehicle and its tether management system.

#include <QColor>
#include <QImage>

// Copies source into destination turned by angle (degrees, clockwise on
// screen) about the source's point (cx, cy), placed with that point at
// (left + cx, top + cy). Destination pixels that map outside the source
// keep their colour. Both pictures are 24-bit (RGB888).
void RotateImage(const QImage &source, QImage &destination, double angle, int top, int left, int cx, int cy);

// A line from (x1, y1) to (x2, y2): straight ones with a plain pen, others
// stepped along the longer axis in 1/256 steps and blended into the two
// pixels either side of the exact position. Pixels outside are skipped.
void DrawAntialiasedLine(QImage &bitmap, int x1, int y1, const QColor &colour, int x2, int y2);

// The unrotated pictures: the vehicle from the side and the front, the
// tether management system from the side and the rear.
enum class TVehiclePicture { VehicleSide, VehicleFront, TMSSide, TMSRear };
QImage VehiclePicture(TVehiclePicture which);
