// The terrain contact searches of the tyre and the part spheres, against the
// rigid-body library's own heightfield collider as the peer: the same 1025 x
// 1025 heights and the same query centres. A sphere query has the wheel's
// reach as its radius, so that both searches walk the same cells. The
// queries come as a race asks them: tic after tic, every rider's two wheels,
// the riders spread over the terrain and each moving on a tic's travel, so
// that a search meets the ground where the last tic's searches left it;
// the wheel searches read the riders' own wheel bodies, posed for the tic
// as the world step leaves them. Every figure is a median over the
// iterations of one run, the searches taking turns within each iteration.
// A release build (-O3) on one core of a 15-core machine shared with other
// builds and tests (load average 12 to 13, ten runs): sphere 192 to 208 ns,
// peer 411 to 446 ns, sphere over peer 0.47 (0.468 to 0.474); wheel 375 to 410
// ns, wheel over sphere 1.96 (1.956 to 1.975). In one more run, where the peer
// lost most (662 ns), 0.42 and 1.76. The scans that bounded cell by cell gave
// 0.58 to 0.59 and 1.89 to 1.91 in turn with these runs (0.52 and 1.83 in that
// one): which cells a bound passes over changes from query to query, and the
// branches guessed wrong, so the scans bound four cells at a time in lanes. The
// game's own build (make run's) builds the searches at -O3 as well: at its -O2
// they gave 0.51 to 0.52 and 1.93 to 1.94 on a quieter machine, in turn with
// the release build's 0.44 to 0.47 and 1.81 to 1.97, and at -O3 0.47 and 1.94
// to 1.96. Of the sphere search's samples a third are now its triangle tests;
// of the wheel search's a third are the edge and vertex pass of triangles whose
// face tests find nothing.
#include "sim/terrain_contacts.h"
#include "sim/wheel_contact.h"
#include "track/terrain.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <math.h>
#include <time.h>
#include <vector>

namespace {

const int   GRID_DEPTH = 9;        // 1025 x 1025 vertices
const float SPACING = 2.0f;        // ft
const float WHEEL_RADIUS = 0.833333f;
const float TUBE_RADIUS = 0.333333f;
const int   RIDERS = 64;
const int   TICS = 32;
const int   QUERIES = RIDERS * TICS * 2;
const float TICS_PER_SECOND = 128.0f;
const float WHEELBASE = 4.6f;      // ft between the axles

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

struct contact_scene {
    std::vector<float>  heights;       // both halves of the terrain's block
    std::vector<double> peer_heights;  // the same for the peer
    std::vector<float>  centres;       // 3 per query
    std::vector<double> poses;          // 12 per query: the wheel's position and rotation
    std::vector<dBodyID> wheels;        // one body per rider's wheel, posed for each tic's queries
    std::vector<wheel_contact> contacts;
    dWorldID world = nullptr;
    dHeightfieldDataID peer_data = nullptr;
    dGeomID peer = nullptr, peer_sphere = nullptr;

    contact_scene() {
        dInitODE2(0);
        const int n = (1 << (GRID_DEPTH + 1)) + 1;
        heights.resize(2 * (size_t)n * n);
        peer_heights.resize((size_t)n * n);
        float low = 1e9f, high = -1e9f;
        for (int z = 0; z < n; z++)
            for (int x = 0; x < n; x++) {
                float h = make_height(x, z);
                heights[(size_t)z * n + x] = heights[(size_t)n * n + z * n + x] = h;
                peer_heights[(size_t)z * n + x] = h;
                low = fminf(low, h);
                high = fmaxf(high, h);
            }
        terrain* t = terrain_ptr;
        reset_terrain_record(t);
        t->grid_depth = GRID_DEPTH;
        t->grid_size = n;
        t->spacing = SPACING;
        t->tile_size = 2 * SPACING;
        t->extent = (float)(n - 1) * SPACING;
        t->heights = heights.data();
        t->loaded_heights = heights.data() + (size_t)n * n;
        t->min_height = low;
        t->max_height = high;

        world = dWorldCreate();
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
                    // Mostly pressed into the ground as a riding wheel is, some in the air.
                    float y = get_terrain_height(t, x, z) + WHEEL_RADIUS + TUBE_RADIUS - uniform(&seed, -0.25f, 0.35f);
                    add_wheel(x, y, z, uniform(&seed, -0.5f, 0.5f), r.heading);
                }
                r.x += dx * r.speed / TICS_PER_SECOND;
                r.z += dz * r.speed / TICS_PER_SECOND;
                r.heading += uniform(&seed, -0.01f, 0.01f);
            }

