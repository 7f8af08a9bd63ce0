// host/forms: a window built from design data, its controls (interval timer, text box,
// image, label, windowless user controls) and the component base user controls build on.
// Positions are in twips; the form's back buffer and everything inside controls in pixels.
// One header per concept; this one brings them all.
//
// A host program includes this one, builds a FormDesign (design.h) with its controls, a
// Form over it on a display and a message loop, sets the form's handlers (onLoad,
// onResize, onKeyDown, onUnload), calls load() and then runs the loop.
#pragma once

#include "host/forms/control.h"
#include "host/forms/design.h"
#include "host/forms/form.h"
#include "host/forms/image.h"
#include "host/forms/label.h"
#include "host/forms/text_box.h"
#include "host/forms/timer.h"
#include "host/forms/user_control_site.h"
