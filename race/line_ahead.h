// Where on the track a rider should be heading: a point ahead of him, for
// the realign assist that turns a fallen bike toward the course.
#pragma once

struct rider_slot;

// Always writes a world position into out: for a robot the point of its
// path it is heading for; for anyone else four points on along the fastest
// learned line of his section (section_offset sections further on), going
// on into the next section's; else the next timing gate of his lap
// sequence, or the frame's own position on a track without usable laps.
void find_line_point_ahead(const rider_slot* slot, float out[3], int section_offset);
