"""fenu.history: placeholder module."""
