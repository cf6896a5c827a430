/*
 * Copies the player's setup settings into one bike through the simulation's setters, converting
 * units and clicker scales on the way, and tracks which slider values to announce. An apply first
 * checks the frame's speed; only an accepted one goes on to compare the sliders with their
 * snapshots and raise change flags. The notice sender later turns those flags into a line of text,
 * logs or sends it, and takes a new snapshot, which clears them. A snapshot has to be taken before
 * the first apply, or the sliders would be compared with zero.
 */
#include "app/bike_setup.h"

#include "app/list_popup.h"
#include "app/settings.h"
#include "core/math_helpers.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "net/reliable_channel.h"
#include "net/rider_info.h"
#include "sim/rider_setup.h"

#include <math.h>
#include <ode/ode.h>
#include <string.h>

static const double MAX_SETUP_SPEED = 0.125;     // ft/s
static const double REFUSAL_NOTICE_WINDOW = 10;  // s of total_time
static const float  DEGREES = PI_F / 180.0f;
static const float  MPH_TO_FEET_PER_SECOND = 22.0f / 15.0f;

double last_refused_setup_time = -20;

// One announced slider. The flag is raised by an applied setup and stays up until the next
// snapshot, even if the player moves the slider back to its old value in between.
struct setup_watch {
    double                snapshot;
    int                   changed;
    char                  letter;
    const setting_slider* slider;
};

// The order here is the order of characters in the notice. Letters repeat, as 'd' does for four
// sliders, so a reader needs the position as well to tell which value changed. SETUP_WATCH_COUNT
// must match the rows; a larger count leaves a null slider that the loops below would follow.
static setup_watch setup_watches[SETUP_WATCH_COUNT] = {
    {0, 0, 'l', &settings.advanced[LEVELING]},
    {0, 0, 'd', &settings.advanced[ROLL_DAMPING]},
    {0, 0, 'a', &settings.advanced[ROLL_LIMIT_ANGLE]},
    {0, 0, 'x', &settings.advanced[ROLL_LIMIT_FACTOR]},
    {0, 0, 'd', &settings.advanced[STEERING_DAMPING]},
    {0, 0, 's', &settings.advanced[STEERING_STRENGTH]},
    {0, 0, 'm', &settings.advanced[MAX_STEERING_FORCE]},
    {0, 0, 'd', &settings.advanced[DIRECT_STEERING]},
    {0, 0, 's', &settings.advanced[SLOW_DAMPING_SPEED]},
    {0, 0, 'x', &settings.advanced[SLOW_DAMPING_FACTOR]},
    {0, 0, 'l', &settings.advanced[LAND_DAMPING_FALLOFF]},
    {0, 0, 'x', &settings.advanced[LAND_DAMPING_FACTOR]},
    {0, 0, 'l', &settings.advanced[FULL_LOCK_SPEED]},
    {0, 0, 's', &settings.advanced[RESTRICTED_LOCK_SPEED]},
    {0, 0, 'a', &settings.advanced[RESTRICTED_LOCK]},
    {0, 0, 'c', &settings.auto_clutch_rpms},
    {0, 0, 'f', &settings.brake_torque},
    {0, 0, 'r', &settings.rear_brake_torque},
    {0, 0, 'd', &settings.max_dab_speed},
    {0, 0, 'g', &settings.front_sprocket},
    {0, 0, 'g', &settings.rear_sprocket},
    {0, 0, 'C', &settings.fork_compression},
    {0, 0, 'c', &settings.fork_slow_compression},
    {0, 0, 'R', &settings.fork_rebound},
    {0, 0, 'r', &settings.fork_slow_rebound},
    {0, 0, 's', &settings.fork_spring_rate},
    {0, 0, 'p', &settings.fork_preload},
    {0, 0, 'l', &settings.fork_oil_level},
    {0, 0, 'C', &settings.shock_compression},
    {0, 0, 'c', &settings.shock_slow_compression},
    {0, 0, 'R', &settings.shock_rebound},
    {0, 0, 'r', &settings.shock_slow_rebound},
    {0, 0, 's', &settings.shock_spring_rate},
    {0, 0, 'p', &settings.shock_preload},
    {0, 0, 'y', &settings.rider_yspring},
    {0, 0, 'z', &settings.rider_zspring},
    {0, 0, 'Y', &settings.rider_ydamping},
    {0, 0, 'Z', &settings.rider_zdamping},
    {0, 0, 'm', &settings.rider_mass_distribution},
};

