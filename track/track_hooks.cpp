/*
 * Defines the shared hook table, callable before any layer sets it.
 */
#include "track/track_hooks.h"

track_hook_table track_hooks;
