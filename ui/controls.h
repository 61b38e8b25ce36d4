// The basic controls: labels and text (label.h), buttons, options and check boxes
// (button.h), progress bars and animated images (progress.h).
#pragma once

#include "ui/button.h"
#include "ui/label.h"
#include "ui/progress.h"
