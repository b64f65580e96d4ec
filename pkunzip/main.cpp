// PKUNZIP.EXE: extracts a ZIP archive into the current folder.
#include "command_line.h"
#include "file_system.h"

int main(int argc, char** argv) {
    pkunzip::FileSystem& file_system = pkunzip::native_file_system();
    // On Windows the program splits its own line, so that each build reads
    // it alike, whatever the C run-time it starts from makes of it.
    if (const char* line = pkunzip::native_command_line())
        return pkunzip::run_whole_command_line(line, file_system);
    return pkunzip::run_command_line(argc, argv, file_system);
}
