"""fenu.config: placeholder module."""
