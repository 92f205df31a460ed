"""Stepping by stops under lldb: a breakpoint at each line start of the program's own code."""

import lldb  # pylint: disable=import-error

class Stepper:
    """A breakpoint at each line start of the program's own code, those a step from the line may end
    at enabled, and disabled while lldb's own commands step. The step's loop declines a stop where
    lldb's own step would not end: a callback on each breakpoint cost half a millisecond to set,
    and its call at each stop more than the stop's own decision."""

    def __init__(self, session, starts):
        self.target = session.target
        self.starts = starts
        self.points = {}
        for address in starts.at:
            point = self.target.BreakpointCreateByAddress(address)
            point.SetEnabled(False)
            self.points[address] = point
        self.ids = {point.GetID() for point in self.points.values()}
        self.enabled = set()
        self.home = None  # (cfa, function's start, into, source, line) of the step that runs
        self.at = None  # where it began

    def arm(self, frame, into, function, source, line):
        self.at = frame.GetPC()
        self.switch(self.starts.wanted(into, function, source, line, self.at))
        self.home = (frame.GetCFA(), function, into, source, line)

    def switch(self, wanted):
        if wanted is self.enabled:
            return
        for address in self.enabled - wanted:
            self.points[address].SetEnabled(False)
        for address in wanted - self.enabled:
            self.points[address].SetEnabled(True)
        self.enabled = wanted

    def stopped_at(self, thread):
        """Whether the thread stopped at one of these breakpoints."""
        return thread.GetStopReason() == lldb.eStopReasonBreakpoint and any(
            thread.GetStopReasonDataAtIndex(k) in self.ids for k in range(0, thread.GetStopReasonDataCount(), 2))

    def disarm(self):
        self.home = None

    def quiet(self):
        """Disables every line start's breakpoint while lldb's own commands step: they would stop at one."""
        self.switch(frozenset())

    def relation(self, frame):
        cfa, function = self.home[:2]
        if frame.GetCFA() == cfa and frame.GetFunction().GetStartAddress().GetLoadAddress(self.target) == function:
            return "same"
        if frame.GetCFA() > cfa:
            return "gone"
        caller = frame.GetThread().GetFrameAtIndex(frame.GetFrameID() + 1)
        return "callee" if caller.IsValid() and caller.GetCFA() == cfa else "deeper"

    def wants(self, frame):
        """Whether the line start the program stopped at ends the step that runs (none once disarmed)."""
        if self.home is None:
            return False
        _, _, into, source, line = self.home
        return self.starts.ends_step(self.relation(frame), into, frame.GetPC(), source, line)

    def declined(self, frame):
        """After a stop wants() declined: one at the line's own start, in its frame, turns its own off."""
        _, function, into, source, line = self.home
        if self.starts.again(self.relation(frame), frame.GetPC(), source, line):
            self.switch(self.starts.looped(into, function, source, line, self.at))

    def ends_here(self, frame):
        """Whether the program stands, at a signal, where the step ends."""
        return frame.GetPC() in self.enabled and self.wants(frame)
