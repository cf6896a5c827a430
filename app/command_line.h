// The command line: options that override the configured values, and at
// most one demo file to play. The scan only fills `options`, the server
// history and its result; printing the messages and ending the program are
// the caller's.
#pragma once

// Where the scan is in the argument vector.
struct option_scan {
    int                remaining;       // arguments not yet consumed
    const char* const* current;         // the next argument
    int                options_ended;   // a bare "--" was seen: every further argument is a file
};

// 1 when the current argument is the option (and it is consumed), else 0.
// Without value: the argument must equal the name. With value: "name value"
// (value none when nothing follows) or "name=value"; a bare "--" ends the
// options, is consumed and gives 0.
int match_option(option_scan* scan, const char* name, const char** value);

enum command_line_outcome {
    COMMAND_LINE_GO_ON = 0,     // start the game
    COMMAND_LINE_END = 1,       // end the program with the status
    COMMAND_LINE_OPEN_HOME = 2  // open the home folder, then end the program
};

static const int COMMAND_LINE_MESSAGES_SIZE = 1024;

struct command_line_result {
    int  outcome;                                // command_line_outcome
    int  status;                                 // exit status with COMMAND_LINE_END
    char messages[COMMAND_LINE_MESSAGES_SIZE];   // for standard error, in order; may be empty
};

// Scans count arguments (the program name already skipped) into `options`.
// The texts stored point into the arguments.
void scan_command_line(int count, const char* const* arguments, command_line_result* result);
