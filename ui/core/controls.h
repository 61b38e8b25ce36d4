// The basic controls: labels and text (label.h), buttons, options and check boxes
// (button.h), progress bars and animated images (progress.h).
#pragma once

#include "ui/core/button.h"
#include "ui/core/label.h"
#include "ui/core/progress.h"
