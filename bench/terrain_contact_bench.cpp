// The terrain contact searches of the tyre and the part spheres, against the
// rigid-body library's own heightfield collider as the peer, built from the
// same heights and asked with the same spheres. A sphere query has the
// wheel's reach as its radius, so that both searches walk the same cells.
// The queries come as a race asks them: tic after tic, every rider's two
// wheels; the wheel searches read the riders' own wheel bodies, posed for
// the tic as the world step leaves them. Every figure is a median over the
// iterations of one run, the three searches taking turns within each
// iteration.
//
// On every track of the sample data the queries are those of a race there,
// ridden once at start-up and not timed: 64 robots from the reset, six
// seconds past the drop, through the crowd of the first bends where some
// have fallen and lie with their wheels flat on the ground, every front and
// rear wheel's pose recorded 32 times, 8 tics apart, and the heights as the
// race leaves them. The synthetic scene spreads its riders over rolling
// ground of 1025 x 1025 heights instead; there the peer costs several times
// what it costs where a race's wheels are, so that scene alone says little.
//
// A release build (-O3 for the searches) pinned to one core of a 15-core
// machine shared with other builds and tests (load average 10 to 16), six
// runs, the searches before the shortcuts for level ground and now taking
// turns on the same core, three on each of two cores (sphere over peer,
// then wheel over sphere):
//   scene       before                      now
//   synthetic   0.62-0.65, 1.73-1.77        0.57-0.65, 1.74-1.86
//   rabbithill  0.51-0.52, 2.73-2.79        0.43-0.44, 2.99-3.06
//   ironbowl    0.76-0.80, 3.01-3.11        0.45-0.48, 2.84-3.04
//   longridge   0.57-0.58, 2.54-2.59        0.37-0.42, 2.74-3.03
// Now the sphere takes 65 to 69 ns on rabbithill (the peer 150 to 157), 45
// to 63 on ironbowl (94 to 148) and 111 to 145 on longridge (260 to 409);
// the wheel 199 to 205, 136 to 175 and 331 to 390. The wheel over the peer
// went from 1.35-1.46 to 1.29-1.33 on rabbithill, 2.11-2.48 to 1.19-1.45
// on ironbowl and 1.45-1.49 to 0.95-1.29 on longridge: it gained less than
// the sphere, so that its ratio to the sphere grew but on ironbowl.
//
// On ironbowl nearly every query stands over level cells (the stadium's
// floor), on rabbithill and longridge about two in five. There a sphere's
// answer is its centre's height over the floor and little else; a wheel's
// is the face answer of its circle's lowest point, a chain of roots and
// divisions (that point, its drop onto the plane, the circle's point over
// the drop) that keeps its bits only taken in the same order, and that
// chain, worked out beside the finding of the home triangle, bounds the
// wheel at about three spheres. Of the rest of a wheel's time the most
// goes to the queries left to the general search: where the ball about
// the circle comes within the slack of a triangle's edge (one level query
// in thirteen on ironbowl), where the circle crosses the ground, and on
// sloping ground to the face test of the home triangle and the edge
// passes of the triangles next to it (one query in three on longridge,
// more than half of them solving an edge that is no deeper). On the
// synthetic ground, with ripples a quarter of a foot high a few cells
// apart, no cells are level and the home plane follows the ground less
// closely: more triangles are left to the plane and edge bound of each
// triangle alone.
#include "bench/bench_data.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "sim/terrain_contacts.h"
#include "sim/wheel_contact.h"
#include "tests/support/sample_race.h"
#include "tools/sample_data/sample_data.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <math.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const int RIDERS = 64;
const int WHEELS = 2 * RIDERS;
const int TICS = 32;      // tics recorded
const int TIC_GAP = 8;    // tics between two recorded ones
const int QUERIES = WHEELS * TICS;
const int POSE = 12;      // doubles of a pose: the position, then the rotation's three rows

