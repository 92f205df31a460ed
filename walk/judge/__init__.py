"""A learner's table of values: reading it, judging each cell, and the misconceptions that explain a wrong one."""
