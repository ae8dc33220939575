#pragma once
// The steps and label texts of a scale drawn over a picture (a plot's range
// rings, a chart's grid): lines at round values, each label with the
// decimals its step needs and no more.

#include <string>

// The decimals the labels of a scale stepping by `step` need: as many as
// the step has (2.5 needs one, 1.25 two), and for a step with no short
// decimal form (a 20 m range in six rings steps by 3.333 m) enough to tell
// neighbours apart (3.3, 6.7, 10). At most three.
int ScaleDecimals(double step);

// A label of the scale: the value with at most `decimals` decimals, without
// trailing zeros ("10", "6.7", "1.25").
std::string ScaleLabel(double value, int decimals);

// The smallest round step (1, 2 or 5 times a power of ten) at least `least`;
// 1 for a step that is not positive.
double RoundStep(double least);
