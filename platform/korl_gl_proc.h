// Looking up OpenGL extension functions by name for the layers above, which
// include no window-system headers.
#pragma once

void* korl_get_gl_proc_address(const char* name);   // none when the driver has no such function
