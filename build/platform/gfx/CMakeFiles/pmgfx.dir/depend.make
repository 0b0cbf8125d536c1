# Empty dependencies file for pmgfx.
# This may be replaced when dependencies are built.
