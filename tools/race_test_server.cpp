// The stand-in race server of the client's tests, run by hand: on
// 127.0.0.1 only, one race on one track of the game's data, the other
// riders relayed to every client.
//
//   race_test_server [--port N] [--password TEXT] [--track FOLDER] [--erode AMOUNT] [--riders N]
//
// With --riders N the race starts once N riders have joined, so that they
// all see each other (a rider who joins later is seen from the next race).
//
// The data is found as the game finds it (KV_HOME), else in the game's own
// folder beside this program ("game/" in the build): the track is loaded
// once for its hash. Lines typed on standard
// input act on the race:
//   chat TEXT       a chat line to every rider
//   command TEXT    a text command to every rider ("no_arcade", "redirect HOST", ...)
//   restart         a new race
//   kick SLOT       the server's disconnect to one rider
//   quit            ends the server (so does an interrupt)
#include "tests/net/server_peer.h"

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "platform/korl_time.h"
#include "track/track.h"
#include "track/track_list.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

struct server_options {
    int         port = 19800;
    const char* password = "";
    const char* track = "rabbithill";
    int         erode = 0;
    int         riders = 1;
};

int read_options(int argc, char** argv, server_options* o) {
    // Every option takes one value.
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) return 0;
        if (!strcmp(argv[i], "--port")) o->port = atoi(value);
        else if (!strcmp(argv[i], "--password")) o->password = value;
        else if (!strcmp(argv[i], "--track")) o->track = value;
        else if (!strcmp(argv[i], "--erode")) o->erode = atoi(value);
        else if (!strcmp(argv[i], "--riders")) o->riders = atoi(value);
        else return 0;
    }
    return 1;
}

// The track's hash as the game works it out: the clients compare theirs with it.
int find_track_hash(const char* folder, unsigned char hash[20]) {
    build_file_index();
    if (!list_tracks()) return 0;
    for (int i = 0; i < track_list.track_count; i++) {
        if (strcmp(track_list.track_folders[i], folder)) continue;
        track.track_folder = track_list.track_folders[i];
        if (!load_track()) return 0;
        memcpy(hash, track.track_hash, 20);
        free_track();
        return 1;
    }
    return 0;
}

// Without KV_HOME, the game's folder beside this program holds the data.
void find_game_data(void) {
    if (getenv("KV_HOME")) return;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    std::string folder(exe);
    folder = folder.substr(0, folder.rfind('/') + 1) + "game/";
    if (access(folder.c_str(), R_OK) == 0) setenv("KV_HOME", folder.c_str(), 1);
}

double read_seconds(void) { return double(korl_get_milliseconds()) / 1000.0; }

const char* describe_event(int type) {
    switch (type) {
        case 0: return "connect";
        case 3: return "client info";
        case 9: return "ready";
        case 13: return "restart request";
        case 15: return "disconnect";
        case EVENT_MESSAGE + 19: return "chat";
        case EVENT_MESSAGE + 21: return "progress";
        case EVENT_MESSAGE + 24: return "command";
        case EVENT_MESSAGE + 27: return "erosion";
        default: return nullptr;
    }
}

void print_events(test_server* server) {
    for (const test_server_event& e : server->events) {
        const char* what = describe_event(e.type);
        if (!what) continue;   // states and acknowledgements are too many to show
        if (e.type == EVENT_MESSAGE + 21)
            printf("[%8.2f] slot %d: %s gate %d at tic %d\n", e.time, e.slot, what, e.values[1], e.values[2]);
        else if (e.type == EVENT_MESSAGE + 27)
            printf("[%8.2f] slot %d: %s (%zu bytes)\n", e.time, e.slot, what, e.text.size());
        else
            printf("[%8.2f] slot %d: %s %s\n", e.time, e.slot, what, e.text.c_str());
    }
    server->events.clear();
    fflush(stdout);
}

// One typed line; 0 to end the server.
int take_command(test_server* server, char* line) {
    line[strcspn(line, "\r\n")] = 0;
    if (!strncmp(line, "chat ", 5)) send_server_chat(server, -1, line + 5);
    else if (!strncmp(line, "command ", 8)) send_server_command(server, -1, line + 8);
    else if (!strcmp(line, "restart")) restart_test_race(server);
    else if (!strncmp(line, "kick ", 5)) send_server_disconnect(server, atoi(line + 5));
    else if (!strcmp(line, "quit")) return 0;
    else if (line[0]) printf("chat TEXT | command TEXT | restart | kick SLOT | quit\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    server_options o;
    if (!read_options(argc, argv, &o)) {
        fprintf(stderr, "usage: %s [--port N] [--password TEXT] [--track FOLDER] [--erode AMOUNT] [--riders N]\n", argv[0]);
        return 1;
    }
    // The data folders come from the environment as the game's do; the
    // game's log is left alone.
    find_game_data();
    unsigned char hash[20];
    if (!find_track_hash(o.track, hash)) {
        fprintf(stderr, "Can't load track '%s'\n", o.track);
        return 1;
    }
    static test_server server;
    if (!open_test_server(&server, o.port, o.track, hash)) {
        fprintf(stderr, "Can't open 127.0.0.1:%d\n", o.port);
        return 1;
    }
    server.password = o.password;
    server.erode_amount = o.erode;
    server.riders_to_start = o.riders;
    double start = read_seconds();
    server.race_start_time = 0;
    printf("Serving '%s' on %s%s\n", o.track, get_test_server_name(&server).c_str(),
           server.password.empty() ? "" : " with a password");
    fflush(stdout);
    // Without typed input (it ended, or there is none) it serves until killed.
    int running = 1, reading = 1;
    while (running) {
        run_test_server(&server, read_seconds() - start);
        print_events(&server);
        pollfd input = {0, POLLIN, 0};
        if (!reading) {
            usleep(2000);
        } else if (poll(&input, 1, 2) > 0 && (input.revents & (POLLIN | POLLHUP))) {
            char line[512];
            if (fgets(line, sizeof line, stdin)) running = take_command(&server, line);
            else reading = 0;
        }
    }
    close_test_server(&server);
    return 0;
}
