// PKUNZIP.EXE: extracts a ZIP archive into the current folder.
#include "command_line.h"
#include "file_system.h"

int main(int argc, char** argv) {
    return pkunzip::run_command_line(argc, argv, pkunzip::native_file_system());
}
