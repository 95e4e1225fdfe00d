# CMake generated Testfile for 
# Source directory: /work/wt/c-files
# Build directory: /work/wt/c-files/build-asan
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/c-files/build-asan/txjobq_tests[1]_include.cmake")
