"""fenu.capture: placeholder module."""
