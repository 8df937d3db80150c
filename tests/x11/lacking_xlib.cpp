// A library that stands in for libX11 but has none of its functions: the
// tests put it where the program looks for libX11 first.

extern "C" int tobrin_lacking_xlib() {
    return 0;
}
