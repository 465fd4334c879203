# Read by ctest from the build directory. Under Wine a unit-test program runs
# whole as one test, so a failed one prints every case: keep up to 1 MiB of
# it, and past that drop its middle rather than its end, where GoogleTest
# lists the cases that failed.
set(CTEST_CUSTOM_MAXIMUM_FAILED_TEST_OUTPUT_SIZE 1048576)
set(CTEST_CUSTOM_TEST_OUTPUT_TRUNCATION middle)
