# Empty dependencies file for doscalls.
# This may be replaced when dependencies are built.
