/*
 * Runs a UDP socket layer against real sockets on the loopback and checks that system errors come
 * out under Winsock names. A server name is split into host and port, resolved into an address
 * record, and that record is what sends, receives and comparisons work on. Failures are told
 * through the globals net_error_text and net_error_code, so a result of -1 with a null text means
 * only that nothing was waiting. Because that state is shared, a check of the text has to follow
 * directly on the call it is about.
 */
#include "platform/korl_net.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>

namespace {

// Bytes 7f 00 00 01 read as a little-endian number; on a big-endian host the comparisons with
// record.address would not hold.
const uint32_t LOOPBACK = 0x0100007fu;   // 127.0.0.1 as it lies in memory

// A std::string must not be built from a null pointer, so the no-error state gets a text of its
// own.
std::string error_text(void) { return net_error_text ? net_error_text : "(none)"; }

// The port lies in the record high byte first, whatever the host's order: 20000 is stored as 0x4e
// 0x20, and 78 * 256 + 32 gives it back.
int port_of(const address_record& record) {
    const unsigned char* p = (const unsigned char*)&record.port;
    return p[0] << 8 | p[1];
}

// A test-side peer: a socket bound to the loopback on a port of its own.
struct loopback_peer {
    // Nothing closes this on destruction; each test that opens a peer closes it.
    int            socket;
    address_record address;
};

loopback_peer open_peer(void) {
    loopback_peer peer;
    peer.socket = open_udp_socket();
    EXPECT_GE(peer.socket, 0) << error_text();
    address_record any;
    // Port 0 lets the system choose a free port, so the real one has to be read back after the
    // bind.
    EXPECT_EQ(resolve_address(&any, "127.0.0.1", 0), 1);
    EXPECT_EQ(bind_udp_socket(peer.socket, &any), 1) << error_text();
    EXPECT_EQ(get_socket_address(peer.socket, &peer.address), 1);
    return peer;
}

// Loopback datagrams are queued by the time sendto returns; the bounded
// retry only covers a scheduler hiccup and never waits on the clock.
int receive_waiting(int socket, void* buffer, int capacity, address_record* from) {
    // A text ends the loop at once, since a real error will not go away by asking again. Only an
    // empty socket is retried, and after 1000 tries the result is -1 with no text.
    for (int attempt = 0; attempt < 1000; attempt++) {
        int got = receive_packet(socket, buffer, capacity, from);
        if (got >= 0 || net_error_text) return got;
    }
    return -1;
}

struct split_case {
    const char* name;
    const char* expect_host;
    int         expect_port;
};

TEST(net_socket, server_names_split_at_the_last_colon_with_a_number) {
    const split_case CASES[] = {
        {"race.example:20000", "race.example", 20000},
        {"race.example", "race.example", 19800},
        {"race.example:abc", "race.example:abc", 19800},
        {"a:b:30000", "a:b", 30000},
        {"host:70000", "host", 70000 - 65536},
        {"host:-1", "host", 65535},
        {"host:12x", "host", 12},
        {":5000", "", 5000},
        {"", "", 19800},
    };
    for (const split_case& c : CASES) {
        SCOPED_TRACE(c.name);
        char host[64];
        // A value no case expects, so a port left unwritten shows up.
        int port = -7;
        ASSERT_EQ(split_server_name(c.name, 19800, host, sizeof host, &port), 1);
        EXPECT_STREQ(host, c.expect_host);
        EXPECT_EQ(port, c.expect_port);
    }
    // Room for three characters and the terminator: "abc" just fits, "toolong" is refused with 0.
    char small[4];
    int port = 0;
    EXPECT_EQ(split_server_name("toolong:1", 1, small, sizeof small, &port), 0);
    EXPECT_EQ(split_server_name("abc:1", 1, small, sizeof small, &port), 1);
}

TEST(net_socket, resolving_fills_the_whole_record) {
    address_record record;
    // Filled with junk first, so that a byte the call leaves alone, above all in the zero padding,
    // fails the checks below.
    memset(&record, 0xa5, sizeof record);
    ASSERT_EQ(resolve_address(&record, "127.0.0.1:20000", 19800), 1);
    EXPECT_EQ(record.length, 16);
    EXPECT_EQ(record.family, 2);
    EXPECT_EQ(port_of(record), 20000);
    EXPECT_EQ(record.address, LOOPBACK);
    for (unsigned char b : record.rest) EXPECT_EQ(b, 0);
    EXPECT_EQ(socket_library_started, 1);

    ASSERT_EQ(resolve_address(&record, "localhost", 19800), 1);
    EXPECT_EQ(port_of(record), 19800);
    EXPECT_EQ(record.address, LOOPBACK);

    // An empty host (a redirect with nothing after the word) fails without a text.
    EXPECT_EQ(resolve_address(&record, "", 19800), 0);
    EXPECT_EQ(resolve_address(&record, ":19801", 19800), 0);
    EXPECT_EQ(net_error_text, nullptr);
}

TEST(net_socket, datagrams_cross_the_loopback_with_their_sender) {
    loopback_peer peer = open_peer();
    ASSERT_EQ(peer.address.address, LOOPBACK);
    int client = open_udp_socket();
    ASSERT_GE(client, 0);

    unsigned char buffer[64];
    address_record from;
    EXPECT_EQ(receive_packet(peer.socket, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(net_error_text, nullptr) << "an empty socket is not an error";

    const unsigned char packet[5] = {9, 1, 2, 3, 4};
    ASSERT_EQ(send_packet(client, packet, 5, &peer.address), 5) << error_text();
    ASSERT_EQ(receive_waiting(peer.socket, buffer, sizeof buffer, &from), 5) << error_text();
    EXPECT_EQ(memcmp(buffer, packet, 5), 0);
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(from.family, 2);
    EXPECT_EQ(from.address, LOOPBACK);
    // The test binds the client to no address, so only its port is compared with the sender's.
    address_record client_address;
    ASSERT_EQ(get_socket_address(client, &client_address), 1);
    EXPECT_EQ(from.port, client_address.port);

    // The answer goes back to the address the datagram came from.
    ASSERT_EQ(send_packet(peer.socket, "ok", 2, &from), 2);
    address_record back;
    ASSERT_EQ(receive_waiting(client, buffer, sizeof buffer, &back), 2);
    EXPECT_TRUE(is_same_address(&back, &peer.address));
    // Both records hold the loopback address and differ in the port, so the comparison must take
    // the port into account.
    EXPECT_FALSE(is_same_address(&back, &from));

    close_socket(client);
    close_socket(peer.socket);
}

TEST(net_socket, a_datagram_longer_than_the_buffer_is_a_message_size_error) {
    loopback_peer peer = open_peer();
    int client = open_udp_socket();
    unsigned char big[100];
    for (int i = 0; i < 100; i++) big[i] = (unsigned char)i;
    ASSERT_EQ(send_packet(client, big, 100, &peer.address), 100);
    // Queued behind the long one before anything is read, to show that the unread bytes of the
    // first do not turn up as the next packet.
    ASSERT_EQ(send_packet(client, big, 10, &peer.address), 10);

    unsigned char buffer[10];
    address_record from;
    // Cleared so that the sender found below can only come from the failing receive.
    memset(&from, 0, sizeof from);
    EXPECT_EQ(receive_waiting(peer.socket, buffer, 10 - 1, &from), -1);
    EXPECT_EQ(error_text(), "WSAEMSGSIZE");
    EXPECT_EQ(net_error_code, NET_MESSAGE_SIZE);
    // Its sender is known all the same, so that a stranger's can be told apart.
    address_record client_address;
    ASSERT_EQ(get_socket_address(client, &client_address), 1);
    EXPECT_EQ(from.address, LOOPBACK);
    EXPECT_EQ(from.port, client_address.port);
    // The long one is gone; one that fills the buffer exactly is whole.
    EXPECT_EQ(receive_waiting(peer.socket, buffer, 10, &from), 10);
    EXPECT_EQ(net_error_text, nullptr);
    EXPECT_EQ(memcmp(buffer, big, 10), 0);
    close_socket(client);
    close_socket(peer.socket);
}

TEST(net_socket, a_failed_send_names_its_error_and_the_next_call_clears_it) {
    address_record to;
    ASSERT_EQ(resolve_address(&to, "127.0.0.1:9", 0), 1);
    // Socket -1 is no valid descriptor, so the send fails before port 9 matters.
    EXPECT_EQ(send_packet(-1, "x", 1, &to), -1);
    EXPECT_EQ(error_text(), "WSAEBADF");
    int s = open_udp_socket();
    EXPECT_EQ(net_error_text, nullptr);
    close_socket(s);
}

struct name_case {
    // A Winsock number in one test, a system errno value in the other.
    int         code;
    const char* expect;   // none: no text
};

TEST(net_socket, error_numbers_have_their_names) {
    // A number without a name becomes its own decimal text, while 10035 (would block) and 10004
    // (interrupted) set no text at all. The odd spelling in the 11024 row is the one Winsock
    // itself uses.
    const name_case CASES[] = {
        {10054, "WSAECONNRESET"},
        {10040, "WSAEMSGSIZE"},
        {11001, "WSAHOST_NOT_FOUND"},
        {6, "WSA_INVALID_HANDLE"},
        {11024, "WSA_QOS_EUNKOWNPSOBJ"},
        {10100, "10100"},
        {10072, "10072"},
        {11032, "11032"},
        {7, "7"},
        {10035, nullptr},
        {10004, nullptr},
    };
    for (const name_case& c : CASES) {
        SCOPED_TRACE(c.code);
        // The quiet codes leave the text as it was, so the previous row's text would otherwise
        // fail them.
        net_error_text = nullptr;
        set_net_error_code(c.code);
        if (c.expect)
            EXPECT_EQ(error_text(), c.expect);
        else
            EXPECT_EQ(net_error_text, nullptr);
    }
    // Every number of the listed ranges is named, none just outside them.
    const int RANGES[][2] = {{10036, 10071}, {10091, 10093}, {10101, 10112}, {11001, 11031}};
    // Both ends are inclusive: for the first range 10036 and 10071 are named, 10035 and 10072 are
    // not.
    for (const auto& r : RANGES) {
        for (int code = r[0]; code <= r[1]; code++) EXPECT_NE(get_net_error_name(code), nullptr) << code;
        EXPECT_EQ(get_net_error_name(r[0] - 1), nullptr) << r[0];
        EXPECT_EQ(get_net_error_name(r[1] + 1), nullptr) << r[1];
    }
}

TEST(net_socket, system_errors_map_to_the_game_numbers) {
    const name_case CASES[] = {
        {ECONNRESET, "WSAECONNRESET"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {ECONNREFUSED, "WSAECONNREFUSED"},
        {ENETUNREACH, "WSAENETUNREACH"},
        {EAGAIN, nullptr},
        {EINTR, nullptr},
    };
    for (const name_case& c : CASES) {
        SCOPED_TRACE(c.code);
        net_error_text = nullptr;
        // Set as the last step before the call, which takes no argument and reads errno; anything
        // put between could change it.
        errno = c.code;
        set_net_error();
        if (c.expect)
            EXPECT_EQ(error_text(), c.expect);
        else
            EXPECT_EQ(net_error_text, nullptr);
    }
}

}  // namespace
