/*
 * Wraps POSIX UDP sockets behind plain functions that pass peers around as address_record and
 * report failure through process-wide globals. A resolve, open, send, receive, bind or address
 * query first clears those globals. When a system call then fails, errno is mapped to a number,
 * the number to a text, and both are stored, while a failed name lookup returns 0 and stores
 * neither. The error state belongs to no particular socket, so it has to be read before the next
 * such call replaces it. Records become sockaddr_in just before a system call and are filled back
 * from one after it.
 */
#include "platform/korl_net.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int         socket_library_started = 0;
// Points at a string literal or at unlisted_error_text, so it is never freed. In the second case
// the characters change with the next unlisted error, so a caller that keeps the text must copy
// it.
const char* net_error_text = nullptr;
int         net_error_code = 0;

namespace {

// The longest host name the resolver is asked about; DNS names stop at 253.
const int MAX_HOST_NAME = 256;

struct error_name {
    int         code;
    const char* name;
};

// Every number the client names; any other is shown as its decimal number.
const error_name ERROR_NAMES[] = {
    {6, "WSA_INVALID_HANDLE"},
    {8, "WSA_NOT_ENOUGH_MEMORY"},
    {87, "WSA_INVALID_PARAMETER"},
    {995, "WSA_OPERATION_ABORTED"},
    {996, "WSA_IO_INCOMPLETE"},
    {997, "WSA_IO_PENDING"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
    {11005, "WSA_QOS_RECEIVERS"},
    {11006, "WSA_QOS_SENDERS"},
    {11007, "WSA_QOS_NO_SENDERS"},
    {11008, "WSA_QOS_NO_RECEIVERS"},
    {11009, "WSA_QOS_REQUEST_CONFIRMED"},
    {11010, "WSA_QOS_ADMISSION_FAILURE"},
    {11011, "WSA_QOS_POLICY_FAILURE"},
    {11012, "WSA_QOS_BAD_STYLE"},
    {11013, "WSA_QOS_BAD_OBJECT"},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR"},
    {11015, "WSA_QOS_GENERIC_ERROR"},
    {11016, "WSA_QOS_ESERVICETYPE"},
    {11017, "WSA_QOS_EFLOWSPEC"},
    {11018, "WSA_QOS_EPROVSPECBUF"},
    {11019, "WSA_QOS_EFILTERSTYLE"},
    {11020, "WSA_QOS_EFILTERTYPE"},
    {11021, "WSA_QOS_EFILTERCOUNT"},
    {11022, "WSA_QOS_EOBJLENGTH"},
    {11023, "WSA_QOS_EFLOWCOUNT"},
    {11024, "WSA_QOS_EUNKOWNPSOBJ"},
    {11025, "WSA_QOS_EPOLICYOBJ"},
    {11026, "WSA_QOS_EFLOWDESC"},
    {11027, "WSA_QOS_EPSFLOWSPEC"},
    {11028, "WSA_QOS_EPSFILTERSPEC"},
    {11029, "WSA_QOS_ESDMODEOBJ"},
    {11030, "WSA_QOS_ESHAPERATEOBJ"},
    {11031, "WSA_QOS_RESERVED_PETYPE"},
};

struct errno_code {
    int system_error;
    int code;
};

// System errors with a counterpart among the game's numbers.
const errno_code ERRNO_CODES[] = {
    {EWOULDBLOCK, NET_WOULD_BLOCK},
    {EAGAIN, NET_WOULD_BLOCK},
    {EINTR, NET_INTERRUPTED},
    {ENOMEM, 8},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, NET_MESSAGE_SIZE},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, NET_CONNECTION_RESET},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

// The decimal text of an unlisted number; the next such error overwrites it.
char unlisted_error_text[16];

void clear_net_error(void) {
    net_error_text = nullptr;
    net_error_code = 0;
}

void start_socket_library(void) {
    // Nothing to start with POSIX sockets; the flag keeps the pairing with
    // net_cleanup that callers rely on.
    socket_library_started = 1;
}

// Port and address are already in network byte order in the record, so they are copied without
// htons or htonl. The family is fixed here and the record's own family is not consulted.
void to_socket_address(const address_record* record, sockaddr_in* out) {
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = record->port;
    out->sin_addr.s_addr = record->address;
}

// Zeroing first leaves the rest bytes clear, and the length is whatever the system call reported,
// not a constant.
void from_socket_address(const sockaddr_in* in, socklen_t length, address_record* record) {
    memset(record, 0, sizeof *record);
    record->length = (int32_t)length;
    record->family = (uint16_t)NET_FAMILY_IPV4;
    record->port = in->sin_port;
    record->address = in->sin_addr.s_addr;
}

// "%d" from the start of text: white space, a sign, at least one digit.
// Digits beyond 32 bits wrap, which keeps the low 16 bits of the number.
int read_decimal(const char* text, uint32_t* value) {
    while (isspace((unsigned char)*text)) text++;
    int negative = 0;
    // The post-increment steps over either sign, but only a minus sets the flag.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!isdigit((unsigned char)*text)) return 0;
    // Unsigned arithmetic makes overflow and negation wrap in a defined way: "-1" gives
    // 0xffffffff, which the caller's mask turns into port 65535.
    uint32_t v = 0;
    while (isdigit((unsigned char)*text)) v = v * 10u + (uint32_t)(*text++ - '0');
    *value = negative ? 0u - v : v;
    return 1;
}

}  // namespace

