// Catching what the platform library logs during one step of a test.
#pragma once
#include <initializer_list>
#include <string>

// Sends the log to a fresh file in a test folder of that name.
void        start_log_capture(const std::string& name);
// Ends the capture: the lines logged since the start, without their stamps.
std::string stop_log_capture(void);
// The first of the lines that the log does not hold in this order, each at
// the start of a line; none when all are there.
const char* find_missing_line(const std::string& log, std::initializer_list<const char*> lines);
