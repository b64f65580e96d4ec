// Stand-in for the application's own setup program (Kelmoran.EXE). It leaves
// C:\Kelmoran.LOG behind so a test can tell that the installer started it, and
// from which folder (the one Sarvento.ZIP was unpacked next to).
#include <cstdio>

int main() {
    std::printf("Setup di prova: installazione di Sarvento\n");
    FILE* zip = std::fopen("Sarvento.ZIP", "rb");
    if (zip) std::fclose(zip);
    FILE* log = std::fopen("C:\\Kelmoran.LOG", "w");
    if (!log) {
        std::fprintf(stderr, "Kelmoran: impossibile scrivere C:\\Kelmoran.LOG\n");
        return 1;
    }
    std::fprintf(log, "setup ran; Sarvento.ZIP %s\n", zip ? "present" : "absent");
    return std::fclose(log) == 0 ? 0 : 1;
}