// The synthetic scene.
const int   GRID_DEPTH = 9;        // 1025 x 1025 vertices
const float SPACING = 2.0f;        // ft
const float WHEEL_RADIUS = 0.833333f;
const float TUBE_RADIUS = 0.333333f;
const float TICS_PER_SECOND = 128.0f;
const float WHEELBASE = 4.6f;      // ft between the axles

// The races: from the reset to six seconds past the drop.
const int RACE_SEED = 77;
const int RACE_LAPS = 3;
const int RACE_SKILL = 1;
const int RIDDEN_TICS = BENCH_START_DELAY + 6 * BENCH_TICS_PER_SECOND;

unsigned next_random(unsigned* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 8) & 0xffffff;
}
float uniform(unsigned* seed, float low, float high) { return low + (high - low) * (float)next_random(seed) / 16777216.0f; }

// Rolling ground with ruts and bumps a wheel's size, so that neighbouring
// triangles are seldom coplanar.
float make_height(int x, int z) {
    return 12.0f * sinf(0.013f * x) * cosf(0.011f * z) + 1.5f * sinf(0.41f * x + 0.3f) * sinf(0.37f * z) +
           0.25f * sinf(1.7f * x) * cosf(2.3f * z);
}

// The thread's own processor time: on a shared machine the time the thread
// waits for a processor would go to whichever search it happened in.
double get_thread_seconds(void) {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

// The heights of one scene and its queries: WHEELS wheel poses a tic, tic
// after tic, and each wheel's own sizes and axle.
struct contact_queries {
    std::string name;
    int   grid_depth = 0, grid_size = 0;
    float spacing = 0, low = 0, high = 0;
    std::vector<float>  heights;          // both halves of the terrain's block
    std::vector<double> poses;            // POSE per query
    std::vector<wheel_contact> wheels;    // WHEELS, without bodies
};

// Points the one terrain record at the scene's heights while it lives, and
// leaves the record empty after, so that no track load frees them.
struct terrain_use {
    explicit terrain_use(contact_queries& q) {
        terrain* t = terrain_ptr;
        reset_terrain_record(t);
        const size_t n = (size_t)q.grid_size;
        t->grid_depth = q.grid_depth;
        t->grid_size = q.grid_size;
        t->spacing = q.spacing;
        t->tile_size = 2 * q.spacing;
        t->extent = (float)(n - 1) * q.spacing;
        t->heights = q.heights.data();
        t->loaded_heights = q.heights.data() + n * n;
        t->min_height = q.low;
        t->max_height = q.high;
    }
    ~terrain_use() { reset_terrain_record(terrain_ptr); }
    terrain_use(const terrain_use&) = delete;
    terrain_use& operator=(const terrain_use&) = delete;
};

void add_pose(contact_queries* q, float x, float y, float z, float lean, float heading) {
    dMatrix3 r;
    dRFromEulerAngles(r, lean, heading, 0.0);
    q->poses.insert(q->poses.end(), {x, y, z});
    for (int row = 0; row < 3; row++) q->poses.insert(q->poses.end(), r + 4 * row, r + 4 * row + 3);
}

// Riders spread over the whole ground, each on a tic's travel from the
// last, their wheels mostly pressed into the ground as a riding wheel is,
// some in the air.
contact_queries make_synthetic_queries(void) {
    contact_queries q;
    q.name = "synthetic";
    q.grid_depth = GRID_DEPTH;
    q.grid_size = (1 << (GRID_DEPTH + 1)) + 1;
    q.spacing = SPACING;
    const int n = q.grid_size;
    q.heights.resize(2 * (size_t)n * n);
    q.low = 1e9f;
    q.high = -1e9f;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) {
            float h = make_height(x, z);
            q.heights[(size_t)z * n + x] = q.heights[(size_t)n * n + z * n + x] = h;
            q.low = fminf(q.low, h);
            q.high = fmaxf(q.high, h);
        }
    terrain_use use(q);
    const terrain* t = terrain_ptr;
    unsigned seed = 20240611u;
    struct rider {
        float x, z, heading, speed;
    };
    std::vector<rider> riders;
    for (int i = 0; i < RIDERS; i++)
        riders.push_back({uniform(&seed, 100.0f, t->extent - 100.0f), uniform(&seed, 100.0f, t->extent - 100.0f),
                          uniform(&seed, -3.14159f, 3.14159f), uniform(&seed, 15.0f, 70.0f)});
    for (int tic = 0; tic < TICS; tic++)
        for (rider& r : riders) {
            float dx = sinf(r.heading), dz = cosf(r.heading);
            for (int end = 0; end < 2; end++) {
                float along = end ? WHEELBASE / 2 : -WHEELBASE / 2;
                float x = r.x + dx * along, z = r.z + dz * along;
                float y = get_terrain_height(t, x, z) + WHEEL_RADIUS + TUBE_RADIUS - uniform(&seed, -0.25f, 0.35f);
                add_pose(&q, x, y, z, uniform(&seed, -0.5f, 0.5f), r.heading);
            }
            r.x += dx * r.speed / TICS_PER_SECOND;
            r.z += dz * r.speed / TICS_PER_SECOND;
            r.heading += uniform(&seed, -0.01f, 0.01f);
        }
    for (int w = 0; w < WHEELS; w++) {
        wheel_contact c = {};
        c.axle[0] = 1.0f;
        c.radius = WHEEL_RADIUS;
        c.tube_radius = TUBE_RADIUS;
        q.wheels.push_back(c);
    }
    return q;
}

