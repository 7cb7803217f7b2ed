// The service lookups are inline; this unit anchors the game library.
#include "game_services.h"
