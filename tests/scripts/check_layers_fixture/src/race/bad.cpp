// Fixture: the race folder reaching where it may not.
#include "race/good.h"
#include "scenes/level_track.h"
#include "platform/window/window.h"
#include "platform/render/internal/gl_util.h"
#include "platform/core/engine.h"
#include "gameplay/controller.h"
#include <vector>
#include "absent/elsewhere.h"
