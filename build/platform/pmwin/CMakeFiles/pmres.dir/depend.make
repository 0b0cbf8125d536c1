# Empty dependencies file for pmres.
# This may be replaced when dependencies are built.