        // The peer's grid is centred on its position: moved so that its
        // vertices stand where the terrain's do.
        peer_data = dGeomHeightfieldDataCreate();
        dGeomHeightfieldDataBuildDouble(peer_data, peer_heights.data(), 0, t->extent, t->extent, n, n, 1.0, 0.0,
                                        1.0, 0);
        dGeomHeightfieldDataSetBounds(peer_data, low, high);
        peer = dCreateHeightfield(nullptr, peer_data, 1);
        dGeomSetPosition(peer, t->extent / 2, 0, t->extent / 2);
        peer_sphere = dCreateSphere(nullptr, WHEEL_RADIUS + TUBE_RADIUS);
    }
    // A wheel at the centre, leaning by lean, its axle across the heading.
    // The bodies are the riders' wheels, as many as a tic asks of, so that
    // a search finds its body as warm as after the race's world step.
    void add_wheel(float x, float y, float z, float lean, float heading) {
        centres.insert(centres.end(), {x, y, z});
        dMatrix3 r;
        dRFromEulerAngles(r, lean, heading, 0.0);
        poses.insert(poses.end(), {x, y, z});
        poses.insert(poses.end(), r, r + 9);
        if ((int)wheels.size() == 2 * RIDERS) return;
        dBodyID body = dBodyCreate(world);
        wheels.push_back(body);
        wheel_contact c = {};
        c.body = body;
        c.axle[0] = 1.0f;
        c.radius = WHEEL_RADIUS;
        c.tube_radius = TUBE_RADIUS;
        contacts.push_back(c);
    }
    void pose_wheels(int tic) {
        for (int w = 0; w < 2 * RIDERS; w++) {
            const double* pose = &poses[12 * ((size_t)tic * 2 * RIDERS + w)];
            dBodySetPosition(wheels[w], pose[0], pose[1], pose[2]);
            dMatrix3 r;
            for (int i = 0; i < 12; i++) r[i] = i < 9 ? pose[3 + i] : 0;
            dBodySetRotation(wheels[w], r);
        }
    }
    ~contact_scene() {
        dGeomDestroy(peer_sphere);
        dGeomDestroy(peer);
        dGeomHeightfieldDataDestroy(peer_data);
        dWorldDestroy(world);
        reset_terrain_record(terrain_ptr);
    }

    int run_spheres() {
        int found = 0;
        for (int q = 0; q < QUERIES; q++) {
            float point[3], normal[3], depth;
            found += find_sphere_contact(terrain_ptr, &centres[3 * q], WHEEL_RADIUS + TUBE_RADIUS, point, normal, &depth);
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
            for (int w = 0; w < 2 * RIDERS; w++) {
                float point[3], normal[3], depth;
                *found += find_wheel_contact(terrain_ptr, &contacts[w], point, normal, &depth);
            }
            seconds += get_thread_seconds() - start;
        }
        return seconds;
    }
    int run_peer_spheres() {
        int found = 0;
        for (int q = 0; q < QUERIES; q++) {
            dGeomSetPosition(peer_sphere, centres[3 * q], centres[3 * q + 1], centres[3 * q + 2]);
            dContactGeom contact;
            found += dCollide(peer_sphere, peer, 1, &contact, sizeof contact) > 0;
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
void terrain_contact(benchmark::State& state) {
    contact_scene scene;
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
BENCHMARK(terrain_contact)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