void take_setup_snapshot(void) {
    for (setup_watch& w : setup_watches) {
        w.snapshot = w.slider->value;
        w.changed = 0;
    }
}

// Only raises flags, and compares with the last snapshot, not the last applied setup. A slider
// going 10, 12, 10 with an apply at each step stays marked.
static void mark_setup_changes(void) {
    for (setup_watch& w : setup_watches)
        if (w.slider->value != w.snapshot)
            w.changed = 1;
}

int format_setup_notice(char text[SETUP_NOTICE_SIZE]) {
    static const char HEAD[] = "[SPAM] Setup change ";
    text[0] = 0;
    int any = 0;
    for (const setup_watch& w : setup_watches)
        any |= w.changed;
    if (!any)
        return 0;
    // Copied without its NUL: 20 bytes of heading, 39 characters, the newline and the final NUL
    // fill the 61 bytes of the buffer exactly.
    memcpy(text, HEAD, sizeof HEAD - 1);
    char* p = text + sizeof HEAD - 1;
    for (const setup_watch& w : setup_watches)
        *p++ = w.changed ? w.letter : '-';
    *p++ = '\n';
    *p = 0;
    return 1;
}

void send_setup_notice(int online) {
    char text[SETUP_NOTICE_SIZE];
    // Without a change the snapshot stays, so a refused change is still
    // announced once a later setup applies it.
    if (!format_setup_notice(text))
        return;
    if (online)
        send_reliable_text(MESSAGE_CHAT, text);
    else
        log_message(text);
    // The text has gone out, so its flags come down; otherwise the next call would repeat the same
    // notice.
    take_setup_snapshot();
}

void format_client_info(char* buffer, int capacity) {
    rider_info_fields fields = {};
    fields.bike_model = get_choice_text(&settings.bike);
    fields.riding_gear = get_skin_texture(RIDER_SKIN);
    fields.bike_graphics = get_skin_texture(BIKE_SKIN);
    fields.wheels = get_skin_texture(WHEEL_SKIN);
    fields.helmet = get_skin_texture(HELMET_SKIN);
    fields.number = settings.number.text;
    fields.name = settings.name.text;
    format_rider_info(buffer, capacity, &fields);
}

static float slider(const setting_slider& s) {
    return float(s.value);
}

// A choice without a selection counts as its first option.
static int choice(const setting_choice& c) {
    return c.selected > 0 ? c.selected : 0;
}

// The high-speed clickers 0..100 are a factor 0.25..4 on a doubling scale.
static float high_speed_factor(const setting_slider& s) {
    // Each 25 clicks double the factor: 0 gives 0.25, 25 gives 0.5, 50 gives 1 and 100 gives 4.
    return float(pow(2.0, s.value * 0.04 - 2.0));
}

// The low-speed clickers 0..100 are -1..1.
static float low_speed_factor(const setting_slider& s) {
    return float(s.value * 0.02 - 1.0);
}

static float hundredths(const setting_slider& s) {
    return float(s.value * 0.01);
}

static int is_bike_moving(const rider_slot* slot) {
    dBodyID frame = get_bike_body(slot);
    if (!frame)
        return 0;
    const dReal* v = dBodyGetLinearVel(frame);
    return sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]) > MAX_SETUP_SPEED;
}

