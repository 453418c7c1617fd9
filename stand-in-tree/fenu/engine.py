"""fenu.engine: placeholder module."""
