// A module for the loader's tests: one exported function, and one address inside it.
extern "C" __attribute__((visibility("default"))) int quillery_fixture_answer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) const void* quillery_fixture_address() {
    return reinterpret_cast<const void*>(&quillery_fixture_answer);
}
