#pragma once

// The clamped label is the design folder's, shared with the fleet's banner;
// the job rows still include it by this name.
#include "design/ClampedLabel.h"
