"""Stepping by stops under gdb: a breakpoint at each line start of the program's own code."""

import gdb  # pylint: disable=import-error


class Stepper:
    """A breakpoint at each line start of the program's own code, those a step from the line may end
    at enabled, and disabled while gdb's own commands step. The step's loop declines a stop where
    gdb's own step would not end: a Python stop() at each line start was a tenth of a step's time."""

    def __init__(self, starts, newest):
        self.starts = starts
        self.newest = newest  # the innermost frame of the stop, found once a stop (the session's)
        self.points = {address: LineStop(address) for address in starts.at}
        self.enabled = set()
        self.home = None  # (frame, where it begins, into, function, source, line) of the step that runs
        self.at = None  # where it began

    def arm(self, frame, into, function, source, line):
        self.at = frame.pc()
        self.switch(self.starts.wanted(into, function, source, line, self.at))
        try:
            older = frame.older()
        except gdb.error:
            older = None
        self.home = (frame, int(older.read_register("sp")) if older is not None else None, into, function, source, line)

    def switch(self, wanted):
        if wanted is self.enabled:
            return
        for address in self.enabled - wanted:
            self.points[address].enabled = False
        for address in wanted - self.enabled:
            self.points[address].enabled = True
        self.enabled = wanted

    def disarm(self):
        self.home = None

    def quiet(self):
        """Disables every line start's breakpoint while gdb's own commands step: they would stop at one."""
        self.switch(frozenset())

    def relation(self, frame):
        home, top = self.home[:2]
        if frame == home:
            return "same"
        if top is not None and int(frame.read_register("sp")) >= top:
            return "gone"
        try:
            return "callee" if frame.older() == home else "deeper"
        except gdb.error:
            return "deeper"

    def wants(self):
        """Whether the line start the program stopped at ends the step that runs (none once disarmed)."""
        if self.home is None:
            return False
        frame = self.newest()
        _, _, into, _, source, line = self.home
        return self.starts.ends_step(self.relation(frame), into, frame.pc(), source, line)

    def declined(self):
        """After a stop wants() declined: one at the line's own start, in its frame, turns its own off."""
        frame = self.newest()
        _, _, into, function, source, line = self.home
        if self.starts.again(self.relation(frame), frame.pc(), source, line):
            self.switch(self.starts.looped(into, function, source, line, self.at))

    def ends_here(self):
        """Whether the program stands, at a signal, where the step ends."""
        return self.newest().pc() in self.enabled and self.wants()

class LineStop(gdb.Breakpoint):
    def __init__(self, address):
        super().__init__("*0x%x" % address, internal=True)
        self.silent = True
        self.enabled = False
