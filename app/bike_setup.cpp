#include "app/bike_setup.h"

#include "app/globals.h"
#include "app/settings.h"
#include "core/message_log.h"
#include "net/reliable_channel.h"
#include "sim/rider_setup.h"

#include <math.h>
#include <ode/ode.h>

static const double MAX_SETUP_SPEED = 0.125;     // ft/s
static const double REFUSAL_NOTICE_WINDOW = 10;  // s of total_time
static const float  DEGREES = 3.14159265358979f / 180.0f;
static const float  MPH_TO_FEET_PER_SECOND = 22.0f / 15.0f;

double last_refused_setup_time = -20;

static float slider(const setting_slider& s) {
    return float(s.value);
}

// A choice without a selection counts as its first option.
static int choice(const setting_choice& c) {
    return c.selected > 0 ? c.selected : 0;
}

// The high-speed clickers 0..100 are a factor 0.25..4 on a doubling scale.
static float high_speed_factor(const setting_slider& s) {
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
        if (total_time - last_refused_setup_time < REFUSAL_NOTICE_WINDOW)
            log_message("Settings not applied.  Mechanic can't keep up error.");
        last_refused_setup_time = total_time;
        return 0;
    }
    const player_settings& s = settings;
    const setting_slider* a = s.advanced;
    set_rider_leveling(slot, slider(a[LEVELING]));
    set_rider_roll_damping(slot, slider(a[ROLL_DAMPING]));
    set_rider_roll_limit_angle(slot, slider(a[ROLL_LIMIT_ANGLE]) * DEGREES);
    set_rider_roll_limit_factor(slot, slider(a[ROLL_LIMIT_FACTOR]));
    set_rider_steering_damping(slot, slider(a[STEERING_DAMPING]));
    set_rider_steering_strength(slot, slider(a[STEERING_STRENGTH]));
    set_rider_max_steering_force(slot, slider(a[MAX_STEERING_FORCE]));
    set_rider_arcade_physics(slot, server_no_arcade ? 0 : choice(s.arcade));
    set_rider_front_antilock(slot, choice(s.front_brake));
    set_rider_rear_antilock(slot, choice(s.rear_brake));
    // No, Yes, Front Only: Yes stops wheelies of both wheels.
    static const int WHEELIE_MODE_VALUES[] = {0, 3, 2};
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
    return 1;
}
