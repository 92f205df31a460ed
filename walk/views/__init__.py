"""The views of a walk: the table, the web page and the pictures."""