// The first matching row wins, which matters because EWOULDBLOCK and EAGAIN are the same value on
// Linux. A system error without a row comes back unchanged.
int get_net_error_code(int system_error) {
    for (const errno_code& e : ERRNO_CODES)
        if (e.system_error == system_error) return e.code;
    return system_error;
}

const char* get_net_error_name(int code) {
    for (const error_name& e : ERROR_NAMES)
        if (e.code == code) return e.name;
    return nullptr;
}

void set_net_error_code(int code) {
    net_error_code = code;
    // The number is already stored, so a caller can still recognise these two by net_error_code.
    // The text stays as it was, which is null when the calling function cleared it first.
    if (code == NET_WOULD_BLOCK || code == NET_INTERRUPTED) return;
    const char* name = get_net_error_name(code);
    if (name) {
        net_error_text = name;
        return;
    }
    // Sixteen bytes are enough for any 32-bit int: "-2147483648" takes 11 characters and the
    // terminator.
    snprintf(unlisted_error_text, sizeof unlisted_error_text, "%d", code);
    net_error_text = unlisted_error_text;
}

// errno has to be untouched since the failing call, so this must run before any cleanup that could
// overwrite it.
void set_net_error(void) { set_net_error_code(get_net_error_code(errno)); }

int split_server_name(const char* name, int default_port, char* host, int host_size, int* port) {
    const char* colon = strrchr(name, ':');
    uint32_t value = 0;
    size_t host_length = strlen(name);
    *port = default_port;
    // Parsing stops at the first non-digit, so "race:12ab" gives host "race" and port 12, and
    // "race:70000" gives port 70000 - 65536 = 4464. With "race:x" no number is read, and the colon
    // stays part of the host.
    if (colon && read_decimal(colon + 1, &value)) {
        host_length = (size_t)(colon - name);
        *port = (int)(value & 0xffffu);
    }
    // The comparison reserves a byte for the terminator, so a 256-byte buffer takes at most 255
    // characters. On this failure port has already been written, but host has not.
    if (host_size <= 0 || host_length >= (size_t)host_size) return 0;
    memcpy(host, name, host_length);
    host[host_length] = 0;
    return 1;
}

int resolve_address(address_record* record, const char* name, int default_port) {
    if (!socket_library_started) start_socket_library();
    clear_net_error();
    // The record is reset before the first possible return, so a failed resolve never leaves an
    // earlier address in it. Family and port may already be filled in when 0 is returned.
    memset(record, 0, sizeof *record);
    record->length = NET_ADDRESS_LENGTH;
    char host[MAX_HOST_NAME];
    int port = 0;
    if (!name || !split_server_name(name, default_port, host, sizeof host, &port)) return 0;
    record->family = (uint16_t)NET_FAMILY_IPV4;
    record->port = htons((uint16_t)(port & 0xffff));
    if (!host[0]) return 0;   // an empty name names no server
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from listing the same address once for each
    // type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // The lookup is synchronous and can hold up the calling thread while DNS answers. No service
    // is passed, because the port already comes from the split name.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0;
    int resolved = 0;
    // The first usable IPv4 entry wins. Its address is copied by value, so the list can be freed
    // afterwards.
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        record->address = ((const sockaddr_in*)a->ai_addr)->sin_addr.s_addr;
        resolved = 1;
        break;
    }
    freeaddrinfo(found);
    return resolved;
}

