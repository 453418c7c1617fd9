"""fenu.tray: placeholder module."""