int apply_bike_setup(rider_slot* slot) {
    if (is_bike_moving(slot)) {
        // Tested against the previous refusal before the time is overwritten below. Refusals at
        // 100, 106 and 114 s log at 106 and 114, since each one, logged or silent, restarts the
        // ten seconds.
        if (total_time - last_refused_setup_time < REFUSAL_NOTICE_WINDOW)
            log_message("Settings not applied.  Mechanic can't keep up error.");
        last_refused_setup_time = total_time;
        return 0;
    }
    const player_settings& s = settings;
    const setting_slider* a = s.advanced;
    set_rider_leveling(slot, slider(a[LEVELING]));
    set_rider_roll_damping(slot, slider(a[ROLL_DAMPING]));
    // The slider holds degrees and the setter gets radians: 45 becomes about 0.785.
    set_rider_roll_limit_angle(slot, slider(a[ROLL_LIMIT_ANGLE]) * DEGREES);
    set_rider_roll_limit_factor(slot, slider(a[ROLL_LIMIT_FACTOR]));
    set_rider_steering_damping(slot, slider(a[STEERING_DAMPING]));
    set_rider_steering_strength(slot, slider(a[STEERING_STRENGTH]));
    set_rider_max_steering_force(slot, slider(a[MAX_STEERING_FORCE]));
    // A server's ban overrides the player's choice for this call only; the setting itself keeps
    // its value.
    set_rider_arcade_physics(slot, server_no_arcade ? 0 : choice(s.arcade));
    set_rider_front_antilock(slot, choice(s.front_brake));
    set_rider_rear_antilock(slot, choice(s.rear_brake));
    // No, Yes, Front Only: Yes stops wheelies of both wheels.
    static const int WHEELIE_MODE_VALUES[] = {0, 3, 2};
    // The option index picks the mode: 1 gives 3 and 2 gives 2. An index past the table falls back
    // to 0 instead of reading beyond it.
    int wheelies = choice(s.stop_wheelies);
    set_rider_stop_wheelies(slot, wheelies < 3 ? WHEELIE_MODE_VALUES[wheelies] : 0);
    set_rider_auto_shift(slot, choice(s.auto_shift));
    set_rider_dab_when_stopped(slot, choice(s.auto_dab));
    set_rider_realign_after_fall(slot, choice(s.auto_align));
    set_rider_direct_steering(slot, slider(a[DIRECT_STEERING]));
    set_rider_slow_damping_speed(slot, slider(a[SLOW_DAMPING_SPEED]));
    set_rider_slow_damping_factor(slot, slider(a[SLOW_DAMPING_FACTOR]));
    set_rider_landing_damping_falloff(slot, slider(a[LAND_DAMPING_FALLOFF]));
    set_rider_landing_damping_factor(slot, slider(a[LAND_DAMPING_FACTOR]));
    set_rider_full_lock_speed(slot, slider(a[FULL_LOCK_SPEED]));
    set_rider_restricted_lock_speed(slot, slider(a[RESTRICTED_LOCK_SPEED]));
    set_rider_restricted_lock_angle(slot, slider(a[RESTRICTED_LOCK]) * DEGREES);
    set_rider_auto_clutch_rpm(slot, slider(s.auto_clutch_rpms));
    set_rider_front_brake_torque(slot, slider(s.brake_torque));
    set_rider_rear_brake_torque(slot, slider(s.rear_brake_torque));
    // Miles per hour to feet per second: 15 becomes 22.
    set_rider_max_dab_speed(slot, slider(s.max_dab_speed) * MPH_TO_FEET_PER_SECOND);
    set_rider_sprockets(slot, slider(s.front_sprocket), slider(s.rear_sprocket));
    set_rider_fork_setup(slot, high_speed_factor(s.fork_compression), low_speed_factor(s.fork_slow_compression),
                         high_speed_factor(s.fork_rebound), low_speed_factor(s.fork_slow_rebound),
                         hundredths(s.fork_spring_rate), hundredths(s.fork_preload), hundredths(s.fork_oil_level));
    set_rider_shock_setup(slot, high_speed_factor(s.shock_compression), low_speed_factor(s.shock_slow_compression),
                          high_speed_factor(s.shock_rebound), low_speed_factor(s.shock_slow_rebound),
                          hundredths(s.shock_spring_rate), hundredths(s.shock_preload));
    set_rider_body_springs(slot, hundredths(s.rider_yspring), hundredths(s.rider_zspring));
    set_rider_body_damping(slot, hundredths(s.rider_ydamping), hundredths(s.rider_zdamping));
    set_rider_mass_distribution(slot, slider(s.rider_mass_distribution));
    // Reached only when the setup was applied, so a refused setup raises no flag for values the
    // bike does not have.
    mark_setup_changes();
    return 1;
}
