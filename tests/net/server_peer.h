// A stand-in race server for the client's tests: a UDP socket of its own on
// the loopback, with the client's server_socket and server_address pointed
// at it. Nothing else on the network is touched.
#pragma once

#include "platform/korl_net.h"

#include <vector>

struct server_peer {
    int            socket;
    address_record address;          // where the client sends
    address_record client_address;   // where the peer answers
};

bool connect_to_test_server(server_peer* peer);   // opens both sockets
void disconnect_test_server(server_peer* peer);   // closes both; server_socket -1
// The next datagram the client sent; empty when none is waiting.
std::vector<unsigned char> take_from_client(server_peer* peer);
void send_to_client(server_peer* peer, const std::vector<unsigned char>& bytes);
