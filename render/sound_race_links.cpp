// Stand-ins for race control's viewed rider and hidden-rider rule, so the
// engine sounds link before race control does; its own definitions replace
// these at link time.
#include "render/engine_sound_local.h"

#include "sim/rider_slot.h"

__attribute__((weak)) int viewed_slot = NO_SLOT;

__attribute__((weak)) int rider_hidden(int slot) {
    return get_rider_slot(slot) ? 0 : 1;
}
