"""fenu.paths: placeholder module."""