void add_body_pose(contact_queries* q, dBodyID body) {
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    q->poses.insert(q->poses.end(), p, p + 3);
    for (int row = 0; row < 3; row++) q->poses.insert(q->poses.end(), r + 4 * row, r + 4 * row + 3);
}

// A race of RIDERS robots on the track from the real reset and world tic,
// its wheels' poses recorded; 1 when every robot rode.
int record_race_queries(const char* track_folder, contact_queries* q) {
    q->name = track_folder;
    force_reload = 1;
    race_state.current_tic = RACE_SEED;
    reset_track_race(track_folder, RIDERS, RACE_LAPS, RACE_SKILL, 0, 0);
    race_state.race_start_tic = race_state.current_tic + BENCH_START_DELAY;
    std::vector<rider_slot*> slots;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (rider_slots[n]) slots.push_back(rider_slots[n]);
    int ridden = (int)slots.size() == RIDERS && terrain_ptr->heights;
    if (ridden) {
        run_sample_race(RIDDEN_TICS);
        for (int tic = 0; tic < TICS; tic++) {
            if (tic) run_sample_race(TIC_GAP);
            for (rider_slot* slot : slots) {
                add_body_pose(q, slot->front_contact.body);
                add_body_pose(q, slot->rear_contact.body);
            }
        }
        for (rider_slot* slot : slots)
            for (const wheel_contact* w : {&slot->front_contact, &slot->rear_contact}) {
                wheel_contact c = {};
                memcpy(c.axle, w->axle, sizeof c.axle);
                c.radius = w->radius;
                c.tube_radius = w->tube_radius;
                q->wheels.push_back(c);
            }
        const terrain* t = terrain_ptr;
        const size_t n = (size_t)t->grid_size;
        q->grid_depth = t->grid_depth;
        q->grid_size = t->grid_size;
        q->spacing = t->spacing;
        q->heights.assign(t->heights, t->heights + n * n);
        q->heights.insert(q->heights.end(), t->loaded_heights, t->loaded_heights + n * n);
        q->low = *std::min_element(t->heights, t->heights + n * n);
        q->high = *std::max_element(t->heights, t->heights + n * n);
    }
    stop_sample_race();
    return ridden;
}

