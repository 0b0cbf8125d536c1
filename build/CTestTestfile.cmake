# CMake generated Testfile for 
# Source directory: /work/main
# Build directory: /work/main/build
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("platform/gfx")
subdirs("platform/host")
subdirs("platform/doscalls")
subdirs("platform/pmwin")
subdirs("tools/rc")
subdirs("tamsel11")
subdirs("tamsel12")
subdirs("tests")
