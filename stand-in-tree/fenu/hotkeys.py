"""fenu.hotkeys: placeholder module."""
