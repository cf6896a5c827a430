// Ties the process to its home folder and to the system: the log target,
// opening the home folder on the desktop, and the process priority.
#pragma once
#include <cstdint>

void init_home_folder(void);       // creates the home folder and points the log at "lastlog.txt" there
int  open_home_folder(void);       // 1 when the desktop's opener opened it; 0 and why on standard error
void set_process_priority(void);   // logs each step; failures are only logged

// The working-set range for that much physical memory: 0 below 64 MB,
// else 1 and the range in bytes.
int compute_working_set_range(uint64_t physical_bytes, uint32_t* minimum, uint32_t* maximum);
