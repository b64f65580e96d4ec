// The stops that several modules share: a message that says why the run
// cannot go on, then finish_and_exit.
#pragma once

// The stop after Ctrl+C, Ctrl+Break or the closing of the window: a message,
// then finish_and_exit.
[[noreturn]] void stop_interrupted();

// The stop after a copy of source to target (in folder) that did not come
// out whole: a message that names the file and the folder and the likely
// cause (the source or the target held by another program, a full disk
// where the folder's drive has less room than the source's size, either
// that or the folder's refusal where Windows cannot tell the room), then
// finish_and_exit.
[[noreturn]] void stop_for_failed_copy(const char* source, const char* folder, const char* target);
