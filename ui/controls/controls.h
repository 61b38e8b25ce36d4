// The basic controls: labels and text (label.h), buttons, options and check boxes
// (button.h), progress bars and animated images (progress.h).
#pragma once

#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/progress.h"
