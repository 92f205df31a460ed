"""A learner's own file built for the walk, and the walk's cache."""
