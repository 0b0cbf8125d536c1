# Empty dependencies file for pmwin.
# This may be replaced when dependencies are built.