// The three searches over one scene's queries.
struct contact_scene {
    contact_queries q;
    std::vector<double> peer_heights;
    std::vector<float>  centres;   // 3 per query
    std::vector<float>  radii;     // per query: its wheel's reach
    dWorldID world = nullptr;
    std::vector<dBodyID> bodies;   // one per wheel, posed for each tic's queries
    std::vector<wheel_contact> contacts;
    dHeightfieldDataID peer_data = nullptr;
    dGeomID peer = nullptr;
    std::vector<dGeomID> peer_spheres;   // one per wheel

    explicit contact_scene(contact_queries queries) : q(std::move(queries)) {
        dInitODE2(0);
        const int n = q.grid_size;
        peer_heights.assign(q.heights.begin(), q.heights.begin() + (size_t)n * n);
        world = dWorldCreate();
        for (int w = 0; w < WHEELS; w++) {
            wheel_contact c = q.wheels[w];
            c.body = dBodyCreate(world);
            bodies.push_back(c.body);
            contacts.push_back(c);
            peer_spheres.push_back(dCreateSphere(nullptr, c.radius + c.tube_radius));
        }
        for (int i = 0; i < QUERIES; i++) {
            const double* pose = &q.poses[(size_t)POSE * i];
            for (int k = 0; k < 3; k++) centres.push_back((float)pose[k]);
            const wheel_contact& c = q.wheels[i % WHEELS];
            radii.push_back(c.radius + c.tube_radius);
        }
        // The peer's grid is centred on its position: moved so that its
        // vertices stand where the terrain's do.
        const float extent = (float)(n - 1) * q.spacing;
        peer_data = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildDouble(peer_data, peer_heights.data(), 0, extent, extent, n, n, 1.0, 0.0, 1.0, 0);
        dGeomHeightfieldDataSetBounds(peer_data, q.low, q.high);
        peer = dCreateHeightfield(nullptr, peer_data, 1);
        dGeomSetPosition(peer, extent / 2, 0, extent / 2);
    }
    ~contact_scene() {
        for (dGeomID g : peer_spheres) dGeomDestroy(g);
        dGeomDestroy(peer);
        dGeomHeightfieldDataDestroy(peer_data);
        dWorldDestroy(world);
    }
    contact_scene(const contact_scene&) = delete;
    contact_scene& operator=(const contact_scene&) = delete;

    void pose_wheels(int tic) {
        for (int w = 0; w < WHEELS; w++) {
            const double* pose = &q.poses[(size_t)POSE * ((size_t)tic * WHEELS + w)];
            dBodySetPosition(bodies[w], pose[0], pose[1], pose[2]);
            dMatrix3 r = {pose[3], pose[4], pose[5], 0, pose[6], pose[7], pose[8], 0, pose[9], pose[10], pose[11], 0};
            dBodySetRotation(bodies[w], r);
        }
    }
    int run_spheres() {
        int found = 0;
        for (int i = 0; i < QUERIES; i++) {
            float point[3], normal[3], depth;
            found += find_sphere_contact(terrain_ptr, &centres[3 * i], radii[i], point, normal, &depth);
        }
        return found;
    }
    // Tic by tic, the wheels posed for the tic first, outside the time: the
    // seconds of the searches.
    double time_wheels(int* found) {
        double seconds = 0;
        *found = 0;
        for (int tic = 0; tic < TICS; tic++) {
            pose_wheels(tic);
            double start = get_thread_seconds();
            for (int w = 0; w < WHEELS; w++) {
                float point[3], normal[3], depth;
                *found += find_wheel_contact(terrain_ptr, &contacts[w], point, normal, &depth);
            }
            seconds += get_thread_seconds() - start;
        }
        return seconds;
    }
    int run_peer_spheres() {
        int found = 0;
        for (int i = 0; i < QUERIES; i++) {
            dGeomID sphere = peer_spheres[i % WHEELS];
            dGeomSetPosition(sphere, centres[3 * i], centres[3 * i + 1], centres[3 * i + 2]);
            dContactGeom contact;
            found += dCollide(sphere, peer, 1, &contact, sizeof contact) > 0;
        }
        return found;
    }
};

