#pragma once
// The radio group is a shared control of core/widgets.
#include "core/widgets/RadioGroup.h"
