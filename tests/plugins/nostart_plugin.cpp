// Test plug-in "nostart": a shared library without a start-up function.
extern "C" __attribute__((visibility("default"))) unsigned long nostartSomethingElse() { return 0; }
