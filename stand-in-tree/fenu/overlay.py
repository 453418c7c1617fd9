"""fenu.overlay: placeholder module."""
