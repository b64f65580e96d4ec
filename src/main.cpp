#include "run_control.h"

// The words come from the platform, as Windows holds them, not from the
// run-time's argv, which has converted them with a best fit.
int main() { run_installer(); }
