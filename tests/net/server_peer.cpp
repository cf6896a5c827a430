#include "tests/net/server_peer.h"

#include "net/client_state.h"

bool connect_to_test_server(server_peer* peer) {
    address_record loopback;
    if (!resolve_address(&loopback, "127.0.0.1", 0)) return false;
    peer->socket = open_udp_socket();
    if (peer->socket < 0 || !bind_udp_socket(peer->socket, &loopback) ||
        !get_socket_address(peer->socket, &peer->address))
        return false;
    server_socket = open_udp_socket();
    if (server_socket < 0 || !bind_udp_socket(server_socket, &loopback) ||
        !get_socket_address(server_socket, &peer->client_address))
        return false;
    server_address = peer->address;
    return true;
}

void disconnect_test_server(server_peer* peer) {
    close_socket(server_socket);
    server_socket = -1;
    close_socket(peer->socket);
    peer->socket = -1;
}

std::vector<unsigned char> take_from_client(server_peer* peer) {
    unsigned char buffer[2048];
    address_record from;
    // Loopback datagrams are queued before sendto returns; the bounded
    // retries only ride out an interrupted call.
    for (int attempt = 0; attempt < 100; attempt++) {
        int n = receive_packet(peer->socket, buffer, sizeof buffer, &from);
        if (n >= 0) return std::vector<unsigned char>(buffer, buffer + n);
        if (net_error_text) break;
    }
    return {};
}

void send_to_client(server_peer* peer, const std::vector<unsigned char>& bytes) {
    send_packet(peer->socket, bytes.data(), (int)bytes.size(), &peer->client_address);
}
