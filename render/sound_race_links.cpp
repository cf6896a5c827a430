// A stand-in for race control's hidden-rider rule, so the engine sounds link
// before the ranking does; its own definition replaces this at link time.
#include "render/engine_sound_local.h"

#include "sim/rider_slot.h"

__attribute__((weak)) int rider_hidden(int slot) {
    return get_rider_slot(slot) ? 0 : 1;
}
