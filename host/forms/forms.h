// host/forms: a window built from design data, its controls (interval timer, text box,
// image, label, windowless user controls) and the component base user controls build on.
// Positions are in twips; the form's back buffer and everything inside controls in pixels.
// One header per concept; this one brings them all.
#pragma once

#include "host/forms/control.h"
#include "host/forms/design.h"
#include "host/forms/form.h"
#include "host/forms/image.h"
#include "host/forms/label.h"
#include "host/forms/text_box.h"
#include "host/forms/timer.h"
#include "host/forms/user_control_site.h"
