// The configuration file "@config": one "key=value" line per setting, read
// once at start-up and written anew at shut-down in a fixed key order. The
// rider and bike keys (the profile) also go to named setup files.
#pragma once

struct stream;
struct control_binding;

static const int CONFIG_LINE_SIZE = 1024;   // bytes read per line, its terminator included

void read_config(void);    // reads "@config" when it exists; a missing file leaves every setting
int  write_config(void);   // replaces "@config" once the new one is whole: 1; 0 and a log line keep the old one

// Writes the profile keys to an open stream.
void write_profile(stream* s);
// 1 when the key is a profile key (its value applied when readable), else 0.
int  read_profile_key(const char* key, const char* value);

// Sets a binding from its text form: "(k)name" or a bare name binds a key,
// "(min,max)name" an axis with that range. A text that names nothing leaves
// the binding as it was: 0; else 1.
int  parse_key_binding(control_binding* binding, const char* text);

// Setup files "@setups/" + name. The name is taken with leading and
// trailing white space stripped and must be a safe data name. 1 when the
// file was read (its profile keys applied) or written, else 0.
int read_setup_file(const char* name);
int write_setup_file(const char* name);
