// Every edit class of the image model, for the dialogs, the scan and the command-line tool.
#pragma once

#include "image/image_modify.h"
#include "image/modify_axes.h"
#include "image/modify_color.h"
#include "image/modify_crop.h"
#include "image/modify_curve.h"
#include "image/modify_eyedrop.h"
#include "image/modify_geometry.h"
#include "image/modify_hsl.h"
#include "image/modify_levels.h"
