// The race-server client's view of the network: one non-blocking IPv4 UDP
// socket, the resolution of a server name ("host" or "host:port"), sending a
// datagram to an address, receiving one with its sender's address, and a
// text for the last socket error. The layer keeps no connection of its own;
// the client holds the socket and the server's address.
//
// Errors are named with the numbers and names the game has always shown
// ("WSAECONNRESET", "WSAEMSGSIZE", ...): every system error is mapped to
// that number first. Reading an empty socket (would block) and an
// interrupted call are normal and set no text. A datagram longer than the
// buffer is refused as a message-size error rather than handed on cut.
#pragma once
#include <stdint.h>

// One peer's address, laid out as the client has always kept it: a 16-byte
// IPv4 socket address behind its length, and 16 spare bytes.
struct address_record {
    int32_t       length;     // bytes of the socket address: 16
    uint16_t      family;     // NET_FAMILY_IPV4
    uint16_t      port;       // network byte order
    uint32_t      address;    // IPv4, network byte order
    unsigned char rest[24];   // zero: the rest of the socket address, then spare
};
static_assert(sizeof(address_record) == 36, "the record keeps its old size");

static const int NET_FAMILY_IPV4 = 2;
static const int NET_ADDRESS_LENGTH = 16;

// Error numbers the client tests by value.
static const int NET_WOULD_BLOCK = 10035;
static const int NET_INTERRUPTED = 10004;
static const int NET_MESSAGE_SIZE = 10040;
static const int NET_CONNECTION_RESET = 10054;

extern int         socket_library_started;   // set by the first resolve or open, cleared by net_cleanup
extern const char* net_error_text;           // the last error's name; none after a success
extern int         net_error_code;           // the last error's number (would block too); 0 after a success

// 1 and the record filled (zeroed first) when the host of name resolves;
// 0 otherwise, with no error text. "host:port" splits at the last colon
// when the text after it reads as a decimal number (its low 16 bits are the
// port); otherwise the whole name is the host and default_port the port.
int  resolve_address(address_record* record, const char* name, int default_port);
int  open_udp_socket(void);   // the non-blocking socket, or -1 with the error text
// Bytes sent, or -1 with the error text.
int  send_packet(int socket, const void* bytes, int length, const address_record* record);
// Bytes received (at most capacity) with the sender in record, or -1: with
// no error text when nothing is waiting, with "WSAEMSGSIZE" when the
// datagram did not fit (it is then dropped, its sender still in record).
int  receive_packet(int socket, void* buffer, int capacity, address_record* record);
void close_socket(int socket);
void net_cleanup(void);
void set_net_error(void);   // names the last system error (errno)

// 1 when both records name the same family, port and address.
int  is_same_address(const address_record* a, const address_record* b);

// What the pieces above are made of, for the client's tests and a test-side
// peer on the loopback.
int         get_net_error_code(int system_error);   // errno to the game's error number
const char* get_net_error_name(int code);           // the name, or none for an unlisted number
void        set_net_error_code(int code);           // as set_net_error for that number
// The host part of name into host (size bytes) and the port, as
// resolve_address splits them; 0 when the host does not fit.
int  split_server_name(const char* name, int default_port, char* host, int host_size, int* port);
// Binds the socket to the record's address and port (0 = any port); 1 on success.
int  bind_udp_socket(int socket, const address_record* record);
// The socket's own address (after a bind or a first send); 1 on success.
int  get_socket_address(int socket, address_record* record);
