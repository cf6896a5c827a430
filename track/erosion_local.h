// What the erode queue asks of the digging.
#pragma once

struct terrain;
struct erode_record;

// Digs the two hollows of one record and piles the dirt against its push.
void erode_at_record(terrain* t, const erode_record* record, float amount);
