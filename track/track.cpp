/*
 * Defines the one track object the header declares extern.
 */
#include "track/track.h"

// Static storage: counts start at 0 before any load.
track_record track;
