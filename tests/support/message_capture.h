// Looking for lines the game logged to its message ring.
#pragma once
#include <string>

// How many lines of the message ring equal the text (a final line feed of a
// logged line is not part of it; a text longer than a ring line matches the
// line it was cut to). Clear the ring with clear_message_ring before the
// step under test.
int count_logged_lines(const std::string& text);
