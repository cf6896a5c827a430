// Where on the track a rider should be heading: a point ahead of him, for
// the realign assist that turns a fallen bike toward the course.
#pragma once

struct rider_slot;

// Always writes a world position into out: the next timing gate of the
// rider's lap sequence, or the frame's own position on a track without
// usable laps. The section offset is kept for the learned lines, which
// will come first once they steer the robots.
void find_line_point_ahead(const rider_slot* slot, float out[3], int section_offset);
