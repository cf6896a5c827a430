// Shared copies of texts that live for the whole run.
#pragma once

const char* intern_string(const char* text);   // the same address for equal texts (case-sensitive)
void        free_interned_strings(void);      // at exit: every copy handed out is gone