int open_udp_socket(void) {
    if (!socket_library_started) start_socket_library();
    clear_net_error();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        set_net_error();
        return -1;
    }
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // The error is recorded before close, which may change errno.
        set_net_error();
        close(s);
        return -1;
    }
    return s;
}

int send_packet(int socket, const void* bytes, int length, const address_record* record) {
    clear_net_error();
    sockaddr_in to;
    to_socket_address(record, &to);
    // A length from 1 to 15 is passed on as it stands; zero, negative or larger values become the
    // full 16 bytes.
    socklen_t to_length = record->length > 0 && record->length < (int32_t)sizeof to ? (socklen_t)record->length
                                                                                    : (socklen_t)sizeof to;
    // MSG_NOSIGNAL turns a would-be SIGPIPE into an ordinary error return. A length of zero or
    // less sends an empty datagram.
    ssize_t sent = sendto(socket, bytes, length > 0 ? (size_t)length : 0, MSG_NOSIGNAL, (const sockaddr*)&to,
                          to_length);
    if (sent < 0) {
        set_net_error();
        return -1;
    }
    return (int)sent;
}

int receive_packet(int socket, void* buffer, int capacity, address_record* record) {
    clear_net_error();
    sockaddr_in from;
    memset(&from, 0, sizeof from);
    // In and out: the room available in from before the call, the sender's address size after it.
    socklen_t from_length = NET_ADDRESS_LENGTH;
    // MSG_TRUNC makes the call report the datagram's whole length, so one
    // that did not fit is seen as such instead of passing for a short one.
    ssize_t got = recvfrom(socket, buffer, capacity > 0 ? (size_t)capacity : 0, MSG_TRUNC, (sockaddr*)&from,
                           &from_length);
    // Returning here leaves record untouched. An empty datagram is not a failure: it gives 0,
    // whereas an empty socket gives -1 with NET_WOULD_BLOCK in net_error_code.
    if (got < 0) {
        set_net_error();
        return -1;
    }
    // The sender is known even of a datagram refused for its size, so that
    // the caller can tell the server's from anyone else's.
    from_socket_address(&from, from_length, record);
    // With a capacity of 1024, a 1500-byte datagram makes got 1500 and is refused, although the
    // buffer already holds its first 1024 bytes.
    if (got > capacity) {
        set_net_error_code(NET_MESSAGE_SIZE);
        return -1;
    }
    return (int)got;
}

// Accepts the -1 of a failed open, and leaves the last error as it was.
void close_socket(int socket) {
    if (socket >= 0) close(socket);
}

// Closes no socket; those remain the caller's to close. The next resolve or open sets the flag
// again.
void net_cleanup(void) { socket_library_started = 0; }

// Length and the rest bytes are left out, so only what identifies the peer counts. Both sides hold
// network byte order, so no conversion is needed.
int is_same_address(const address_record* a, const address_record* b) {
    return a->family == b->family && a->port == b->port && a->address == b->address;
}

int bind_udp_socket(int socket, const address_record* record) {
    clear_net_error();
    sockaddr_in at;
    to_socket_address(record, &at);
    // The full structure size is passed whatever the record's length says, unlike in send_packet.
    if (bind(socket, (const sockaddr*)&at, sizeof at) != 0) {
        set_net_error();
        return 0;
    }
    return 1;
}

// After a bind to port 0 this is how the port chosen by the system is learned. The record is
// written only on success.
int get_socket_address(int socket, address_record* record) {
    clear_net_error();
    sockaddr_in at;
    memset(&at, 0, sizeof at);
    socklen_t length = sizeof at;
    if (getsockname(socket, (sockaddr*)&at, &length) != 0) {
        set_net_error();
        return 0;
    }
    from_socket_address(&at, length, record);
    return 1;
}
