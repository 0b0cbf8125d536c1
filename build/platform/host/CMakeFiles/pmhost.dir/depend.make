# Empty dependencies file for pmhost.
# This may be replaced when dependencies are built.