template <typename F> double time_run(F f, int* found) {
    double start = get_thread_seconds();
    *found = f();
    return get_thread_seconds() - start;
}

double get_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each iteration runs the three searches over every query, in an order that
// turns with the iteration so that none always follows another, and gives
// a ratio of each pair; the figures are the medians of the iterations, so
// that the time another process took from a few of them moves nothing.
void measure_searches(benchmark::State& state, contact_scene& scene) {
    terrain_use use(scene.q);
    std::vector<double> spheres, wheels, peers, wheel_over_sphere, sphere_over_peer;
    int found[3] = {0, 0, 0};
    long turn = 0;
    for (auto _ : state) {
        double cost[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            const int search = (int)((turn + k) % 3);
            if (search == 0) cost[0] = time_run([&] { return scene.run_spheres(); }, &found[0]);
            else if (search == 1) cost[1] = scene.time_wheels(&found[1]);
            else cost[2] = time_run([&] { return scene.run_peer_spheres(); }, &found[2]);
        }
        turn++;
        spheres.push_back(cost[0]);
        wheels.push_back(cost[1]);
        peers.push_back(cost[2]);
        wheel_over_sphere.push_back(cost[1] / cost[0]);
        sphere_over_peer.push_back(cost[0] / cost[2]);
    }
    const double per_query = 1e9 / QUERIES;
    state.counters["sphere_ns"] = get_median(spheres) * per_query;
    state.counters["wheel_ns"] = get_median(wheels) * per_query;
    state.counters["peer_sphere_ns"] = get_median(peers) * per_query;
    state.counters["wheel_over_sphere"] = get_median(wheel_over_sphere);
    state.counters["sphere_over_peer"] = get_median(sphere_over_peer);
    state.counters["touching"] = (double)found[0] / QUERIES;
    state.counters["wheels_touching"] = (double)found[1] / QUERIES;
    state.counters["peer_touching"] = (double)found[2] / QUERIES;
}

void terrain_contact_synthetic(benchmark::State& state) {
    static std::unique_ptr<contact_scene> scene;
    if (!scene) scene.reset(new contact_scene(make_synthetic_queries()));
    measure_searches(state, *scene);
}

// The races are ridden once, for every track, the first time any track's
// figures are asked for; none of it is timed.
std::vector<std::unique_ptr<contact_scene>> track_scenes;
int tracks_recorded;   // 0 not tried, 1 recorded, -1 failed

void terrain_contact_track(benchmark::State& state, int track) {
    if (!tracks_recorded) {
        tracks_recorded = -1;
        if (use_bench_data()) {
            std::vector<contact_queries> recorded(SAMPLE_TRACK_COUNT);
            int ridden = 1;
            for (int i = 0; i < SAMPLE_TRACK_COUNT && ridden; i++)
                ridden = record_race_queries(SAMPLE_TRACK_FOLDERS[i], &recorded[i]);
            if (ridden) {
                for (contact_queries& q : recorded) track_scenes.emplace_back(new contact_scene(std::move(q)));
                tracks_recorded = 1;
            }
        }
    }
    if (tracks_recorded < 0) {
        state.SkipWithError("the races could not be ridden");
        return;
    }
    measure_searches(state, *track_scenes[track]);
}

const int registered = [] {
    benchmark::RegisterBenchmark("terrain_contact/synthetic", terrain_contact_synthetic)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    for (int i = 0; i < SAMPLE_TRACK_COUNT; i++)
        benchmark::RegisterBenchmark(("terrain_contact/" + std::string(SAMPLE_TRACK_FOLDERS[i])).c_str(),
                                     terrain_contact_track, i)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    return 1;
}();

}  // namespace
