# Included by ctest in a sanitized build, after the discovered tests. Naming a test that no longer
# exists does nothing.

# The bundle's executable is linked dynamically here (the sanitizer runtimes are shared
# libraries), so the test that proves the probe loads no library at all is left out instead of
# failing.
set_tests_properties(Probe.LoadsNoQtLibrary PROPERTIES DISABLED TRUE)

# LeakSanitizer checks a process at its exit from a helper task that it clones from it: same
# command line, the exiting process as parent. Tests that watch the process tree for children of
# probes would take that helper for one, so they run without the leak check (every other check
# stays).
set_tests_properties(Probe.ALauncherWhoseBundleNamesNoExecutableStartsNoLaunchers PROPERTIES
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
