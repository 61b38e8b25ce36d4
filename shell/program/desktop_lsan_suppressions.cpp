// In sanitizer builds: what the desktop libraries (GTK, GLib, D-Bus, fonts, the indicator)
// keep for the life of the process is not a leak of the program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
         "leak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libdbusmenu\nleak:libayatana\n";
}
